#pragma once
// A decoded INI text line by line, as the reader takes it, for tools that speak of the
// file's lines: each line's number, what it is to the reader and the section it stands in.

#include <string_view>
#include <vector>

#include "platform/IniFile.h"

struct TIniTextLine {
    int Number = 0;        // from 1
    std::string_view Text; // the line without its end, a view into the text
    TIniLine Parsed;
    int SectionLine = 0; // the number of the section line above it; 0 before the first
};

// CR LF, a lone CR and a lone LF each end one line.
std::vector<TIniTextLine> IniLinesOf(std::string_view Text);
