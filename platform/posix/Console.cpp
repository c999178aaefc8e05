#include "platform/Console.h"

#include <csignal>
#include <glib-unix.h>
#include <unistd.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

namespace {

std::function<void()>& InterruptHandler() {
    static std::function<void()> Handler;
    return Handler;
}

gboolean OnSignal(gpointer) {
    if (auto Handler = InterruptHandler()) Handler();
    return G_SOURCE_CONTINUE;
}

} // namespace

void OnInterrupt(std::function<void()> Handler) {
    const bool First = !InterruptHandler();
    InterruptHandler() = std::move(Handler);
    if (First) {
        g_unix_signal_add(SIGINT, OnSignal, nullptr);
        g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    }
}
