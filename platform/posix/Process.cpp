#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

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

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

// The arguments that a command line holds after its program, split as a Windows program's
// runtime splits them in the simple cases: at blanks, except between double quotes, which
// are dropped ("/D=C:\a b" and /D="C:\a b" are both one argument).
std::vector<std::string> ArgumentsAfterProgram(const std::string& CommandLine) {
    std::vector<std::string> Args;
    std::size_t I = 0;
    if (!CommandLine.empty() && CommandLine[0] == '"') {
        const std::size_t Close = CommandLine.find('"', 1);
        I = Close == std::string::npos ? CommandLine.size() : Close + 1;
    } else {
        while (I < CommandLine.size() && !IsBlank(CommandLine[I]))
            ++I;
    }
    while (I < CommandLine.size()) {
        while (I < CommandLine.size() && IsBlank(CommandLine[I]))
            ++I;
        if (I == CommandLine.size()) break;
        std::string Arg;
        bool Quoted = false;
        for (; I < CommandLine.size() && (Quoted || !IsBlank(CommandLine[I])); ++I) {
            if (CommandLine[I] == '"')
                Quoted = !Quoted;
            else
                Arg += CommandLine[I];
        }
        Args.push_back(Arg);
    }
    return Args;
}

} // namespace

bool RunProcessAndWait(const std::string& Program, const std::string& CommandLine,
                       std::uint32_t* ExitCode) {
    TSpawnSettings Settings;
    std::vector<std::string> Args = ArgumentsAfterProgram(CommandLine);
    std::vector<char*> Argv = {const_cast<char*>(Program.c_str())};
    for (std::string& Arg : Args)
        Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    // Fails, and starts nothing, when the file cannot be executed: no execute bit, or no
    // format the system runs (a text file without "#!").
    if (posix_spawn(&Pid, Program.c_str(), &Settings.Actions, &Settings.Attributes, Argv.data(),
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
