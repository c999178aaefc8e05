#pragma once
// A Setup.ini with "#sha256=" pins added or corrected on some lines, every other byte kept:
// its encoding, byte-order mark, comments, blanks, quotes and line ends.

#include <string>
#include <vector>

struct TPinEdit {
    int Line = 0;    // the line whose value gets the pin
    std::string Hex; // 64 lower-case hex digits
    // Set when this line cannot take the pin; the line then stays as it is.
    std::string Problem;
};

// The file's bytes with the edits made. Each edit replaces the value's "#sha256=" fragment,
// or appends one to a value without a fragment. When the result would not read back as the
// same file with only those values changed, nothing is changed and every edit gets a
// Problem.
std::string WritePins(const std::string& Bytes, std::vector<TPinEdit>& Edits);
