// The ranges of a resume state, read from its INI text alone: no job, file or network is
// needed, so that any text can be tried against it.

#include "download/SavedRanges.h"

#include <limits>
#include <string_view>

#include "platform/Text.h"

namespace {

// A decimal (or 0x hexadecimal) 64-bit integer with blanks around it and nothing else. A
// sign is read too, as state files have always been read: a negative value then fails the
// check of the ranges, not the reading.
bool ParseStateValue(const std::string& Text, std::int64_t& Value) {
    const std::string Trimmed = TrimBlanks(Text);
    std::string_view T = Trimmed;
    const bool Hex = T.size() > 2 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X');
    if (Hex) return ParseInt(T.substr(2), Value, 16);
    const bool Minus = !T.empty() && T[0] == '-';
    if (!T.empty() && (T[0] == '+' || Minus)) T.remove_prefix(1);
    if (!ParseInt(T, Value)) return false;
    if (Minus) Value = -Value;
    return true;
}

bool ReadRange(const TIniFile& Ini, const std::string& Section, TSavedRange& Range) {
    return ParseStateValue(Ini.ReadString(Section, "StartOffset", ""), Range.StartOffset) &&
           ParseStateValue(Ini.ReadString(Section, "EndOffset", ""), Range.EndOffset) &&
           ParseStateValue(Ini.ReadString(Section, "RcvdSize", ""), Range.RcvdSize);
}

// Only a state whose ranges follow each other from byte 0 to the last byte of the file,
// each with a count that fits it, describes the temporary file truthfully. No file has a
// byte at the largest offset, and the arithmetic on it would overflow.
bool RangesTileFile(const std::vector<TSavedRange>& Ranges, std::int64_t FileSize) {
    std::int64_t Next = 0;
    for (const TSavedRange& R : Ranges) {
        if (R.StartOffset != Next || R.EndOffset < R.StartOffset ||
            R.EndOffset == std::numeric_limits<std::int64_t>::max() || R.RcvdSize < 0 ||
            R.RcvdSize > R.EndOffset - R.StartOffset + 1)
            return false;
        Next = R.EndOffset + 1;
    }
    return !Ranges.empty() && Next == FileSize;
}

bool IsPartSection(const std::string& Name) {
    return AsciiLower(Name).find("part_") != std::string::npos;
}

} // namespace

bool ReadSavedRanges(const TIniFile& Ini, std::int64_t FileSize, std::vector<TSavedRange>& Ranges) {
    std::vector<std::string> PartSections;
    for (const std::string& Section : Ini.ReadSections())
        if (IsPartSection(Section)) PartSections.push_back(Section);
    if (PartSections.size() > MaxStateParts) return false;
    for (const std::string& Section : PartSections) {
        TSavedRange Range;
        if (!ReadRange(Ini, Section, Range)) return false;
        Ranges.push_back(Range);
    }
    return RangesTileFile(Ranges, FileSize);
}
