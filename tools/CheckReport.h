#pragma once
// What setupcheck says: a readable report (one line per finding, a table per section) or
// the same as JSON.

#include <string>

#include "tools/SetupIniCheck.h"

struct TCheckedFile {
    std::string Path;   // the file read
    std::string Shown;  // its name in the findings: as the user gave it, or as found
    std::string Folder; // where local sources are looked up
    const TIniCheck* Check = nullptr;
};

std::string TextReport(const TCheckedFile& File);
std::string JsonReport(const TCheckedFile& File);
int ErrorCount(const TIniCheck& Check);
