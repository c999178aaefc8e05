/*
 * Passes arguments through as given and writes each text straight to stdout or stderr, flushing
 * it. SIGINT and SIGTERM reach one replaceable handler through the GLib loop; EndAsInterrupted
 * then ends the process by the last of those signals.
 */
#include "platform/Console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <unistd.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool IsTerminal(TStdStream Stream) {
    return isatty(Stream == TStdStream::Out ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

// Text is already UTF-8 inside the program, so it goes out as bytes.
void WriteText(TStdStream Stream, const std::string& Text) {
    WriteBytes(Stream, Text);
}

void WriteBytes(TStdStream Stream, const std::string& Bytes) {
    std::FILE* File = Stream == TStdStream::Out ? stdout : stderr;
    std::fwrite(Bytes.data(), 1, Bytes.size(), File);
    std::fflush(File);
}

namespace {

std::function<void()>& InterruptHandler() {
    static std::function<void()> Handler;
    return Handler;
}

int LastSignal = SIGINT;

gboolean OnSignal(gpointer Signal) {
    LastSignal = GPOINTER_TO_INT(Signal);
    // A copy, so the handler may replace itself through OnInterrupt while it runs.
    if (auto Handler = InterruptHandler()) Handler();
    return G_SOURCE_CONTINUE;
}

} // namespace

void OnInterrupt(std::function<void()> Handler) {
    const bool First = !InterruptHandler();
    InterruptHandler() = std::move(Handler);
    // The signal sources are added once; later calls only swap the handler.
    if (First) {
        g_unix_signal_add(SIGINT, OnSignal, GINT_TO_POINTER(SIGINT));
        g_unix_signal_add(SIGTERM, OnSignal, GINT_TO_POINTER(SIGTERM));
    }
}

void EndAsInterrupted() {
    std::fflush(nullptr);
    // The default action is restored so that the parent sees a death by that signal.
    std::signal(LastSignal, SIG_DFL);
    std::raise(LastSignal);
    std::_Exit(128 + LastSignal); // only if the signal was held back
}
