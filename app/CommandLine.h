#pragma once
// The program's switches. A person starts the program without arguments; an administrator
// may run it unattended, and a support desk may ask for a log:
//   /passive      the window shows and walks every row at once; no box asks anything
//   /quiet        the same without any window
//   /norestart    accepted as deployment tools pass it; the program never restarts anyway
//   /log [FILE]   the log to FILE, or to Setup.log in the user's temporary folder
// A switch may begin with "/", "-" or "--" and matches without regard to letter case.
// Anything else gets the box that lists the switches (none in the unattended modes).

#include <string>
#include <vector>

enum class TRunMode { Interactive, Passive, Quiet };

struct TSetupOptions {
    TRunMode Mode = TRunMode::Interactive;
    // An argument the program does not know (the first one): it ends with exit code 87.
    bool ShowUsage = false;
    std::string UnknownArgument;
    // Where the log goes; empty for none.
    std::string LogFile;
};

// Args without the program's own name. DefaultLogFile is taken for a log switch without a
// file name after it.
TSetupOptions ParseSetupArguments(const std::vector<std::string>& Args,
                                  const std::string& DefaultLogFile);

// Setup.log in the user's temporary folder.
std::string DefaultLogFile();
