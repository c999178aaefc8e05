#pragma once
// The program's switches. The program is started without arguments; a support desk may ask
// for a log: "/log FILE" (also "-log FILE" and "--log FILE"), or "/log" alone for Setup.log
// in the user's temporary folder. Switches match without regard to letter case. Anything
// else gets the box that lists the switches.

#include <string>
#include <vector>

struct TSetupOptions {
    // An argument the program does not know: it shows the switches and ends.
    bool ShowUsage = false;
    // Where the log goes; empty for none.
    std::string LogFile;
};

// Args without the program's own name. DefaultLogFile is taken for a log switch without a
// file name after it.
TSetupOptions ParseSetupArguments(const std::vector<std::string>& Args,
                                  const std::string& DefaultLogFile);

// Setup.log in the user's temporary folder.
std::string DefaultLogFile();
