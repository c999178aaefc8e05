#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

std::string SystemDirectory() {
    return std::string();
}

namespace {

// The new program starts as from a shell: no inherited descriptors beyond the standard
// three, every signal at its default and none blocked, whatever this program or the thread
// that starts it has set.
struct TSpawnSettings {
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;

    TSpawnSettings() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
        posix_spawnattr_init(&Attributes);
        sigset_t All, None;
        sigfillset(&All);
        sigemptyset(&None);
        posix_spawnattr_setsigdefault(&Attributes, &All);
        posix_spawnattr_setsigmask(&Attributes, &None);
        posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~TSpawnSettings() {
        posix_spawnattr_destroy(&Attributes);
        posix_spawn_file_actions_destroy(&Actions);
    }
    TSpawnSettings(const TSpawnSettings&) = delete;
    TSpawnSettings& operator=(const TSpawnSettings&) = delete;
};

} // namespace

bool RunProcessAndWait(const std::string& Program, const std::string&, std::uint32_t* ExitCode) {
    TSpawnSettings Settings;
    char* Argv[] = {const_cast<char*>(Program.c_str()), nullptr};
    pid_t Pid = 0;
    // Fails, and starts nothing, when the file cannot be executed: no execute bit, or no
    // format the system runs (a text file without "#!").
    if (posix_spawn(&Pid, Program.c_str(), &Settings.Actions, &Settings.Attributes, Argv,
                    environ) != 0)
        return false;
    int Status = 0;
    pid_t Waited;
    while ((Waited = waitpid(Pid, &Status, 0)) < 0 && errno == EINTR) {
    }
    if (!ExitCode) return true;
    if (Waited != Pid)
        *ExitCode = ExitCodeUnknown;
    else
        *ExitCode = static_cast<std::uint32_t>(WIFSIGNALED(Status) ? 128 + WTERMSIG(Status)
                                                                   : WEXITSTATUS(Status));
    return true;
}
