/*
 * Checks a Setup.ini the way the installer reads it. ReadSetupIni records the encoding and flags
 * an empty or ANSI file. It then feeds every parsed line, in order, to TLinter, which tracks the
 * current section and adds findings to the shared TIniCheck: repeated sections and keys, lines the
 * reader ignores, quotes, overlong values and unread [Config] keys. Finish adds the systems that
 * have no rows and a missing [Config]. CollectRows then pairs each recorded section's entry lines
 * with the keys the reader returns and appends one TCheckRow per key.
 */
#include "tools/SetupIniCheck.h"

#include <algorithm>
#include <map>

#include "app/RowValue.h"
#include "platform/IniLines.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

namespace {

const char* const ConfigSection = "Config";

// Edits that turn A into B, letters compared without case.
std::size_t EditDistance(const std::string& A, const std::string& B) {
    const std::string X = AsciiLower(A), Y = AsciiLower(B);
    std::vector<std::size_t> Row(Y.size() + 1);
    for (std::size_t J = 0; J <= Y.size(); ++J)
        Row[J] = J;
    for (std::size_t I = 1; I <= X.size(); ++I) {
        std::size_t Diagonal = Row[0];
        Row[0] = I;
        for (std::size_t J = 1; J <= Y.size(); ++J) {
            const std::size_t Above = Row[J];
            Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (X[I - 1] != Y[J - 1])});
            Diagonal = Above;
        }
    }
    return Row[Y.size()];
}

std::string WithoutBlanks(const std::string& Name) {
    std::string Out;
    // Works on the lowered name, so "Windows-10" and "windows 10" both become "windows10".
    for (char C : AsciiLower(Name))
        if (C != ' ' && C != '-' && C != '_') Out += C;
    return Out;
}

std::size_t Utf16Length(std::string_view Text) {
    // Counts UTF-16 code units, the unit MaxValueLength is compared in; a character outside the
    // Basic Multilingual Plane counts as two.
    return Utf8ToUtf16(Text).size();
}

std::string Quoted(std::string_view Text) {
    return "\"" + std::string(Text) + "\"";
}

// What the walk over the lines keeps of the section it is in.
struct TSectionState {
    // Stays 0 until the first section line, which is how Entry recognises a line that comes before
    // any section.
    int Line = 0;
    std::string Name;
    bool Repeat = false; // a later section of a name seen before: never read
    bool Config = false;
    // Keys seen, folded to lower case: the line of the first.
    std::map<std::string, int> Keys;
};

class TLinter {
public:
    TLinter(TIniCheck& Check, const std::vector<std::string>& Systems)
        : FCheck(Check), FSystems(Systems) {}

    void Line(const TIniTextLine& L) {
        switch (L.Parsed.Kind) {
        case TIniLineKind::Blank:
        case TIniLineKind::Comment:
            return;
        case TIniLineKind::Section:
            return Section(L.Number, std::string(L.Parsed.Name));
        case TIniLineKind::NoEquals:
            return Ignored(L);
        case TIniLineKind::Entry:
            return Entry(L);
        }
    }

