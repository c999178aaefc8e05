#include "app/SetupRunner.h"

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

std::string SetupFileName;
std::atomic<bool> SetupDone{false};
std::atomic<bool> SetupStarted{false};
std::atomic<std::uint32_t> SetupExitCode{0};

namespace {

constexpr int PollIntervalMs = 50;

} // namespace

std::string SetupFileExt(const std::string& FileName) {
    const std::size_t Dot = FileName.rfind('.');
    if (Dot == std::string::npos || FileName.find_first_of("\\/:", Dot + 1) != std::string::npos)
        return std::string();
    return FileName.substr(Dot);
}

std::string GetSystemDir() {
    const std::string Dir = SystemDirectory();
    return Dir.empty() ? Dir : IncludeTrailingPathDelimiter(Dir);
}

TSetupCommand SetupCommandFor(const std::string& FileName, const std::string& SystemDir) {
    TSetupCommand Command;
    Command.Program = FileName;
    if (SameTextAscii(SetupFileExt(FileName), ".msi")) {
        // Without a system directory there is no Windows Installer to hand the package to;
        // an msiexec.exe that happens to stand in the current folder is not one. The empty
        // program makes the step end at once.
        Command.Program = SystemDir.empty() ? std::string() : SystemDir + "msiexec.exe";
        Command.Parameters = "/i \"" + FileName + "\"";
    }
    Command.CommandLine = "\"" + Command.Program + "\" " + Command.Parameters;
    return Command;
}

void SetupThreadProc() {
    const TSetupCommand Command = SetupCommandFor(SetupFileName, GetSystemDir());
    // A folder is no program; an empty path names nothing.
    std::uint32_t ExitCode = 0;
    SetupStarted = FileExists(Command.Program) &&
                   RunProcessAndWait(Command.Program, Command.CommandLine, &ExitCode);
    SetupExitCode = ExitCode;
    SetupDone = true;
}

bool RunSetup(const std::string& FileName) {
    SetupFileName = FileName;
    SetupDone = false;
    SetupStarted = false;
    SetupExitCode = 0;
    TThread Worker;
    if (!Worker.Start(SetupThreadProc)) return false; // no worker, no step
    // Only the flag ends the wait: a close request taken from the queue meanwhile is
    // recorded by the loop and takes effect once control is back in its main loop.
    while (!SetupDone) {
        SleepMs(PollIntervalMs);
        Application().ProcessMessages();
    }
    Worker.Join(); // its last act was setting the flag, so this returns at once
    return SetupStarted;
}
