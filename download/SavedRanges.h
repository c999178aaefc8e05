#pragma once
// The ranges a resume state records, read from the state's INI text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/IniFile.h"

struct TSavedRange {
    std::int64_t StartOffset;
    std::int64_t EndOffset;
    std::int64_t RcvdSize;
};

// No run makes more ranges than this; a state with more is not one of ours. Ten parts make
// at most ten unfinished ranges, and a finished last range has no later one to join.
constexpr std::size_t MaxStateParts = 11;

// The "Part_n" ranges of a state in file order. True only when they follow each other from
// byte 0 to the last byte of a file of FileSize bytes, each with a count that fits it: only
// such a state describes the temporary file truthfully.
bool ReadSavedRanges(const TIniFile& Ini, std::int64_t FileSize, std::vector<TSavedRange>& Ranges);
