/*
 * Puts std::mutex and std::thread behind the platform's critical-section and thread types. A
 * TThread holds at most one worker and joins it before starting another and when destroyed.
 */
#include "platform/Thread.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

struct TCriticalSection::TImpl {
    std::mutex Mutex;
};

TCriticalSection::TCriticalSection() : FImpl(new TImpl) {}
TCriticalSection::~TCriticalSection() = default;
void TCriticalSection::Enter() {
    FImpl->Mutex.lock();
}
void TCriticalSection::Leave() {
    FImpl->Mutex.unlock();
}

struct TThread::TImpl {
    std::thread Worker;
};

TThread::TThread() : FImpl(new TImpl) {}
TThread::~TThread() {
    Join();
}

bool TThread::Start(std::function<void()> Work) {
    // A joinable std::thread being assigned to would call std::terminate, so any earlier worker is
    // waited for first.
    Join();
    try {
        FImpl->Worker = std::thread(std::move(Work));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TThread::Join() {
    if (FImpl->Worker.joinable()) FImpl->Worker.join();
}

bool StartDetachedThread(std::function<void()> Work) {
    try {
        std::thread(std::move(Work)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void SleepMs(int Ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}
