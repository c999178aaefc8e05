#pragma once
// The installer runner: one installer step at a time. A short-lived worker starts the
// installer and waits for its process; the main thread meanwhile keeps the loop turning and
// looks every 50 ms whether the step is over, so the window stays alive during a step.

#include <atomic>
#include <cstdint>
#include <string>

// The full path of the current step's file. Written by the main thread only, and only while
// no worker runs; the worker reads it.
extern std::string SetupFileName;
// Cleared by the main thread before the worker starts; set by the worker as its last act.
extern std::atomic<bool> SetupDone;

// Set by the worker before SetupDone when a process was started.
extern std::atomic<bool> SetupStarted;
// The started process's exit code, set by the worker before SetupDone; 0 when none started.
extern std::atomic<std::uint32_t> SetupExitCode;

// Runs the installer at FileName and returns when its process has ended, or within one poll
// when no process could be started; false then. Main thread only, one step at a time. A
// close request that arrives meanwhile is recorded by the loop and does not cut the wait
// short.
bool RunSetup(const std::string& FileName);

// The worker of one step: reads SetupFileName, starts the installer, waits for it, and sets
// SetupStarted, SetupExitCode and SetupDone.
void SetupThreadProc();

// The system directory ending in a path delimiter; empty when the system reports none.
std::string GetSystemDir();

// What a step starts for a file. A package (".msi") goes to msiexec.exe in SystemDir with
// "/i" and the package path in double quotes, which keeps paths with blanks whole; any other
// file is started itself. CommandLine is the program in double quotes, a blank, then the
// parameters.
struct TSetupCommand {
    std::string Program;
    std::string Parameters;
    std::string CommandLine;
};
TSetupCommand SetupCommandFor(const std::string& FileName, const std::string& SystemDir);

// The characters from the last dot on, provided no folder delimiter or ':' follows it;
// otherwise empty.
std::string SetupFileExt(const std::string& FileName);
