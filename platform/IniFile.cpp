/*
 * Reads an INI file into memory once and answers lookups by section and key. Parse decodes the
 * bytes to UTF-8 text, splits it into lines and classifies each one. It records sections and
 * entries as offset spans into that text, and only after the last line does it build a hash table
 * over section names and one per section over its keys. A lookup finds the section, then the key
 * within it, and returns the value with its quotes removed or kept, cut to MaxValueLength UTF-16
 * units.
 */
#include "platform/IniFile.h"

#include <utility>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

bool StartsWith(std::string_view Text, std::string_view Prefix) {
    return Text.substr(0, Prefix.size()) == Prefix;
}

// Pairs the bytes into units in the byte order given; an odd last byte is dropped. Example: the
// bytes 41 00 read little-endian give the unit 0x0041.
std::u16string Utf16FromBytes(std::string_view Bytes, bool BigEndian) {
    std::u16string Out;
    Out.reserve(Bytes.size() / 2);
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        const auto A = static_cast<unsigned char>(Bytes[I]);
        const auto B = static_cast<unsigned char>(Bytes[I + 1]);
        Out += static_cast<char16_t>(BigEndian ? (A << 8) | B : (B << 8) | A);
    }
    return Out;
}

// One pair of matching quotes around a value is not part of it.
std::string_view WithoutQuotes(std::string_view Value) {
    // Needs at least two characters, so a lone quote stays; 'abc" keeps both quotes because its
    // ends differ.
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
        Value.back() == Value.front())
        return Value.substr(1, Value.size() - 2);
    return Value;
}

// FNV-1a over the name with ASCII letters folded, so that names equal but for case meet.
std::uint64_t FoldedHash(std::string_view Name) {
    std::uint64_t Hash = 14695981039346656037ull;
    for (char C : Name) {
        Hash ^= static_cast<unsigned char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
        Hash *= 1099511628211ull;
    }
    return Hash;
}

// Cuts to Max UTF-16 units without leaving half of a surrogate pair behind.
std::string CutToUtf16Units(const std::string& Text, std::size_t Max) {
    if (Text.size() <= Max) return Text; // never more units than bytes
    std::u16string Wide = Utf8ToUtf16(Text);
    if (Wide.size() <= Max) return Text;
    Wide.resize(Max);
    // Example: "ab" and one character outside the BMP make 4 units. Cut to 3, the last unit would
    // be a high surrogate, so it goes and "ab" is returned.
    if (!Wide.empty() && Wide.back() >= 0xD800 && Wide.back() <= 0xDBFF) Wide.pop_back();
    return Utf16ToUtf8(Wide);
}

} // namespace

TIniEncoding IniEncodingOf(std::string_view Bytes) {
    if (StartsWith(Bytes, "\xFF\xFE")) return TIniEncoding::Utf16LE;
    if (StartsWith(Bytes, "\xFE\xFF")) return TIniEncoding::Utf16BE;
    if (StartsWith(Bytes, "\xEF\xBB\xBF")) return TIniEncoding::Utf8Bom;
    // Without a byte-order mark, text that is valid UTF-8 (plain ASCII included) is taken as
    // UTF-8, and anything else as the ANSI code page.
    return IsValidUtf8(Bytes) ? TIniEncoding::Utf8 : TIniEncoding::Ansi;
}

std::string DecodeIniText(std::string Bytes) {
    const std::string_view View = Bytes;
    const TIniEncoding Encoding = IniEncodingOf(View);
    if (Encoding == TIniEncoding::Utf16LE || Encoding == TIniEncoding::Utf16BE)
        return Utf16ToUtf8(Utf16FromBytes(View.substr(2), Encoding == TIniEncoding::Utf16BE));
    if (Encoding == TIniEncoding::Ansi) return AnsiToUtf8(View);
    // UTF-8 text is returned in the moved-in string itself, with only its three-byte mark removed.
    if (Encoding == TIniEncoding::Utf8Bom) Bytes.erase(0, 3);
    return Bytes;
}

