#pragma once
// Starting other programs and waiting for them. Paths are UTF-8.

#include <cstdint>
#include <string>

// The system directory as the system reports it (on Windows the folder of msiexec.exe);
// empty when it reports none. Systems without one (Linux) always give an empty string.
std::string SystemDirectory();

// Starts Program in a new process and waits, without a time-out, until that process has
// ended; processes it starts in turn are not waited for. The new process gets this
// program's start-up settings (window show state and the like), environment and current
// folder, and none of its open handles. Program is run exactly as named, with no search.
// On Windows CommandLine is the new process's whole command line; elsewhere the program
// gets its own path, then what CommandLine holds after the program, split at blanks outside
// double quotes (the quotes dropped). False when no process
// was started. ExitCode, when given, receives the process's exit code; on Linux a process
// ended by a signal gives 128 plus the signal's number, as shells report it, and a process
// whose end could not be learnt gives ExitCodeUnknown (never 0, which would say it went well).
constexpr std::uint32_t ExitCodeUnknown = 0xFFFFFFFF;
bool RunProcessAndWait(const std::string& Program, const std::string& CommandLine,
                       std::uint32_t* ExitCode = nullptr);
