/*
 * Turns a finished ini check into setupcheck's output. TextReport writes a header of the file's
 * settings, then its findings sorted by line, then a table per section with each row's extra facts
 * beneath it. JsonReport writes the same data as one JSON object. Both reach rows through each
 * section's index list into Check.Rows, so a row appears under the section that lists it. Widths
 * are counted in terminal columns rather than bytes, so tables holding wide characters still line
 * up. Text from servers or files is made printable for the text report, and made well-formed and
 * escaped for JSON.
 */
#include "tools/CheckReport.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/Text.h"
#include "tools/SegdlReport.h"

namespace {

// Columns a terminal gives the text: East Asian wide characters take two.
std::size_t DisplayWidth(const std::string& Text) {
    std::size_t Width = 0;
    for (char16_t C : Utf8ToUtf16(Text)) {
        if (C >= 0xDC00 && C <= 0xDFFF) continue; // the second half of a pair
        // A high surrogate counts as wide, so a character outside the BMP, stored as a pair, takes
        // two columns in all: two for its first half and none for its second.
        const bool Wide = (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF) ||
                          (C >= 0xAC00 && C <= 0xD7A3) || (C >= 0xF900 && C <= 0xFAFF) ||
                          (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFF60) ||
                          (C >= 0xFFE0 && C <= 0xFFE6) || (C >= 0xD800 && C <= 0xDBFF);
        Width += Wide ? 2 : 1;
    }
    return Width;
}

// Well-formed UTF-8 whatever a server or a file sent: ill-formed bytes become U+FFFD.
std::string WellFormed(const std::string& Text) {
    // Valid text is returned as it is; only ill-formed text takes the round trip through UTF-16,
    // and that round trip is what replaces the bad bytes.
    return IsValidUtf8(Text) ? Text : Utf16ToUtf8(Utf8ToUtf16(Text));
}

// What servers and files say reaches a terminal: a control character (an escape sequence
// could rewrite the screen or the title) shows as '?'. Line ends are the report's own.
std::string Printable(const std::string& Text) {
    std::u16string Wide = Utf8ToUtf16(Text);
    // Tabs and carriage returns count as controls here too and become '?'; only '\n' passes. C1
    // controls (0x80 to 0x9F) are caught as UTF-16 units, which a test on the raw UTF-8 bytes
    // would miss.
    for (char16_t& C : Wide)
        if ((C < 0x20 && C != '\n') || (C >= 0x7F && C <= 0x9F)) C = u'?';
    return Utf16ToUtf8(Wide);
}

// Pads by display width: "名前" is 6 bytes but 4 columns, so padding it to 6 adds two spaces. Text
// already as wide or wider gets no padding.
std::string Padded(const std::string& Text, std::size_t Width) {
    const std::size_t Has = DisplayWidth(Text);
    return Text + std::string(Has < Width ? Width - Has : 0, ' ');
}

// A negative size means no size is known. The JSON row writes null for the same case.
std::string SizeText(std::int64_t Size) {
    return Size < 0 ? "-" : HumanBytes(Size);
}

// Adds "s" to every count except 1: "0 rows", "1 row", "2 rows".
std::string Plural(int Count, const char* One) {
    return IntToStr(Count) + " " + One + (Count == 1 ? "" : "s");
}

int CountOf(const TIniCheck& Check, TSeverity Severity) {
    return static_cast<int>(
        std::count_if(Check.Findings.begin(), Check.Findings.end(),
                      [&](const TFinding& F) { return F.Severity == Severity; }));
}

std::vector<TFinding> ByLine(const TIniCheck& Check) {
    std::vector<TFinding> Sorted = Check.Findings;
    std::stable_sort(Sorted.begin(), Sorted.end(),
                     [](const TFinding& A, const TFinding& B) { return A.Line < B.Line; });
    return Sorted;
}

std::string Kind(const TCheckRow& Row) {
    return Row.Remote ? "remote" : "local";
}

// Writes one section: a header line, then a table whose column widths are the widest cell in each
// column, the header row included. Under each row it writes the facts that the table and the note
// do not already show.
void AppendTable(std::string& Out, const TIniCheck& Check, const TCheckSection& Section) {
    Out += "\n[" + Section.Name + "] line " + IntToStr(Section.Line) +
           (Section.Known ? "" : " (no system reads it)") + "\n";
    if (Section.Rows.empty()) {
        Out += "  no rows\n";
        return;
    }
    std::vector<std::vector<std::string>> Cells = {{"line", "name", "kind", "status", "size"}};
    for (std::size_t I : Section.Rows) {
        const TCheckRow& Row = Check.Rows[I];
        Cells.push_back({IntToStr(Row.Line), Row.Name, Kind(Row), Row.Status, SizeText(Row.Size)});
    }
    std::vector<std::size_t> Widths(5, 0);
    for (const auto& Line : Cells)
        for (std::size_t C = 0; C < Line.size(); ++C)
            Widths[C] = std::max(Widths[C], DisplayWidth(Line[C]));
    // Row L of Cells stands for Section.Rows[L - 1] of the check, because row 0 is the header.
    for (std::size_t L = 0; L < Cells.size(); ++L) {
        std::string Line = " ";
        for (std::size_t C = 0; C < Cells[L].size(); ++C)
            Line += " " + Padded(Cells[L][C], Widths[C]);
        // The note column comes last and is not padded. Trailing spaces are cut, so an empty note
        // or a short last cell leaves no spaces at the end of the line.
        Line += L == 0 ? "  note" : "  " + Check.Rows[Section.Rows[L - 1]].Note;
        while (!Line.empty() && Line.back() == ' ')
            Line.pop_back();
        Out += Line + "\n";
        if (L == 0) continue;
        // A local row's note is its command line; a remote row's is the name it is saved as.
        const TCheckRow& Row = Check.Rows[Section.Rows[L - 1]];
        // The indent Widths[0] + 3 puts facts under the name column. With "line" as the widest
        // first cell, the two leading spaces, four columns and one separator make 7.
        for (const auto& [Name, Value] : Row.Facts)
            if (Name != "saved as" && (Name != "command" || Row.Remote) && Name != "path")
                Out += std::string(Widths[0] + 3, ' ') + Name + ": " + Value + "\n";
    }
}

std::string Json(const std::string& Text) {
    std::string Out = "\"";
    for (char C : WellFormed(Text)) {
        const auto U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (U < 0x20) {
            const char* Hex = "0123456789abcdef";
            Out += "\\u00";
            Out += Hex[U >> 4];
            Out += Hex[U & 15];
        } else {
            Out += C;
        }
    }
    return Out + "\"";
}

// Writes one row as a single-line object. Its facts keep their order under "details", and an
// unknown size is written as null.
std::string JsonRow(const TCheckRow& Row) {
    std::string Out = "{\"line\": " + IntToStr(Row.Line) + ", \"name\": " + Json(Row.Name) +
                      ", \"source\": " + Json(Row.Source) +
                      ", \"switches\": " + Json(Row.Switches) + ", \"kind\": " + Json(Kind(Row)) +
                      ", \"status\": " + Json(Row.Status) +
                      ", \"ok\": " + (Row.Failed ? "false" : "true") +
                      ", \"size\": " + (Row.Size < 0 ? "null" : IntToStr(Row.Size)) +
                      ", \"note\": " + Json(Row.Note) + ", \"details\": {";
    for (std::size_t I = 0; I < Row.Facts.size(); ++I)
        Out += (I ? ", " : "") + Json(Row.Facts[I].first) + ": " + Json(Row.Facts[I].second);
    return Out + "}}";
}

} // namespace