bool TIniLineSplitter::Next(std::string_view& Line) {
    if (FPos >= FText.size()) return false;
    // Example: "a\r\nb" gives "a", then an empty line, then "b"; the empty line parses as Blank.
    std::size_t End = FText.find_first_of("\r\n", FPos);
    if (End == std::string_view::npos) End = FText.size();
    Line = FText.substr(FPos, End - FPos);
    // At the end of the text FPos goes past its size, so the next call returns false and a final
    // line end yields no extra empty line.
    FPos = End + 1;
    return true;
}

TIniLine ParseIniLine(std::string_view Line) {
    TIniLine Parsed;
    Line = Trimmed(Line);
    if (Line.empty()) return Parsed;
    if (Line[0] == ';') {
        Parsed.Kind = TIniLineKind::Comment;
        return Parsed;
    }
    // The last "]" counts, so "[a]b]" names "a]b". A line that starts with "[" but has no "]" is
    // read as an entry or as a NoEquals line.
    const std::size_t Close = Line.rfind(']');
    if (Line[0] == '[' && Close != std::string_view::npos) {
        Parsed.Kind = TIniLineKind::Section;
        Parsed.Name = Trimmed(Line.substr(1, Close - 1));
        return Parsed;
    }
    // The first "=" splits the line: "a=b=c" gives the key "a" and the value "b=c".
    const std::size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos) {
        Parsed.Kind = TIniLineKind::NoEquals;
        return Parsed;
    }
    Parsed.Kind = TIniLineKind::Entry;
    Parsed.Name = Trimmed(Line.substr(0, Equals));
    Parsed.RawValue = Trimmed(Line.substr(Equals + 1));
    Parsed.Value = WithoutQuotes(Parsed.RawValue);
    return Parsed;
}

TIniFile::TIniFile(const std::string& FileName) : FFileName(FileName) {
    std::string Bytes;
    if (ReadFileBytes(FileName, Bytes)) Parse(std::move(Bytes));
}

TIniFile TIniFile::FromBytes(std::string_view Bytes) {
    TIniFile Ini;
    // FileName stays empty for text given as bytes.
    Ini.Parse(std::string(Bytes));
    return Ini;
}

void TIniFile::Parse(std::string Bytes) {
    // FText is filled before the lines are parsed because AddLine measures each piece's offset
    // from FText.data(). Offsets, unlike views, also stay right when FromBytes returns the object
    // by value.
    FText = DecodeIniText(std::move(Bytes));
    TIniLineSplitter Lines(FText);
    std::string_view Line;
    while (Lines.Next(Line))
        AddLine(ParseIniLine(Line));
    // The indexes are built last, when every section's Count is final.
    BuildIndexes();
}

// One line, its pieces views into FText.
void TIniFile::AddLine(const TIniLine& Line) {
    const auto SpanOf = [this](std::string_view Piece) {
        return TSpan{static_cast<std::size_t>(Piece.data() - FText.data()), Piece.size()};
    };
    if (Line.Kind == TIniLineKind::Section) {
        TSection Section;
        Section.Name = SpanOf(Line.Name);
        // Entries are appended only to the last section, so each section's entries lie contiguous
        // from First.
        Section.First = FEntries.size();
        FSections.push_back(std::move(Section));
        return;
    }
    // Lines before the first section belong to none.
    if (Line.Kind != TIniLineKind::Entry || FSections.empty()) return;
    FEntries.push_back({SpanOf(Line.Name), SpanOf(Line.RawValue)});
    ++FSections.back().Count;
}

void TIniFile::BuildIndexes() {
    FSectionSlots = BuildSlots(nullptr, FSections.size());
    for (TSection& S : FSections)
        S.Slots = BuildSlots(&S, S.Count);
}

std::string_view TIniFile::Text(TSpan Span) const {
    return std::string_view(FText).substr(Span.Pos, Span.Size);
}

