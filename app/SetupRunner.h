#pragma once
// The installer runner: one installer step at a time. A short-lived worker starts the
// installer and waits for its process; the main thread meanwhile keeps the loop turning and
// looks every 50 ms whether the step is over, so the window stays alive during a step.

#include <cstdint>
#include <functional>
#include <string>

// What a step starts for a file. A package (".msi") goes to msiexec.exe in SystemDir with
// "/i" and the package path in double quotes, which keeps paths with blanks whole; any other
// file is started itself. A row's switches follow, as written (after the package for
// msiexec.exe). CommandLine is the program in double quotes, a blank, then the parameters;
// without switches a file started itself therefore gets a command line that ends in a blank.
struct TSetupCommand {
    std::string FileName; // the row's file
    std::string Program;  // empty when there is nothing that could run it
    std::string Parameters;
    std::string CommandLine;
};
TSetupCommand SetupCommandFor(const std::string& FileName, const std::string& Switches,
                              const std::string& SystemDir);

// What one installer step gave: whether a process was started, and its exit code.
struct TSetupResult {
    bool Started = false;
    std::uint32_t ExitCode = 0;
};

// Runs the command's program and returns when its process has ended, or within one poll
// when no process could be started (Started false then). Main thread only, one step at a
// time. A close request that arrives meanwhile is recorded by the loop and does not cut the
// wait short. OnEnded, when given, runs from the loop as soon as the step is over, even while
// a handler deeper down (a question box) keeps this call from returning.
TSetupResult RunSetup(const TSetupCommand& Command, const std::function<void()>& OnEnded = {});

// The system directory ending in a path delimiter; empty when the system reports none.
std::string GetSystemDir();

// The characters from the last dot on, provided no folder delimiter or ':' follows it;
// otherwise empty.
std::string SetupFileExt(const std::string& FileName);
