#pragma once
// Reads a download's resume state file the way a test checks it: one entry per part section.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/IniFile.h"

struct TSavedPart {
    std::int64_t Start, End, Rcvd;
};

inline std::vector<TSavedPart> ReadSavedState(const std::string& Path) {
    const TIniFile Ini(Path);
    std::vector<TSavedPart> Parts;
    for (const std::string& Section : Ini.ReadSections()) {
        if (Section.compare(0, 5, "Part_") != 0) continue; // the validators have their own
        Parts.push_back({std::stoll(Ini.ReadString(Section, "StartOffset", "-1")),
                         std::stoll(Ini.ReadString(Section, "EndOffset", "-1")),
                         std::stoll(Ini.ReadString(Section, "RcvdSize", "-1"))});
    }
    return Parts;
}

// The ranges still missing after State, as the Range header values that fetch them.
inline std::vector<std::string> MissingRanges(const std::vector<TSavedPart>& State) {
    std::vector<std::string> Missing;
    for (const TSavedPart& S : State)
        if (S.Rcvd < S.End - S.Start + 1)
            Missing.push_back("bytes=" + std::to_string(S.Start + S.Rcvd) + "-" +
                              std::to_string(S.End));
    return Missing;
}
