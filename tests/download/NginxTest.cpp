// A real server as peer: Debian's nginx on loopback, started by the test fixture
// (tests/nginx-fixture.sh), which names its folder in SETUP_NGINX_DIR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LoopHelpers.h"
#include "ScratchFolder.h"
#include "ServedFile.h"
#include "TempFolder.h"
#include "download/HttpDownload.h"
#include "http/HttpCli.h"
#include "platform/Application.h"

namespace {

class NginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* Dir = std::getenv("SETUP_NGINX_DIR");
        std::ifstream PortFile(std::string(Dir ? Dir : "") + "/port");
        if (!Dir || !(PortFile >> Port))
            GTEST_SKIP() << "no nginx running (not installed, or the test was started "
                            "without its ctest fixture)";
    }
    std::string Url(const std::string& Path) const {
        return "http://127.0.0.1:" + std::to_string(Port) + Path;
    }
    int Port = 0;
};

TEST_F(NginxTest, ProbeReportsSizeAndName) {
    THttpFileInfo Info;
    EXPECT_EQ(THttpProbe().Ask(Url("/file.bin?v=1"), Info), 200);
    EXPECT_EQ(Info.RealURL, Url("/file.bin?v=1"));
    EXPECT_EQ(Info.FileSize, 300000);
    EXPECT_EQ(Info.DocName, "file.bin");
    EXPECT_EQ(THttpProbe().Ask(Url("/missing.bin"), Info), 404);
}

TEST_F(NginxTest, RangedGetDeliversExactlyTheRange) {
    THttpCli Cli;
    Cli.Agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    Cli.URL = Url("/file.bin");
    std::string Body;
    int Done = 0;
    std::uint16_t Err = 0xFFFF;
    Cli.OnDocData = [&](THttpCli*, const void* B, int Len) {
        Body.append(static_cast<const char*>(B), static_cast<std::size_t>(Len));
    };
    Cli.OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t E) {
        ++Done;
        Err = E;
    };
    for (const auto& Range : {std::make_pair(std::int64_t{1000}, std::int64_t{250999}),
                              std::make_pair(std::int64_t{299990}, std::int64_t{-1})}) {
        Body.clear();
        Done = 0;
        ASSERT_TRUE(Cli.GetASync(Range.first, Range.second));
        ASSERT_TRUE(RunLoopUntil([&] { return Done > 0; }));
        EXPECT_EQ(Err, 0);
        EXPECT_EQ(Cli.StatusCode(), 206);
        const auto First = static_cast<std::size_t>(Range.first);
        const auto Last = static_cast<std::size_t>(Range.second < 0 ? 299999 : Range.second);
        EXPECT_EQ(Cli.ContentLength(), static_cast<std::int64_t>(Last - First + 1));
        EXPECT_TRUE(Body == ServedFile().substr(First, Last - First + 1));
    }
}

// The validators the probe reports are the ones nginx matches If-Range against: a current
// one keeps the range, a stale one brings the whole file with 200.
TEST_F(NginxTest, IfRangeWithTheProbedValidatorsKeepsTheRange) {
    THttpFileInfo Info;
    ASSERT_EQ(THttpProbe().Ask(Url("/file.bin"), Info), 200);
    ASSERT_FALSE(Info.ETag.empty());
    ASSERT_FALSE(Info.LastModified.empty());
    THttpCli Cli;
    Cli.URL = Url("/file.bin");
    std::int64_t Received = 0;
    int Done = 0;
    Cli.OnDocData = [&](THttpCli*, const void*, int Len) { Received += Len; };
    Cli.OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t) { ++Done; };
    const struct {
        std::string IfRange;
        int Status;
        std::int64_t Length;
    } Cases[] = {
        {Info.ETag, 206, 1000},
        {Info.LastModified, 206, 1000},
        {"\"stale\"", 200, 300000},
        {"Thu, 01 Jan 2004 00:00:00 GMT", 200, 300000},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.IfRange);
        Received = 0;
        Done = 0;
        Cli.IfRange = C.IfRange;
        ASSERT_TRUE(Cli.GetASync(5000, 5999));
        ASSERT_TRUE(RunLoopUntil([&] { return Done > 0; }));
        EXPECT_EQ(Cli.StatusCode(), C.Status);
        EXPECT_EQ(Received, C.Length);
    }
}

// nginx allowing two connections of an address (503 beyond), each at 15 KB/s: the job keeps
// to two requests once it has seen that, instead of knocking again with every waiting part,
// and every byte is fetched exactly once.
TEST_F(NginxTest, ACappedServerIsNotKnockedAtAgainAndAgain) {
    const std::string Dir = std::getenv("SETUP_NGINX_DIR");
    const std::string Target = "/cap2/file.bin?rate=15000";
    auto LogLines = [&] {
        std::ifstream Log(Dir + "/access.log");
        std::vector<std::string> Lines;
        for (std::string Line; std::getline(Log, Line);)
            if (Line.compare(0, Target.size() + 1, Target + " ") == 0) Lines.push_back(Line);
        return Lines;
    };
    const std::size_t Before = LogLines().size();
    TScratchFolder Folder("setup-capped");
    THttpDownload Job;
    Job.URL = Url(Target);
    Job.SetSavePath(U8(Folder.Path()));
    Job.SetPartCount(10);
    int Done = 0;
    bool Ok = false;
    Job.OnDownloadDone = [&](THttpDownload*, bool Success) {
        ++Done;
        Ok = Success;
    };
    ASSERT_EQ(Job.Start(), 200);
    ASSERT_TRUE(RunLoopUntil([&] { return Done > 0; }, 60000));
    EXPECT_TRUE(Ok) << Job.Outcome().FailureText();
    std::ifstream In(Folder.Path() / "file.bin", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(In), {}) == ServedFile());
    RunLoopFor(300); // nginx logs a request when it has ended
    const std::vector<std::string> Lines = LogLines();
    int Refused = 0, Ranges = 0;
    std::int64_t Sent = 0;
    for (std::size_t I = Before; I < Lines.size(); ++I) {
        std::istringstream Fields(Lines[I]);
        std::string Uri;
        int Status = 0;
        std::int64_t Bytes = 0;
        Fields >> Uri >> Status >> Bytes;
        if (Status == 503) ++Refused;
        if (Status == 206) {
            ++Ranges;
            Sent += Bytes;
        }
    }
    // The refused ranges are taken over by the connections that come free rather than each
    // costing one, and no byte is sent twice.
    EXPECT_LT(Ranges, 10);
    EXPECT_EQ(Sent, 300000);
    // Eight refused at the start and each at most once more before the cap showed; it ends
    // before the first try of a third connection (10 s at the soonest).
    EXPECT_GE(Refused, 8);
    EXPECT_LE(Refused, 8 + 8 + 2);
}

} // namespace
