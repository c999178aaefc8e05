#pragma once
// The test framework's one-shot notification, for the win32 thread model: the framework's
// own is built on std::mutex and std::condition_variable, which that model lacks. Included
// ahead of every file of the framework and the tests (see the top CMakeLists.txt); the
// framework then uses this one. The tests themselves never wait on it, so a short sleep
// loop is enough.

#include <atomic>
#include <chrono>
#include <thread>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { FNotified = true; }
    void WaitForNotification() {
        while (!FNotified)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool> FNotified{false};
};

} // namespace internal
} // namespace testing
