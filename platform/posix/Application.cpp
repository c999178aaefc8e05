// The loop on Linux is GLib's default main context, which GTK also runs on; nested
// ProcessMessages therefore paints the window and serves its input too.

#include "platform/Application.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>

namespace {

GMainContext* LoopContext() {
    return g_main_context_default();
}

// Attaches Source to the loop. Sources do not recurse: a handler that waits with
// ProcessMessages sees every other source, but not its own until it has returned (an idle,
// a due timeout or a readable socket would otherwise re-enter it at once, forever).
std::uintptr_t AttachSource(GSource* Source) {
    const guint Id = g_source_attach(Source, LoopContext());
    g_source_unref(Source);
    return Id;
}

void RemoveSource(std::uintptr_t Id) {
    if (GSource* Source = g_main_context_find_source_by_id(LoopContext(), static_cast<guint>(Id)))
        g_source_destroy(Source);
}

gboolean RunPosted(gpointer Data) {
    (*static_cast<std::function<void()>*>(Data))();
    return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer Data) {
    delete static_cast<std::function<void()>*>(Data);
}

gboolean TimerCallback(gpointer Data) {
    // The handler may destroy the timer; its source is then destroyed and the result below
    // is ignored.
    static_cast<TTimer*>(Data)->Fire();
    return G_SOURCE_CONTINUE;
}

gboolean SocketCallback(gint Fd, GIOCondition Condition, gpointer Data) {
    unsigned Events = 0;
    int Error = 0;
    if (Condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) Events |= seRead;
    if (Condition & (G_IO_OUT | G_IO_ERR)) Events |= seWrite;
    if (Condition & G_IO_ERR) {
        socklen_t Len = sizeof Error;
        getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Len);
    }
    static_cast<TSocketNotifier*>(Data)->Fire(Events, Error);
    return G_SOURCE_CONTINUE;
}

} // namespace

namespace {

// A peer that closed its end (SIGPIPE) or a file-size limit (SIGXFSZ) must come back as an
// error from the call, which the program reports; by default either signal ends the process.
// Set at program start: every program of ours links the loop, so this runs before main.
bool IgnoreFatalSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return true;
}
const bool FatalSignalsIgnored = IgnoreFatalSignals();

} // namespace

TApplication& TApplication::Instance() {
    (void)FatalSignalsIgnored;
    static TApplication App;
    return App;
}

void TApplication::Run() {
    while (!FTerminated)
        HandleMessage();
}

void TApplication::ProcessMessages() {
    // Bounded, so that a source that is always ready (a socket streaming data) cannot keep
    // a waiting caller from looking at its own condition.
    for (int Round = 0; Round < MaxDispatchRounds; ++Round)
        if (!g_main_context_iteration(LoopContext(), FALSE)) break;
}

void TApplication::HandleMessage() {
    g_main_context_iteration(LoopContext(), TRUE);
    ProcessMessages();
}

void TApplication::Terminate() {
    FTerminated = true;
    g_main_context_wakeup(LoopContext());
}

void TApplication::Post(std::function<void()> fn) {
    GSource* Source = g_idle_source_new();
    // Default priority, not idle: posted steps must not wait behind redraws.
    g_source_set_priority(Source, G_PRIORITY_DEFAULT);
    g_source_set_callback(Source, RunPosted, new std::function<void()>(std::move(fn)),
                          DeletePosted);
    AttachSource(Source);
}

void TTimer::StartNative() {
    GSource* Source = g_timeout_source_new(FInterval);
    g_source_set_callback(Source, TimerCallback, this, nullptr);
    FNativeId = AttachSource(Source);
}

void TTimer::StopNative() {
    RemoveSource(FNativeId);
    FNativeId = 0;
}

void TSocketNotifier::Attach() {
    const int Condition = G_IO_IN | G_IO_HUP | G_IO_ERR | (FWantWrite ? G_IO_OUT : 0);
    GSource* Source =
        g_unix_fd_source_new(static_cast<int>(FSocket), static_cast<GIOCondition>(Condition));
    // Below input and redraw: a busy download never starves the window.
    g_source_set_priority(Source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(
        Source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(SocketCallback)), this,
        nullptr);
    FNativeId = AttachSource(Source);
}

void TSocketNotifier::Detach() {
    RemoveSource(FNativeId);
    FNativeId = 0;
}

void TSocketNotifier::SetWantWrite(bool Value) {
    if (Value == FWantWrite) return;
    FWantWrite = Value;
    Detach();
    Attach();
}
