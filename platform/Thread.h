#pragma once
// The few threads the program runs beside its message loop (the installer runner's worker,
// host-name lookups), and a lock for data that threads share. The program itself shares
// none: its threads hand their results back through the loop (platform/Application.h), so
// only the test servers take the lock. Windows builds use the system's threads and critical
// sections directly: they exist on every Windows the program starts on, and they keep a
// threads library out of the program.

#include <cstdint>
#include <functional>
#include <memory>

// The system's number of the calling thread: equal for two calls from one thread, different
// for threads that run at the same time.
std::uint64_t CurrentThreadId();

// The thread an object belongs to, for an assert that the caller is on it: the first call
// records the calling thread, so that a build without asserts never asks for it.
class TOwnerThread {
public:
    bool IsCurrent() const {
        if (FId == 0) FId = CurrentThreadId();
        return CurrentThreadId() == FId;
    }

private:
    mutable std::uint64_t FId = 0;
};

class TCriticalSection {
public:
    TCriticalSection();
    ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter();
    void Leave();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Holds a critical section for as long as it lives.
class TLock {
public:
    explicit TLock(TCriticalSection& Section) : FSection(Section) { FSection.Enter(); }
    ~TLock() { FSection.Leave(); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    TCriticalSection& FSection;
};

// A worker thread that is waited for. Start runs Work on a new thread; false when the
// system gives no thread (Work is then not run). Join waits for it; the destructor joins a
// worker that is still running, so no thread outlives what it was given.
class TThread {
public:
    TThread();
    ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    bool Start(std::function<void()> Work);
    void Join();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Runs Work on a thread of its own that nobody waits for; false when the system gives no
// thread (Work is then not run).
bool StartDetachedThread(std::function<void()> Work);

// Gives the processor away for at least Ms milliseconds. (On Windows the system's own call:
// the library's sleep brings a second copy of the time conversions into the program.)
void SleepMs(int Ms);