std::string_view TIniFile::NameOf(const TSection* Section, std::size_t I) const {
    return Text(Section ? FEntries[Section->First + I].Key : FSections[I].Name);
}

// An open-addressing table over Count names: slot values are a name's number + 1, 0 is
// free. Of names equal but for ASCII case, the first one is kept.
std::vector<std::uint32_t> TIniFile::BuildSlots(const TSection* Section, std::size_t Count) const {
    if (Count == 0) return {};
    // The table size is a power of two, at least 8 and at least twice Count. It therefore stays at
    // most half full, and every probe reaches a free slot. Example: a Count of 5 gives 16.
    std::size_t Size = 8;
    while (Size < Count * 2)
        Size *= 2;
    std::vector<std::uint32_t> Slots(Size, 0);
    for (std::size_t I = 0; I < Count; ++I) {
        const std::string_view Name = NameOf(Section, I);
        for (std::size_t S = FoldedHash(Name) & (Size - 1);; S = (S + 1) & (Size - 1)) {
            if (Slots[S] == 0) {
                Slots[S] = static_cast<std::uint32_t>(I + 1);
                break;
            }
            // A later name equal to a stored one is not stored, so lookups find the first of
            // duplicate keys or sections. ReadSection and ReadSections still list every one.
            if (SameTextAscii(NameOf(Section, Slots[S] - 1), Name)) break;
        }
    }
    return Slots;
}

// The number of the name, or npos.
std::size_t TIniFile::FindSlot(const std::vector<std::uint32_t>& Slots, const TSection* Section,
                               std::string_view Name) const {
    if (Slots.empty()) return std::string_view::npos;
    const std::size_t Mask = Slots.size() - 1;
    // Probing stops at a free slot, which means the name is absent.
    for (std::size_t S = FoldedHash(Name) & Mask; Slots[S] != 0; S = (S + 1) & Mask)
        if (SameTextAscii(NameOf(Section, Slots[S] - 1), Name)) return Slots[S] - 1;
    return std::string_view::npos;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view Name) const {
    const std::size_t I = FindSlot(FSectionSlots, nullptr, Name);
    return I == std::string_view::npos ? nullptr : &FSections[I];
}

bool TIniFile::SectionExists(std::string_view Section) const {
    return FindSection(Section) != nullptr;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 const std::string& Default) const {
    std::string_view Raw;
    // A missing key yields Default, cut to the same limit.
    if (!FindValue(Section, Ident, Raw)) return CutToUtf16Units(Default, MaxValueLength);
    // The quotes come off before the cut, so the limit applies to the value without them.
    return CutToUtf16Units(std::string(WithoutQuotes(Raw)), MaxValueLength);
}

std::string TIniFile::ReadRawString(std::string_view Section, std::string_view Ident,
                                    const std::string& Default) const {
    std::string_view Raw;
    if (!FindValue(Section, Ident, Raw)) return CutToUtf16Units(Default, MaxValueLength);
    return CutToUtf16Units(std::string(Raw), MaxValueLength);
}

bool TIniFile::FindValue(std::string_view Section, std::string_view Ident,
                         std::string_view& Raw) const {
    const TSection* S = FindSection(Section);
    if (!S) return false;
    const std::size_t I = FindSlot(S->Slots, S, Ident);
    if (I == std::string_view::npos) return false;
    Raw = Text(FEntries[S->First + I].Value);
    return true;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> Names;
    Names.reserve(FSections.size());
    for (const TSection& S : FSections)
        Names.emplace_back(Text(S.Name));
    return Names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
    std::vector<std::string> Keys;
    // An unknown section gives an empty list.
    if (const TSection* S = FindSection(Section)) {
        Keys.reserve(S->Count);
        for (std::size_t I = 0; I < S->Count; ++I)
            Keys.emplace_back(Text(FEntries[S->First + I].Key));
    }
    return Keys;
}
