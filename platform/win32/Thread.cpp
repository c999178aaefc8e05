/*
 * Wraps Win32 critical sections and threads behind implementation structs. A started thread gets
 * its work as a heap std::function, which RunWork takes over and frees after running it. TThread
 * keeps the handle so it can join, while StartDetachedThread closes the handle at once and leaves
 * the thread running unjoined.
 */
#include "platform/Thread.h"

#include <windows.h>

struct TCriticalSection::TImpl {
    CRITICAL_SECTION Section;
};

TCriticalSection::TCriticalSection() : FImpl(new TImpl) {
    // Pairs with DeleteCriticalSection in the destructor, so the section exists exactly as long as
    // the object.
    InitializeCriticalSection(&FImpl->Section);
}

TCriticalSection::~TCriticalSection() {
    DeleteCriticalSection(&FImpl->Section);
}
void TCriticalSection::Enter() {
    EnterCriticalSection(&FImpl->Section);
}
void TCriticalSection::Leave() {
    LeaveCriticalSection(&FImpl->Section);
}

namespace {

DWORD WINAPI RunWork(LPVOID Parameter) {
    // The unique_ptr frees the work once it returns, on the new thread.
    std::unique_ptr<std::function<void()>> Work(static_cast<std::function<void()>*>(Parameter));
    (*Work)();
    return 0;
}

// The new thread owns Work from the moment it exists; without a thread it is freed here.
HANDLE StartWork(std::function<void()> Work) {
    auto* Owned = new std::function<void()>(std::move(Work));
    const HANDLE Handle = CreateThread(nullptr, 0, RunWork, Owned, 0, nullptr);
    if (!Handle) delete Owned;
    return Handle;
}

} // namespace

struct TThread::TImpl {
    HANDLE Handle = nullptr;
};

TThread::TThread() : FImpl(new TImpl) {}
TThread::~TThread() {
    Join();
}

bool TThread::Start(std::function<void()> Work) {
    // Any earlier thread is joined first, so one object runs one thread at a time and Start blocks
    // until the previous thread ends.
    Join();
    FImpl->Handle = StartWork(std::move(Work));
    return FImpl->Handle != nullptr;
}

void TThread::Join() {
    if (!FImpl->Handle) return;
    // Waits with no timeout. Clearing Handle makes later calls, the destructor's included, return
    // at once.
    WaitForSingleObject(FImpl->Handle, INFINITE);
    CloseHandle(FImpl->Handle);
    FImpl->Handle = nullptr;
}

bool StartDetachedThread(std::function<void()> Work) {
    const HANDLE Handle = StartWork(std::move(Work));
    if (!Handle) return false;
    CloseHandle(Handle);
    return true;
}

void SleepMs(int Ms) {
    Sleep(static_cast<DWORD>(Ms));
}
