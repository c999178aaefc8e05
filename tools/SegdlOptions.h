#pragma once
// segdl's command line: the options, their checks and the help text.

#include <string>
#include <vector>

struct TSegdlOptions {
    std::string URL;
    // Further addresses of the same file, after the first on the command line.
    std::vector<std::string> Mirrors;
    std::string Dir;  // empty: the current folder
    std::string Name; // empty: the name the server gives the document
    int Parts = 5;
    int StallTimeout = 10;
    int ConnectTimeout = 30;
    int MaxTries = 0; // 0: no limit
    std::string UserAgent;
    bool Restart = false;
    // A file already under its name with the server's size and time is not fetched again.
    bool Timestamping = false;
    std::string CaCertificate;
    std::string Sha256;
    std::string Proxy; // empty: from the environment
    bool Quiet = false;
};

enum class TSegdlCommand { Download, Help, Version, UsageError };

// segdl's exit codes, as its help text lists them.
enum TSegdlExit : int {
    segdlComplete = 0,
    segdlIncomplete = 1,   // the message says why, and whether a run again resumes
    segdlUsage = 2,        // a bad option, folder, address or certificate file
    segdlNotOffered = 3,   // the server did not offer the file
    segdlHashMismatch = 4, // the file's SHA-256 is not the pinned one; nothing is kept
};

// Reads Args (the program's name first). On UsageError, Error holds the one line to show.
TSegdlCommand ParseSegdlOptions(const std::vector<std::string>& Args, TSegdlOptions& Options,
                                std::string& Error);

extern const char* const SegdlHelp;