    // Which sections serve which systems, once every line has been seen.
    void Finish(const TIniFile& Ini) {
        std::string Unserved;
        for (const std::string& System : FSystems)
            if (Ini.ReadSection(System).empty())
                Unserved += (Unserved.empty() ? "" : ", ") + System;
        if (!Unserved.empty())
            FCheck.Add(TSeverity::Note, 0,
                       "no row for " + Unserved + ": there the installer shows the empty-list box");
        if (!FCheck.HasConfig)
            FCheck.Add(TSeverity::Note, 0, "no [Config] section: the window has no caption");
    }

private:
    void Section(int Number, const std::string& Name) {
        // The state is reset at every section line, so duplicate keys are counted per section.
        FSection = TSectionState();
        FSection.Line = Number;
        FSection.Name = Name;
        const std::string Folded = AsciiLower(Name);
        // Names compare without case: [windows] after [Windows] is a repeat and is reported with
        // the first one's line.
        const auto Seen = FSectionLines.find(Folded);
        if (Seen != FSectionLines.end()) {
            FSection.Repeat = true;
            FCheck.Add(TSeverity::Error, Number,
                       "[" + Name + "] again: the installer reads only the first one, on line " +
                           IntToStr(Seen->second) + "; the keys below this line are never read");
            // A repeat gets no TCheckSection, so CollectRows never makes rows from it.
            return;
        }
        FSectionLines[Folded] = Number;
        // [Config] adds no TCheckSection and never yields rows.
        FSection.Config = SameTextAscii(Name, ConfigSection);
        if (FSection.Config) {
            FCheck.HasConfig = true;
            return;
        }
        TCheckSection S;
        S.Name = Name;
        S.Line = Number;
        S.Known = std::any_of(FSystems.begin(), FSystems.end(), [&](const std::string& System) {
            return SameTextAscii(System, Name);
        });
        if (!S.Known) {
            const std::string Hint = SectionHint(Name, FSystems);
            FCheck.Add(TSeverity::Error, Number,
                       "[" + Name + "] is no system's name, so no installer reads it" +
                           (Hint.empty() ? "" : "; " + Hint));
        }
        // Unknown sections are kept as well, so their rows are still collected and checked.
        FCheck.Sections.push_back(S);
    }

    void Ignored(const TIniTextLine& L) {
        std::size_t First = 0; // the line holds more than blanks, or it would be blank
        // Skips blanks and control bytes by unsigned value; any byte of a UTF-8 sequence is above
        // ' ' and stops the walk.
        while (static_cast<unsigned char>(L.Text[First]) <= ' ')
            ++First;
        const char Lead = L.Text[First];
        if (Lead == '#') {
            FCheck.Add(
                TSeverity::Note, L.Number,
                "ignored: the reader takes only \";\" for a comment, and this line has no \"=\"");
            return;
        }
        // A broken section line starts no section, so the message tells which section the
        // following lines stay in.
        if (Lead == '[')
            FCheck.Add(TSeverity::Error, L.Number,
                       "ignored: a section line without \"]\"; the lines below it " +
                           (FSection.Line ? "stay in [" + FSection.Name + "]"
                                          : std::string("belong to no section")));
        else
            FCheck.Add(TSeverity::Error, L.Number, "ignored: the line has no \"=\"");
    }

    void Entry(const TIniTextLine& L) {
        const std::string Key(L.Parsed.Name);
        if (FSection.Line == 0) {
            FCheck.Add(TSeverity::Error, L.Number, "ignored: the line stands before any section");
            return;
        }
        if (FSection.Repeat) return; // said once at its section line
        // emplace keeps the first line for a key folded to lower case, so a later duplicate can
        // name the line whose value wins.
        const auto [First, New] = FSection.Keys.emplace(AsciiLower(Key), L.Number);
        if (!New) {
            FCheck.Add(TSeverity::Error, L.Number,
                       "the key " + Quoted(Key) + " again: the value of line " +
                           IntToStr(First->second) + " wins, this line's value is never read" +
                           (FSection.Config ? "" : " (the row shows twice)"));
            return;
        }
        // Only the first occurrence of a key reaches the value checks.
        CheckValue(L);
        if (FSection.Config) return Config(L, Key);
        if (Key.empty())
            FCheck.Add(TSeverity::Error, L.Number, "a row without a name");
        else if (Key[0] == '#')
            FCheck.Add(TSeverity::Error, L.Number,
                       "the key " + Quoted(Key) + " makes a row: only \";\" starts a comment");
        if (L.Parsed.Value.empty())
            FCheck.Add(TSeverity::Error, L.Number, "an empty source: the row installs nothing");
    }