// Counts only findings of error severity; notes are not counted.
int ErrorCount(const TIniCheck& Check) {
    return CountOf(Check, TSeverity::Error);
}

// Printable runs over the whole report at the end, so titles, messages and facts taken from the
// file are all cleaned in one pass. The report's own line ends are kept.
std::string TextReport(const TCheckedFile& File) {
    const TIniCheck& Check = *File.Check;
    std::string Out = File.Path + ": " + EncodingName(Check.Encoding) + "\n";
    Out += "  local sources are looked up in " + File.Folder + "\n";
    Out += "  Title: " + (Check.Config.Title.empty() ? "(none)" : Check.Config.Title) + "\n";
    Out += "  Msg:   " + (Check.Config.Msg.empty() ? "(none)" : Check.Config.Msg) + "\n";
    // Unlike Title and Msg, these lines appear only when their value is set. Padding each key with
    // its colon to 6 columns starts every value in column 9, as "  Title: " does.
    const std::pair<const char*, const std::string*> Words[] = {{"Site", &Check.Config.Site},
                                                                {"Link", &Check.Config.Link},
                                                                {"Hint", &Check.Config.Hint},
                                                                {"Agent", &Check.Config.Agent}};
    for (const auto& [Key, Value] : Words)
        if (!Value->empty()) Out += "  " + Padded(std::string(Key) + ":", 6) + " " + *Value + "\n";
    std::string Sections;
    for (const TCheckSection& S : Check.Sections)
        Sections += (Sections.empty() ? "" : ", ") + ("[" + S.Name + "] ") +
                    Plural(static_cast<int>(S.Rows.size()), "row");
    Out += "  sections: " + (Sections.empty() ? "none" : Sections) + "\n";
    // A blank line separates the findings from the header only when there are findings.
    if (!Check.Findings.empty()) Out += "\n";
    const std::string& Name = File.Shown;
    for (const TFinding& F : ByLine(Check))
        Out += Name + (F.Line ? ":" + IntToStr(F.Line) : "") + ": " +
               (F.Severity == TSeverity::Error ? "error" : "note") + ": " + F.Text + "\n";
    for (const TCheckSection& S : Check.Sections)
        AppendTable(Out, Check, S);
    Out += "\n" + Plural(CountOf(Check, TSeverity::Error), "error") + ", " +
           Plural(CountOf(Check, TSeverity::Note), "note") + "\n";
    return Printable(Out);
}

