#include "app/SetupRunner.h"

#include <atomic>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

constexpr int PollIntervalMs = 50;

// The worker's part of a step: starts the program, waits for it and fills Result.
TSetupResult StartAndWait(const TSetupCommand& Command) {
    TSetupResult Result;
    // A folder is no program; an empty path names nothing.
    Result.Started = FileExists(Command.Program) &&
                     RunProcessAndWait(Command.Program, Command.CommandLine, &Result.ExitCode);
    if (!Result.Started) Result.ExitCode = 0;
    return Result;
}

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

TSetupCommand SetupCommandFor(const std::string& FileName, const std::string& Switches,
                              const std::string& SystemDir) {
    TSetupCommand Command;
    Command.FileName = FileName;
    Command.Program = FileName;
    Command.Parameters = Switches;
    if (SameTextAscii(SetupFileExt(FileName), ".msi")) {
        // Without a system directory there is no Windows Installer to hand the package to;
        // an msiexec.exe that happens to stand in the current folder is not one. The empty
        // program makes the step end at once.
        Command.Program = SystemDir.empty() ? std::string() : SystemDir + "msiexec.exe";
        Command.Parameters = "/i \"" + FileName + "\"" + (Switches.empty() ? "" : " " + Switches);
    }
    Command.CommandLine = "\"" + Command.Program + "\" " + Command.Parameters;
    return Command;
}

TSetupResult RunSetup(const TSetupCommand& Command, const std::function<void()>& OnEnded) {
    TSetupResult Result;
    // Set by the worker as its last act; the result is written before it.
    std::atomic<bool> Done{false};
    TThread Worker;
    if (!Worker.Start([&] {
            Result = StartAndWait(Command);
            if (OnEnded) Application().Post(OnEnded);
            Done = true;
        })) {
        if (OnEnded) OnEnded();
        return Result; // no worker, no step
    }
    // Only the flag ends the wait: a close request taken from the queue meanwhile is
    // recorded by the loop and takes effect once control is back in its main loop.
    while (!Done) {
        SleepMs(PollIntervalMs);
        Application().ProcessMessages();
    }
    Worker.Join(); // its last act was setting the flag, so this returns at once
    return Result;
}
