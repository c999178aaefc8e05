/*
 * Turns the text into numbered lines: each piece from TIniLineSplitter is parsed and tagged with
 * the number of the latest section line, a section line with its own.
 */
#include "platform/IniLines.h"

std::vector<TIniTextLine> IniLinesOf(std::string_view Text) {
    std::vector<TIniTextLine> Lines;
    TIniLineSplitter Splitter(Text);
    std::string_view Line;
    int SectionLine = 0;
    while (Splitter.Next(Line)) {
        // The empty piece between the CR and the LF of one line end.
        const std::size_t At = static_cast<std::size_t>(Line.data() - Text.data());
        if (Line.empty() && At > 0 && Text[At - 1] == '\r' && At < Text.size() && Text[At] == '\n')
            continue;
        TIniTextLine Info;
        Info.Number = static_cast<int>(Lines.size()) + 1;
        Info.Text = Line;
        Info.Parsed = ParseIniLine(Line);
        if (Info.Parsed.Kind == TIniLineKind::Section) SectionLine = Info.Number;
        Info.SectionLine = SectionLine;
        Lines.push_back(Info);
    }
    return Lines;
}
