#pragma once
// The message loop. Everything the program does runs on the main thread inside this loop:
// window messages, timer ticks, socket readiness and callables posted for later. Waits that
// must keep the window alive (the installer runner's poll, the probe's HEAD) call
// ProcessMessages from inside a handler, so handlers can be re-entered while they wait.
//
// Who destroys what, and when (the tools are in platform/Lifetime.h):
//  - An object is destroyed by its owner only, and never from inside a handler that the
//    object itself is calling: a client's OnRequestDone must not destroy that client, a
//    job's OnDownloadDone must not destroy that job. The object still has code to run after
//    the handler returns. An owner that lets such an object go inside its handler hands it to
//    ReleaseLater, which destroys it from the loop after that handler has returned.
//  - Work posted to the loop (Post, a lookup worker's result) that names an object carries a
//    TLifeWatch of the object's TLifeToken and does nothing once the object is gone: the
//    object may have been destroyed between the post and the run.
//  - Destroying an object stops what it has in the loop at once: its timers and socket
//    notifiers end with it, and its posted work finds its token gone.
// Debug builds check the first rule for THttpCli.

#include <cstdint>
#include <functional>
#include <memory>

class TApplication {
public:
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Dispatches until Terminate has been called; returns once control is back here.
    void Run();
    // Dispatches what is pending now and returns; never blocks. It stops after
    // MaxDispatchRounds rounds even when more keeps arriving.
    void ProcessMessages();
    static constexpr int MaxDispatchRounds = 1000;
    // Waits for at least one message and dispatches what is pending.
    void HandleMessage();

    // Records a request to end the loop. A nested ProcessMessages goes on as before; Run
    // returns when control is back in it.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Lets a program (or a test) run the loop again after it has ended.
    void ClearTerminated() { FTerminated = false; }

    // Runs fn later from the loop, never inside the call. Safe from any thread: workers hand
    // their results back this way.
    void Post(std::function<void()> fn);

    static TApplication& Instance();

private:
    TApplication() = default;
    bool FTerminated = false;
};

// The one loop of this program.
inline TApplication& Application() {
    return TApplication::Instance();
}

// A periodic timer served by the loop. It runs while it is enabled, its interval is above
// zero and it has a handler; a handler may disable, change or even destroy its own timer.
class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned Milliseconds);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    void SetOnTimer(std::function<void(TTimer* Sender)> Handler);

    std::intptr_t Tag = 0;

    // Called by the loop.
    void Fire();

private:
    void UpdateTimer();
    void StartNative();
    void StopNative();

    unsigned FInterval = 1000;
    bool FEnabled = true;
    std::function<void(TTimer*)> FOnTimer;
    std::uintptr_t FNativeId = 0;
};

// Readiness of one non-blocking socket, reported by the loop.
//  - seWrite: the socket may take data: after a connect completed (Error tells whether it
//    failed) and after a send that would have blocked. Send until it would block again.
//  - seRead: data or the end of the stream can be read. Read until it would block.
// Reports may come when nothing is there (the receiver then finds "would block"); a
// receiver must cope with that. Destroying the notifier stops the reports at once.
enum TSocketEvents : unsigned { seRead = 1, seWrite = 2 };

using TSocketHandle = std::intptr_t;
constexpr TSocketHandle InvalidSocketHandle = -1;

class TSocketNotifier {
public:
    using THandler = std::function<void(unsigned Events, int Error)>;
    TSocketNotifier(TSocketHandle Socket, THandler Handler);
    ~TSocketNotifier();
    TSocketNotifier(const TSocketNotifier&) = delete;
    TSocketNotifier& operator=(const TSocketNotifier&) = delete;

    // Whether seWrite is wanted now. Ask for it while a connect or a send is pending;
    // otherwise an idle writable socket would wake the loop forever.
    void SetWantWrite(bool Value);
    TSocketHandle Socket() const { return FSocket; }

    // Called by the loop. A copy of the handler runs, so it may destroy its notifier.
    void Fire(unsigned Events, int Error) {
        auto Handler = FHandler;
        Handler(Events, Error);
    }

private:
    void Attach();
    void Detach();

    TSocketHandle FSocket;
    THandler FHandler;
    bool FWantWrite = true;
    std::uintptr_t FNativeId = 0;
};
