// The Windows programs replace the library's helpers that throw on a failed check (see
// platform/win32/Runtime.cpp); this program links them too. A failed check must still
// throw something the program can catch, with a text, and never return to the caller.
// The steady clock is replaced as well: it may never go back, and it must count real time.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

TEST(SmallRuntime, FailedLibraryChecksThrowCatchableExceptions) {
    const std::size_t Huge = static_cast<std::size_t>(-1) / 2;
    const struct {
        const char* Name;
        std::function<void()> Fault;
    } Cases[] = {
        {"substr past the end", [] { (void)std::string("abc").substr(5); }},
        {"at past the end", [] { (void)std::vector<int>(2).at(2); }},
        {"string too long", [Huge] { std::string().reserve(Huge); }},
        {"vector too long", [Huge] { (void)std::vector<double>(Huge); }},
    };
    for (const auto& C : Cases) {
        bool Caught = false;
        try {
            C.Fault();
        } catch (const std::exception& E) {
            Caught = true;
            EXPECT_STRNE(E.what(), "") << C.Name;
        }
        EXPECT_TRUE(Caught) << C.Name;
    }
}

TEST(SmallRuntime, AllocationFailureIsBadAlloc) {
    EXPECT_THROW(
        {
            std::vector<char> Block;
            Block.reserve(static_cast<std::size_t>(-1) / 4); // more than any address space
        },
        std::bad_alloc);
}

TEST(SmallRuntime, SteadyClockMovesForwardWithRealTime) {
    using namespace std::chrono;
    auto Last = steady_clock::now();
    for (int I = 0; I < 10000; ++I) {
        const auto Now = steady_clock::now();
        ASSERT_GE(Now.time_since_epoch().count(), Last.time_since_epoch().count());
        Last = Now;
    }
    const auto Before = steady_clock::now();
    Sleep(50);
    // Sleep may end up to a timer tick early on some systems.
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - Before).count(), 30);
}

} // namespace
