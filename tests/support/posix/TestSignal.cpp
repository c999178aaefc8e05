/*
 * Set raises the flag under the mutex and wakes every waiter; Wait sleeps on the condition
 * variable until the flag is up or the time runs out.
 */
#include "support/TestSignal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct TTestSignal::TImpl {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Raised = false;
};

TTestSignal::TTestSignal() : FImpl(new TImpl) {}
TTestSignal::~TTestSignal() = default;

void TTestSignal::Set() {
    {
        std::lock_guard<std::mutex> Guard(FImpl->Lock);
        FImpl->Raised = true;
    }
    FImpl->Wake.notify_all();
}

bool TTestSignal::Wait(unsigned Milliseconds) {
    std::unique_lock<std::mutex> Guard(FImpl->Lock);
    // The predicate is checked before sleeping, so a Set that came earlier returns true at once.
    return FImpl->Wake.wait_for(Guard, std::chrono::milliseconds(Milliseconds),
                                [this] { return FImpl->Raised; });
}
