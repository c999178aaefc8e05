// A correction, not a size tactic: the library's steady clock on this thread model is the
// wall clock (GetSystemTimeAsFileTime through gettimeofday), which jumps when the user or the
// time service sets the time. The stall watchdog, the pauses before a retry and the save
// interval want a clock that only moves forward: the performance counter. Linked as an
// object of every Windows program (platform/CMakeLists.txt, small_runtime), it takes the
// place of the library's.

#include <windows.h>

#include <chrono>

std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
    LARGE_INTEGER Count, Frequency;
    QueryPerformanceCounter(&Count);
    QueryPerformanceFrequency(&Frequency);
    // Whole seconds first: the count times 10^9 would overflow within days.
    const long long Seconds = Count.QuadPart / Frequency.QuadPart;
    const long long Rest = Count.QuadPart % Frequency.QuadPart;
    return time_point(duration(Seconds * 1000000000LL + Rest * 1000000000LL / Frequency.QuadPart));
}
