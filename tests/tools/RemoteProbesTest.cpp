// setupcheck's questions to the servers, against the test server: they go as the installer's
// would, with the User-Agent that [Config] Agent names, and a failure without an answer is
// told as such.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHttpServer.h"
#include "tools/RemoteProbes.h"

namespace {

TEST(RemoteProbes, AskWithTheAgentOfConfigAndTellAFailureWithoutAnAnswer) {
    TTestHttpServer Server;
    Server.ServeFile("/setup.exe", {std::string(5000, 's')});
    int DeadPort = 0;
    {
        TTestHttpServer Gone;
        DeadPort = Gone.Port();
    }
    TRemoteProbes Probes({Server.Url("/setup.exe"), Server.Url("/missing.exe"),
                          "http://127.0.0.1:" + std::to_string(DeadPort) + "/setup.exe"},
                         2, 10, TProxySettings(), "SetupCheck-Test/1.0");
    Probes.Run();
    EXPECT_EQ(Probes.Answer(0).Info.Status, 200);
    EXPECT_EQ(Probes.Answer(0).RangeStatus, 206);
    EXPECT_TRUE(Probes.Answer(1).Answered);
    EXPECT_EQ(Probes.Answer(1).Info.Status, 404);
    EXPECT_FALSE(Probes.Answer(2).Answered);
    EXPECT_EQ(Probes.Answer(2).Kind, TFailureKind::CannotConnect);
    const std::vector<TTestRequest> Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 3u); // two probes and a range
    for (const TTestRequest& R : Requests)
        EXPECT_EQ(R.Header("User-Agent"), "SetupCheck-Test/1.0") << R.Method << " " << R.Target;
}

} // namespace
