#include "support/TestProcess.h"

#include <climits>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

std::string SelfPath() {
    char Buffer[PATH_MAX];
    const ssize_t Len = readlink("/proc/self/exe", Buffer, sizeof Buffer);
    return Len > 0 ? std::string(Buffer, static_cast<std::size_t>(Len)) : std::string();
}

bool StartDetached(const std::string& Program) {
    char* Argv[] = {const_cast<char*>(Program.c_str()), nullptr};
    pid_t Pid = 0;
    // The caller exits soon after; the system then takes the child over and reaps it.
    return posix_spawn(&Pid, Program.c_str(), nullptr, nullptr, Argv, environ) == 0;
}