// This report does not go through Printable: Json escapes control bytes instead, so each value
// keeps its content.
std::string JsonReport(const TCheckedFile& File) {
    const TIniCheck& Check = *File.Check;
    std::string Out =
        "{\n  \"file\": " + Json(File.Path) + ",\n  \"folder\": " + Json(File.Folder) +
        ",\n  \"encoding\": " + Json(EncodingName(Check.Encoding)) +
        ",\n  \"title\": " + Json(Check.Config.Title) + ",\n  \"msg\": " + Json(Check.Config.Msg) +
        ",\n  \"site\": " + Json(Check.Config.Site) + ",\n  \"link\": " + Json(Check.Config.Link) +
        ",\n  \"hint\": " + Json(Check.Config.Hint) +
        ",\n  \"agent\": " + Json(Check.Config.Agent) + ",\n  \"sections\": [";
    for (std::size_t S = 0; S < Check.Sections.size(); ++S) {
        const TCheckSection& Section = Check.Sections[S];
        Out += std::string(S ? "," : "") + "\n    {\"name\": " + Json(Section.Name) +
               ", \"line\": " + IntToStr(Section.Line) +
               ", \"known\": " + (Section.Known ? "true" : "false") + ", \"rows\": [";
        for (std::size_t R = 0; R < Section.Rows.size(); ++R)
            Out += std::string(R ? "," : "") + "\n      " + JsonRow(Check.Rows[Section.Rows[R]]);
        Out += "]}";
    }
    Out += "],\n  \"findings\": [";
    const std::vector<TFinding> Findings = ByLine(Check);
    for (std::size_t I = 0; I < Findings.size(); ++I)
        Out += std::string(I ? "," : "") + "\n    {\"severity\": " +
               Json(Findings[I].Severity == TSeverity::Error ? "error" : "note") +
               ", \"line\": " + IntToStr(Findings[I].Line) +
               ", \"text\": " + Json(Findings[I].Text) + "}";
    Out += "],\n  \"errors\": " + IntToStr(CountOf(Check, TSeverity::Error)) +
           ",\n  \"notes\": " + IntToStr(CountOf(Check, TSeverity::Note)) + "\n}\n";
    return Out;
}