    void CheckValue(const TIniTextLine& L) {
        const std::string_view Raw = L.Parsed.RawValue;
        // Row values get the full quote check. A [Config] value fails only when it opens with a
        // quote that is not also its last character: a lone " or "Setup both count as open.
        if (!FSection.Config)
            CheckQuotes(L.Number, Raw);
        else if (!Raw.empty() && (Raw[0] == '"' || Raw[0] == '\'') &&
                 (Raw.size() < 2 || Raw.back() != Raw[0]))
            FCheck.Add(TSeverity::Error, L.Number,
                       std::string("a quote left open: the value keeps its ") + Raw[0] +
                           " and everything after it");
        // Measured on the parsed value, after any quotes are removed.
        const std::size_t Length = Utf16Length(L.Parsed.Value);
        if (Length > TIniFile::MaxValueLength)
            FCheck.Add(TSeverity::Error, L.Number,
                       "the value is " + IntToStr(static_cast<long long>(Length)) +
                           " characters long; the reader keeps only the first " +
                           IntToStr(TIniFile::MaxValueLength));
    }

    // A row's value: a source alone, or a double-quoted source and its switches.
    void CheckQuotes(int Line, std::string_view Raw) {
        if (Raw.empty() || (Raw[0] != '"' && Raw[0] != '\'')) return;
        // The first matching quote after the opening one closes the source.
        const std::size_t Close = Raw.find(Raw[0], 1);
        if (Close == std::string_view::npos) {
            FCheck.Add(TSeverity::Error, Line,
                       std::string("a quote left open: the value keeps its ") + Raw[0] +
                           " and everything after it");
            return;
        }
        // For example, "C:\a b\x.exe" with nothing after it.
        if (Close + 1 == Raw.size()) return; // one pair around the whole
        if (Raw[0] == '\'') {
            FCheck.Add(TSeverity::Error, Line,
                       "only double quotes set a source apart from its switches: the whole "
                       "value, quotes and all, is read as the source");
            return;
        }
        // ParseRowValue splits the source from its switches, and SwitchesTouchQuote is set when
        // the switches start right at the closing quote, as in "x.exe"/S.
        const TRowValue Value = ParseRowValue(Raw);
        if (Value.SwitchesTouchQuote)
            FCheck.Add(TSeverity::Error, Line,
                       "the switches begin right after the closing quote: the source is " +
                           Quoted(Value.Source) + " and its switches " + Value.Switches +
                           "; put a blank between them if that is meant");
    }

    void Config(const TIniTextLine& L, const std::string& Key) {
        // Keys compare without case against SetupConfigKeys. An empty Title or Msg gets the note
        // without the remark that the installer's own text stays.
        for (const char* Known : SetupConfigKeys)
            if (SameTextAscii(Key, Known)) {
                if (L.Parsed.Value.empty())
                    FCheck.Add(TSeverity::Note, L.Number,
                               Key + " is empty" +
                                   (SameTextAscii(Key, "Title") || SameTextAscii(Key, "Msg")
                                        ? ""
                                        : ": the installer's own stays"));
                return;
            }
        FCheck.Add(TSeverity::Note, L.Number,
                   "[Config] " + Quoted(Key) +
                       " is not read (only Title, Msg, Site, Link, Hint and Agent are)");
    }

    // Every finding goes into FCheck. FSystems is a reference, so the vector passed in has to
    // outlive the linter.
    TIniCheck& FCheck;
    const std::vector<std::string>& FSystems;
    TSectionState FSection;
    // Each section name seen, folded to lower case, with the line it first appeared on.
    std::map<std::string, int> FSectionLines;
};

// The rows of every section as the installer lists them, each with the line of its key and
// the line its value comes from.
void CollectRows(TIniCheck& Check, const TIniFile& Ini, const std::vector<TIniTextLine>& Lines) {
    for (TCheckSection& Section : Check.Sections) {
        // Entries are found by the line of their section header, not by the section's name, so
        // only lines under that one header count.
        std::vector<const TIniTextLine*> Entries;
        for (const TIniTextLine& L : Lines)
            if (L.SectionLine == Section.Line && L.Parsed.Kind == TIniLineKind::Entry)
                Entries.push_back(&L);
        const std::vector<std::string> Keys = Ini.ReadSection(Section.Name);
        // The I-th key from the reader gets the I-th entry line as Row.Line, and the loop stops at
        // the shorter list. ValueLine then moves to the first entry whose name matches the key
        // without case.
        for (std::size_t I = 0; I < Keys.size() && I < Entries.size(); ++I) {
            TCheckRow Row;
            Row.Section = Section.Name;
            Row.Line = Entries[I]->Number;
            Row.ValueLine = Row.Line;
            for (const TIniTextLine* E : Entries)
                if (SameTextAscii(E->Parsed.Name, Keys[I])) {
                    Row.ValueLine = E->Number;
                    break;
                }
            Row.Name = Keys[I];
            TRowValue Value = ReadRowValue(Ini, Section.Name, Keys[I]);
            Row.Source = std::move(Value.Source);
            Row.Switches = std::move(Value.Switches);
            Row.Sources = SplitRowSources(Row.Source);
            Row.Remote = Row.Sources.Remote;
            // Every section other than the Linux one yields Windows rows, unknown sections
            // included.
            Row.WindowsRow = !SameTextAscii(Section.Name, LinuxOSName);
            // Section.Rows holds indices into Check.Rows, recorded before the push, not copies.
            Section.Rows.push_back(Check.Rows.size());
            Check.Rows.push_back(Row);
        }
    }
}

} // namespace

