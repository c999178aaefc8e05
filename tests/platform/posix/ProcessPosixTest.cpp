#include <gtest/gtest.h>

#include <signal.h>

#include "platform/Process.h"

namespace {

// An installer's exit code decides its row, so a code that could not be learnt must never
// read as 0. With SIGCHLD ignored the system reaps the child itself and waitpid has nothing
// to report.
TEST(ProcessPosix, AnEndThatCannotBeLearntIsNeverSuccess) {
    std::uint32_t True = 7, False = 7, Reaped = 0;
    EXPECT_TRUE(RunProcessAndWait("/bin/true", "", &True));
    EXPECT_TRUE(RunProcessAndWait("/bin/false", "", &False));
    struct sigaction Ignore = {}, Old = {};
    Ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &Ignore, &Old);
    const bool Started = RunProcessAndWait("/bin/true", "", &Reaped);
    sigaction(SIGCHLD, &Old, nullptr);
    EXPECT_EQ(True, 0u);
    EXPECT_EQ(False, 1u);
    EXPECT_TRUE(Started);
    EXPECT_EQ(Reaped, ExitCodeUnknown);
}

} // namespace
