// The main of every test program. Tests share the one message loop of the process: a test
// that ended it (a window that closed, a run that called Terminate) or left posted work
// behind must not hand either to the next test, so each test starts on a reset loop.

#include <gtest/gtest.h>

#include "LoopHelpers.h"

namespace {

class TLoopReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetLoopForNextTest(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TLoopReset);
    return RUN_ALL_TESTS();
}
