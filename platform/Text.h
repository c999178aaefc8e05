#pragma once
// Text is UTF-8 inside the program; UTF-16 only where the platform wants it.

#include <string>
#include <string_view>

// Ill-formed input becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);
bool IsValidUtf8(std::string_view Text);

// Decimal digits of a whole number. Every number the program prints goes through this one
// conversion, so the library's formatter is instantiated for one integer type only.
std::string IntToStr(long long Value);

// ASCII-only case folding, as protocol keywords and INI names need.
std::string AsciiUpper(std::string_view Text);
std::string AsciiLower(std::string_view Text);
inline bool IsAsciiDigit(char C) {
    return C >= '0' && C <= '9';
}
bool SameTextAscii(std::string_view A, std::string_view B);
std::string TrimBlanks(std::string_view Text);

// Bytes in the system's ANSI code page (GB18030 where the system has none) as UTF-8.
// Undecodable bytes become U+FFFD.
std::string AnsiToUtf8(std::string_view Bytes);