std::string SectionHint(const std::string& Name, const std::vector<std::string>& Systems) {
    // Versions after 7 report themselves alike and all read [Windows].
    const std::string Squeezed = WithoutBlanks(Name);
    for (const char* Later :
         {"windows8", "windows8.1", "windows10", "windows11", "win8", "win10", "win11"})
        if (Squeezed == Later) return "Windows 8 and later all read [Windows]";
    std::string Best;
    // Only a system within two edits is offered. A later system has to be strictly closer to win,
    // so ties keep the earlier one: [Windos 7] is one edit from "Windows 7".
    std::size_t BestDistance = 3; // farther than two edits is another name
    for (const std::string& System : Systems) {
        // A name that matches once its blanks are removed counts as distance 0; any other distance
        // is measured on the names as written, blanks included.
        const std::size_t D = WithoutBlanks(System) == Squeezed ? 0 : EditDistance(Name, System);
        if (D < BestDistance) {
            BestDistance = D;
            Best = System;
        }
    }
    if (!Best.empty()) return "did you mean [" + Best + "]?";
    // Reached only when no system is close enough.
    if (StartsWithText(Name, "win"))
        return "Windows versions the table does not name read [Windows]";
    return std::string();
}

std::string EncodingName(TIniEncoding Encoding) {
    switch (Encoding) {
    case TIniEncoding::Utf16LE:
        return "UTF-16 LE with BOM";
    case TIniEncoding::Utf16BE:
        return "UTF-16 BE with BOM";
    case TIniEncoding::Utf8Bom:
        return "UTF-8 with BOM";
    case TIniEncoding::Utf8:
        return "UTF-8";
    // Ansi falls through to the line after the switch, which names the system's code page.
    case TIniEncoding::Ansi:
        break;
    }
    return "ANSI (" + AnsiCodePageName() + ")";
}

TIniCheck ReadSetupIni(const TSetupIni& Setup, const std::vector<std::string>& Systems) {
    TIniCheck Check;
    Check.Encoding = Setup.Encoding();
    Check.Config = Setup.Config();
    const TIniFile& Ini = Setup.Ini();
    const std::vector<TIniTextLine> Lines = IniLinesOf(Ini.Text());
    // What a failed "setupcheck --pin > Setup.ini" leaves: the installer would list nothing.
    // (A file of a byte-order mark alone has its encoding and is not empty.)
    if (Ini.Text().empty() && Check.Encoding == TIniEncoding::Utf8)
        Check.Add(TSeverity::Error, 0,
                  "the file is empty: the installer lists no component and shows the "
                  "empty-list box");
    if (Check.Encoding == TIniEncoding::Ansi)
        Check.Add(TSeverity::Note, 0,
                  "the file is read in the system's ANSI code page, which differs between "
                  "systems; UTF-8 or UTF-16 reads the same everywhere");
    // The linter has to see the lines in file order, because section state carries from one line
    // to the next. Finish and CollectRows come after it because they need every section.
    TLinter Linter(Check, Systems);
    for (const TIniTextLine& L : Lines)
        Linter.Line(L);
    Linter.Finish(Ini);
    CollectRows(Check, Ini, Lines);
    return Check;
}
