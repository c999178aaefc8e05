#pragma once
// Runs the loop in tests until a condition holds or a deadline passes.

#include <chrono>
#include <functional>

#include "platform/Application.h"

// Dispatches until Done() is true; false when TimeoutMs passed first.
// A condition that another thread or process changes is looked at every 10 ms.
inline bool RunLoopUntil(const std::function<bool()>& Done, unsigned TimeoutMs = 10000) {
    bool TimedOut = false;
    TTimer Guard;
    Guard.SetInterval(TimeoutMs);
    Guard.SetOnTimer([&](TTimer*) { TimedOut = true; });
    TTimer Wake;
    Wake.SetInterval(10);
    Wake.SetOnTimer([](TTimer*) {});
    while (!Done() && !TimedOut)
        Application().HandleMessage();
    return Done();
}

// Dispatches for about Ms milliseconds.
inline void RunLoopFor(unsigned Ms) {
    bool Over = false;
    TTimer Guard;
    Guard.SetInterval(Ms);
    Guard.SetOnTimer([&](TTimer*) { Over = true; });
    while (!Over)
        Application().HandleMessage();
}

// What every test program does before each test (support/TestMain.cpp): work an earlier test
// left posted runs now, and a loop that it ended runs again.
inline void ResetLoopForNextTest() {
    Application().ProcessMessages();
    Application().ClearTerminated();
}
