// Built only where asserts are on and a death test can fork (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include "LoopHelpers.h"
#include "http/HttpCli.h"

namespace {

// A request for no valid address ends from the loop, in its handler: a handler that deletes
// the client runs while the client's own code is still on the stack.
TEST(HttpCliDeathTest, DestroyingTheClientFromItsOwnHandlerAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* Cli = new THttpCli;
            Cli->OnRequestDone = [Cli](THttpCli*, THttpRequest, std::uint16_t) { delete Cli; };
            Cli->URL = "no address";
            Cli->GetASync();
            RunLoopFor(500);
        },
        "destroyed from inside its own handler");
}

// The same client released after its handler has returned is fine.
TEST(HttpCliDeathTest, ReleasingTheClientAfterItsHandlerIsFine) {
    auto Cli = std::make_unique<THttpCli>();
    bool Reported = false;
    Cli->OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t) { Reported = true; };
    Cli->URL = "no address";
    ASSERT_TRUE(Cli->GetASync());
    ASSERT_TRUE(RunLoopUntil([&] { return Reported; }));
    Cli.reset();
}

} // namespace
