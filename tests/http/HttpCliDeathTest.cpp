// Built only where asserts are on and a death test can fork (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include "http/HttpCli.h"

namespace {

// An idle client reports its Abort from inside the call: the handler that deletes the
// client runs while the client's own code is still on the stack.
TEST(HttpCliDeathTest, DestroyingTheClientFromItsOwnHandlerAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* Cli = new THttpCli;
            Cli->OnRequestDone = [Cli](THttpCli*, THttpRequest, std::uint16_t) { delete Cli; };
            Cli->Abort();
        },
        "destroyed from inside its own handler");
}

// The same client released after its handler has returned is fine.
TEST(HttpCliDeathTest, ReleasingTheClientAfterItsHandlerIsFine) {
    auto Cli = std::make_unique<THttpCli>();
    bool Reported = false;
    Cli->OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t) { Reported = true; };
    Cli->Abort();
    EXPECT_TRUE(Reported);
    Cli.reset();
}

} // namespace
