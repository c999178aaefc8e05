#pragma once
// setupcheck's command line: the options, their checks and the help text.

#include <string>
#include <vector>

struct TCheckOptions {
    std::string File;   // empty: Setup.ini as the installer finds it
    std::string Dir;    // the folder the installer would start in; empty: the current one
    std::string System; // check only this system's rows; empty: every section's
    bool Pin = false;
    std::string Output;        // where --pin writes the file; empty: standard output
    std::string CaCertificate; // trusted besides the system's store; empty: none
    bool Json = false;
    bool Quiet = false;
};

enum class TCheckCommand { Check, Help, Version, UsageError };

enum TCheckExit : int {
    checkPassed = 0, // no errors; notes may have been shown
    checkErrors = 1,
    checkUsage = 2,
};

// Reads Args (the program's name first). On UsageError, Error holds the one line to show.
TCheckCommand ParseCheckOptions(const std::vector<std::string>& Args, TCheckOptions& Options,
                                std::string& Error);

extern const char* const CheckHelp;
