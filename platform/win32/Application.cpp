// The loop on Windows: one hidden message-only window receives posted callables, timer
// ticks (SetTimer) and socket readiness (WSAAsyncSelect); all other messages go to their
// windows as usual.

#include "platform/Application.h"

#include <windows.h>
#include <winsock2.h>

#include <vector>

#include "platform/win32/MessageHook.h"

namespace {

constexpr UINT WM_APP_POST = WM_APP + 1;
// Each notifier gets a message number of its own from this range, so that a report still
// queued for a closed socket can never reach a new socket that was given the same handle.
constexpr UINT WM_APP_SOCKET_FIRST = WM_APP + 16;
constexpr UINT WM_APP_SOCKET_LAST = 0xBFFF;

// Timers and sockets of one run are few: a list searched from the front is enough, and
// one list type serves both.
struct TOwner {
    UINT_PTR Id;
    void* Owner;
};
using TOwners = std::vector<TOwner>;

void* FindOwner(const TOwners& Owners, UINT_PTR Id) {
    for (const TOwner& O : Owners)
        if (O.Id == Id) return O.Owner;
    return nullptr;
}

void RemoveOwner(TOwners& Owners, UINT_PTR Id) {
    for (TOwner& O : Owners)
        if (O.Id == Id) {
            O = Owners.back();
            Owners.pop_back();
            return;
        }
}

struct TLoopWindow {
    HWND Handle = nullptr;
    // A tick queued before its timer went away finds no owner and is dropped: timer ids are
    // never reused. Socket message numbers are, once they wrap around their range, so a
    // socket report is also checked against its owner's socket (DispatchSocket).
    TOwners Timers;  // of TTimer
    TOwners Sockets; // of TSocketNotifier
    UINT_PTR NextTimerId = 1;
    UINT NextSocketMessage = WM_APP_SOCKET_FIRST;
    THookDialogMessage DialogHook = nullptr;
};

TLoopWindow& Loop();

UINT TakeSocketMessage() {
    TLoopWindow& L = Loop();
    for (;;) {
        const UINT Message = L.NextSocketMessage;
        L.NextSocketMessage = Message == WM_APP_SOCKET_LAST ? WM_APP_SOCKET_FIRST : Message + 1;
        if (!FindOwner(L.Sockets, Message)) return Message;
    }
}

void DispatchSocket(UINT Message, WPARAM Socket, LPARAM Info) {
    auto* Notifier = static_cast<TSocketNotifier*>(FindOwner(Loop().Sockets, Message));
    if (!Notifier || Notifier->Socket() != static_cast<TSocketHandle>(Socket)) return;
    unsigned Events = 0;
    switch (WSAGETSELECTEVENT(Info)) {
    case FD_READ:
    case FD_CLOSE:
        Events = seRead;
        break;
    case FD_WRITE:
    case FD_CONNECT:
        Events = seWrite;
        break;
    }
    Notifier->Fire(Events, WSAGETSELECTERROR(Info));
}

LRESULT CALLBACK LoopWindowProc(HWND Wnd, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_APP_POST: {
        std::unique_ptr<std::function<void()>> Fn(reinterpret_cast<std::function<void()>*>(LParam));
        (*Fn)();
        return 0;
    }
    case WM_TIMER: {
        if (auto* Timer = static_cast<TTimer*>(FindOwner(Loop().Timers, WParam))) Timer->Fire();
        return 0;
    }
    }
    if (Message >= WM_APP_SOCKET_FIRST && Message <= WM_APP_SOCKET_LAST) {
        DispatchSocket(Message, WParam, LParam);
        return 0;
    }
    return DefWindowProcW(Wnd, Message, WParam, LParam);
}

TLoopWindow MakeLoopWindow() {
    WNDCLASSW Class = {};
    Class.lpfnWndProc = LoopWindowProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.lpszClassName = L"SetupLoopWindow";
    RegisterClassW(&Class);
    TLoopWindow W;
    W.Handle = CreateWindowExW(0, Class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               Class.hInstance, nullptr);
    return W;
}

// Made at start, on the main thread (the window belongs to the thread that makes it, and that
// thread runs the loop), before any worker can post to it: a plain global needs no guard
// that threads would take on every Post. Winsock is not started here: the socket layer
// starts it (platform/win32/Socket.cpp).
TLoopWindow LoopWindow = MakeLoopWindow();

TLoopWindow& Loop() {
    return LoopWindow;
}

void Dispatch(MSG& Message) {
    if (Message.message == WM_QUIT) {
        Application().Terminate();
        return;
    }
    if (Loop().DialogHook && Loop().DialogHook(&Message)) return;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

} // namespace

void SetDialogMessageHook(THookDialogMessage Hook) {
    Loop().DialogHook = Hook;
}

TApplication& TApplication::Instance() {
    static TApplication App; // constant-initialised: no guard
    return App;
}

void TApplication::Run() {
    while (!FTerminated)
        HandleMessage();
}

void TApplication::ProcessMessages() {
    // Bounded, so that a stream of messages (a socket in full flow) cannot keep a waiting
    // caller from looking at its own condition.
    MSG Message;
    for (int Round = 0; Round < MaxDispatchRounds; ++Round) {
        if (!PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) break;
        Dispatch(Message);
    }
}

void TApplication::HandleMessage() {
    MSG Message;
    if (GetMessageW(&Message, nullptr, 0, 0) <= 0) {
        FTerminated = true;
        return;
    }
    Dispatch(Message);
    ProcessMessages();
}

void TApplication::Terminate() {
    FTerminated = true;
    PostMessageW(Loop().Handle, WM_NULL, 0, 0); // wakes a Run that is waiting
}

void TApplication::Post(std::function<void()> fn) {
    auto* Fn = new std::function<void()>(std::move(fn));
    if (!PostMessageW(Loop().Handle, WM_APP_POST, 0, reinterpret_cast<LPARAM>(Fn)))
        delete Fn; // the queue is full; nothing sensible can run it later
}

void TTimer::StartNative() {
    FNativeId = Loop().NextTimerId++;
    Loop().Timers.push_back({FNativeId, this});
    SetTimer(Loop().Handle, FNativeId, FInterval, nullptr);
}

void TTimer::StopNative() {
    KillTimer(Loop().Handle, FNativeId);
    RemoveOwner(Loop().Timers, FNativeId);
    FNativeId = 0;
}

void TSocketNotifier::Attach() {
    const UINT Message = TakeSocketMessage();
    Loop().Sockets.push_back({Message, this});
    FNativeId = Message;
    WSAAsyncSelect(static_cast<SOCKET>(FSocket), Loop().Handle, Message,
                   FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
}

void TSocketNotifier::Detach() {
    WSAAsyncSelect(static_cast<SOCKET>(FSocket), Loop().Handle, 0, 0);
    RemoveOwner(Loop().Sockets, FNativeId);
    FNativeId = 0;
}

// Windows reports writability as an edge (after connect, after a send that would block),
// so there is nothing to switch.
void TSocketNotifier::SetWantWrite(bool Value) {
    FWantWrite = Value;
}
