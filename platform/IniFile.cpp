#include "platform/IniFile.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

bool StartsWith(std::string_view Text, std::string_view Prefix) {
    return Text.substr(0, Prefix.size()) == Prefix;
}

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
std::string WithoutQuotes(std::string Value) {
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
        Value.back() == Value.front())
        return Value.substr(1, Value.size() - 2);
    return Value;
}

// Cuts to Max UTF-16 units without leaving half of a surrogate pair behind.
std::string CutToUtf16Units(const std::string& Text, std::size_t Max) {
    if (Text.size() <= Max) return Text; // never more units than bytes
    std::u16string Wide = Utf8ToUtf16(Text);
    if (Wide.size() <= Max) return Text;
    Wide.resize(Max);
    if (!Wide.empty() && Wide.back() >= 0xD800 && Wide.back() <= 0xDBFF) Wide.pop_back();
    return Utf16ToUtf8(Wide);
}

} // namespace

std::string DecodeIniText(std::string_view Bytes) {
    if (StartsWith(Bytes, "\xFF\xFE")) return Utf16ToUtf8(Utf16FromBytes(Bytes.substr(2), false));
    if (StartsWith(Bytes, "\xFE\xFF")) return Utf16ToUtf8(Utf16FromBytes(Bytes.substr(2), true));
    if (StartsWith(Bytes, "\xEF\xBB\xBF")) return std::string(Bytes.substr(3));
    if (IsValidUtf8(Bytes)) return std::string(Bytes);
    return AnsiToUtf8(Bytes);
}

TIniFile::TIniFile(const std::string& FileName) : FFileName(FileName) {
    std::string Bytes;
    if (ReadFileBytes(FileName, Bytes)) Parse(Bytes);
}

TIniFile TIniFile::FromBytes(std::string_view Bytes) {
    TIniFile Ini;
    Ini.Parse(Bytes);
    return Ini;
}

void TIniFile::Parse(std::string_view Bytes) {
    const std::string Text = DecodeIniText(Bytes);
    TSection* Current = nullptr; // lines before the first section belong to none
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        std::size_t End = Text.find_first_of("\r\n", Pos);
        if (End == std::string::npos) End = Text.size();
        const std::string Line = TrimBlanks(std::string_view(Text).substr(Pos, End - Pos));
        Pos = End + 1;
        if (Line.empty() || Line[0] == ';') continue;
        const std::size_t Close = Line.rfind(']');
        if (Line[0] == '[' && Close != std::string::npos) {
            FSections.push_back({TrimBlanks(std::string_view(Line).substr(1, Close - 1)), {}});
            Current = &FSections.back();
            continue;
        }
        const std::size_t Equals = Line.find('=');
        if (!Current || Equals == std::string::npos) continue; // a line without "=" names no key
        Current->Entries.push_back(
            {TrimBlanks(std::string_view(Line).substr(0, Equals)),
             WithoutQuotes(TrimBlanks(std::string_view(Line).substr(Equals + 1)))});
    }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view Name) const {
    for (const TSection& S : FSections)
        if (SameTextAscii(S.Name, Name)) return &S;
    return nullptr;
}

bool TIniFile::SectionExists(std::string_view Section) const {
    return FindSection(Section) != nullptr;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 const std::string& Default) const {
    const TSection* S = FindSection(Section);
    if (S)
        for (const TEntry& E : S->Entries)
            if (SameTextAscii(E.Key, Ident)) return CutToUtf16Units(E.Value, MaxValueLength);
    return CutToUtf16Units(Default, MaxValueLength);
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> Names;
    for (const TSection& S : FSections)
        Names.push_back(S.Name);
    return Names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
    std::vector<std::string> Keys;
    if (const TSection* S = FindSection(Section))
        for (const TEntry& E : S->Entries)
            Keys.push_back(E.Key);
    return Keys;
}
