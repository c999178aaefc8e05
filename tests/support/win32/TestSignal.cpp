#include "support/TestSignal.h"

#include <windows.h>

// A manual-reset event: once set it releases every waiter, present and future.
struct TTestSignal::TImpl {
    HANDLE Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~TImpl() { CloseHandle(Event); }
};

TTestSignal::TTestSignal() : FImpl(new TImpl) {}
TTestSignal::~TTestSignal() = default;

void TTestSignal::Set() {
    SetEvent(FImpl->Event);
}

bool TTestSignal::Wait(unsigned Milliseconds) {
    return WaitForSingleObject(FImpl->Event, Milliseconds) == WAIT_OBJECT_0;
}
