#pragma once
// Text is UTF-8 inside the program; UTF-16 only where the platform wants it.

#include <cstdint>
#include <string>
#include <string_view>

// Ill-formed input becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);
bool IsValidUtf8(std::string_view Text);

// Decimal digits of a whole number. Every number the program prints goes through this one
// conversion, so the library's formatter is instantiated for one integer type only.
std::string IntToStr(long long Value);

// ASCII digits only: the numbers of protocols and files never use the locale's digits.
inline bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
inline bool IsHexDigit(char C) {
    return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
// Every number the program reads goes through this one conversion: Text must be digits of
// Base (10 or 16) and nothing else (no sign, blank or "0x"), with a value that fits.
bool ParseInt(std::string_view Text, std::int64_t& Value, int Base = 10);

// ASCII-only case folding, as protocol keywords and INI names need.
std::string AsciiUpper(std::string_view Text);
std::string AsciiLower(std::string_view Text);
bool SameTextAscii(std::string_view A, std::string_view B);
// Whether Text begins with Prefix, ASCII letter case ignored ("HTTP://" is "http://").
bool StartsWithText(std::string_view Text, std::string_view Prefix);
// Blanks and control characters around a name or value are not part of it.
std::string_view Trimmed(std::string_view Text);
std::string TrimBlanks(std::string_view Text);

// Calls Take with each item of Text between separators until it returns true; whether it
// did. (No list of items is built: the installer carries every byte of this.)
template <typename TTake>
bool AnyItem(const std::string& Text, const char* Separators, TTake Take) {
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const std::size_t End = Text.find_first_of(Separators, Pos);
        const std::size_t Stop = End == std::string::npos ? Text.size() : End;
        if (Stop > Pos && Take(Text.substr(Pos, Stop - Pos))) return true;
        Pos = Stop + 1;
    }
    return false;
}

// Bytes in the system's ANSI code page (GB18030 where the system has none) as UTF-8.
// Undecodable bytes become U+FFFD.
std::string AnsiToUtf8(std::string_view Bytes);
// The name of that code page, for messages: "GB18030", "code page 936".
std::string AnsiCodePageName();
