#pragma once
// A read-only INI file, read once into memory. Sections and keys are matched without regard
// to ASCII letter case; the first of two sections of the same name counts. Text comes back
// as UTF-8 whatever the file's encoding (UTF-16 with byte-order mark, UTF-8 with or without
// one, otherwise the system's ANSI code page).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which of the encodings named above a file's bytes are read in.
enum class TIniEncoding { Utf16LE, Utf16BE, Utf8Bom, Utf8, Ansi };
TIniEncoding IniEncodingOf(std::string_view Bytes);

// The lines of a decoded text one at a time, as the reader splits them: every CR and every LF
// ends a line, so CR LF gives an empty line between the two (see IniLinesOf for the lines a
// person counts).
class TIniLineSplitter {
public:
    explicit TIniLineSplitter(std::string_view Text) : FText(Text) {}
    // The next line without its end (a view into the text); false after the last one.
    bool Next(std::string_view& Line);

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

// What one line is to the reader. Blanks and control characters around a line, a name or a
// value are no part of it; a comment starts with ";"; a section line starts with "[" and
// names what stands before its last "]"; an entry is the text before its first "=" (the key)
// and after it (the value). A line without "=" names nothing, and so does an entry before the
// first section.
enum class TIniLineKind { Blank, Comment, Section, Entry, NoEquals };
struct TIniLine {
    TIniLineKind Kind = TIniLineKind::Blank;
    std::string_view Name;     // a section's name or an entry's key
    std::string_view RawValue; // an entry's value as written, quotes kept
    std::string_view Value;    // the value as read: one pair of matching quotes removed
};
// Line is one line without its end; the views of the answer point into it.
TIniLine ParseIniLine(std::string_view Line);

class TIniFile {
public:
    // A missing or unreadable file reads as an empty one.
    explicit TIniFile(const std::string& FileName);
    static TIniFile FromBytes(std::string_view Bytes);

    const std::string& FileName() const { return FFileName; }
    // The whole file as UTF-8 text, decoded as the reader takes it.
    const std::string& Text() const { return FText; }

    // At most MaxValueLength UTF-16 units of the value, as a 2048-unit buffer holds them.
    std::string ReadString(std::string_view Section, std::string_view Ident,
                           const std::string& Default) const;
    // The value as written, its quotes kept (cut alike), for values whose quotes mean more
    // than a pair around the whole.
    std::string ReadRawString(std::string_view Section, std::string_view Ident,
                              const std::string& Default) const;
    // The names of all sections in file order.
    std::vector<std::string> ReadSections() const;
    // Every key of the section in file order, repeats included.
    std::vector<std::string> ReadSection(std::string_view Section) const;
    bool SectionExists(std::string_view Section) const;

    static constexpr std::size_t MaxValueLength = 2047;

private:
    // Names and values are pieces of the decoded text, which is kept whole: a file of many
    // short lines then costs a few words per line beyond its own size.
    struct TSpan {
        std::size_t Pos = 0, Size = 0;
    };
    struct TEntry {
        TSpan Key, Value; // the value as written, quotes kept
    };
    struct TSection {
        TSpan Name;
        std::size_t First = 0, Count = 0; // its entries in FEntries
        // Hash slots over its keys (entry number + 1, 0 free), so that a lookup does not
        // walk the section: reading every key of a section stays linear.
        std::vector<std::uint32_t> Slots;
    };

    TIniFile() = default;
    void Parse(std::string Bytes);
    void AddLine(const TIniLine& Line);
    void BuildIndexes();
    std::string_view Text(TSpan Span) const;
    // The I-th name a slot table covers: a section's name when Section is null, else the
    // section's I-th key.
    std::string_view NameOf(const TSection* Section, std::size_t I) const;
    std::vector<std::uint32_t> BuildSlots(const TSection* Section, std::size_t Count) const;
    std::size_t FindSlot(const std::vector<std::uint32_t>& Slots, const TSection* Section,
                         std::string_view Name) const;
    const TSection* FindSection(std::string_view Name) const;
    bool FindValue(std::string_view Section, std::string_view Ident, std::string_view& Raw) const;

    std::string FFileName;
    std::string FText;
    std::vector<TSection> FSections;
    std::vector<TEntry> FEntries;
    std::vector<std::uint32_t> FSectionSlots;
};

// The file's bytes as UTF-8 text, decoded by the rules above. UTF-8 bytes become the text
// themselves, so that a big file is not held twice.
std::string DecodeIniText(std::string Bytes);
