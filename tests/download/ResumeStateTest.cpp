// When the resume state is due during a run, from made-up clocks and byte counts.

#include <gtest/gtest.h>

#include "download/ResumeState.h"

namespace {

using std::chrono::milliseconds;
constexpr std::int64_t MiB = 1024 * 1024;

TEST(ResumeState, SavedEveryIntervalAndWhenARangeEndsUnlessTheFileIsWholeSoonAnyway) {
    TResumeState State;
    const auto Start = TResumeState::TClock::now();
    State.RunBegins(Start, 0);
    EXPECT_FALSE(State.SaveNow(Start + milliseconds(1000), MiB, 100 * MiB, 1000));
    EXPECT_TRUE(State.SaveNow(Start + TResumeState::SaveInterval, 2 * MiB, 100 * MiB, 1000));
    State.Saved(Start + TResumeState::SaveInterval);

    // About 1 MiB a second: a range that ends with 96 MiB to go is recorded at once.
    const auto Later = Start + TResumeState::SaveInterval;
    EXPECT_FALSE(State.SaveNow(Later + milliseconds(1000), 3 * MiB, 100 * MiB, 1000));
    State.Changed();
    EXPECT_TRUE(State.SaveNow(Later + milliseconds(2000), 4 * MiB, 100 * MiB, 1000));
    State.Saved(Later + milliseconds(2000));

    // At about 25 MiB a second the last 30 MiB arrive before the next regular save.
    TResumeState Fast;
    Fast.RunBegins(Start, 0);
    EXPECT_FALSE(Fast.SaveNow(Start + milliseconds(1000), 40 * MiB, 100 * MiB, 1000));
    Fast.Changed();
    EXPECT_FALSE(Fast.SaveNow(Start + milliseconds(2000), 70 * MiB, 100 * MiB, 1000));
}

} // namespace
