/*
 * Converts between UTF-8 and UTF-16 and provides ASCII-only text helpers. Conversions decode
 * through DecodeUtf8 and encode through AppendUtf8, turning every ill-formed sequence or lone
 * surrogate into U+FFFD rather than failing; IsValidUtf8 uses the same decoder. Case mapping
 * touches only A-Z and a-z, so all other bytes, UTF-8 ones included, pass unchanged.
 */
#include "platform/Text.h"

#include <charconv>
#include <cstdint>

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;

// Decodes one code point at Pos and advances Pos; ill-formed sequences (overlong forms,
// surrogates, values past U+10FFFF, truncated tails) yield U+FFFD and advance one byte.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) {
    const auto Lead = static_cast<unsigned char>(Text[Pos]);
    if (Lead < 0x80) {
        ++Pos;
        return Lead;
    }
    int Tail;
    char32_t Code, Min;
    if ((Lead & 0xE0) == 0xC0) {
        Tail = 1, Code = Lead & 0x1F, Min = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Tail = 2, Code = Lead & 0x0F, Min = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Tail = 3, Code = Lead & 0x07, Min = 0x10000;
    } else {
        ++Pos;
        return ReplacementChar;
    }
    // The tail bytes sit at Pos+1 to Pos+Tail, so the last of them must lie before Text.size().
    if (Pos + Tail >= Text.size()) {
        ++Pos;
        return ReplacementChar;
    }
    for (int I = 1; I <= Tail; ++I) {
        const auto Next = static_cast<unsigned char>(Text[Pos + I]);
        if ((Next & 0xC0) != 0x80) {
            ++Pos;
            return ReplacementChar;
        }
        Code = (Code << 6) | (Next & 0x3F);
    }
    // Example: C0 80 decodes to 0, below Min 0x80, so it is an overlong form and gives U+FFFD; the
    // 80 then gives a second U+FFFD as a lead byte.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
        ++Pos;
        return ReplacementChar;
    }
    Pos += Tail + 1;
    return Code;
}

void AppendUtf8(std::string& Out, char32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

char AsciiUpperChar(char C) {
    // Only ASCII letters change; with a signed char, bytes above 127 are negative and fall outside
    // both ranges.
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
}
char AsciiLowerChar(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string Out;
    Out.reserve(Text.size());
    // Reserving Text.size() units is enough: a code point never takes more UTF-16 units than it
    // has UTF-8 bytes.
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const char32_t Code = DecodeUtf8(Text, Pos);
        if (Code >= 0x10000) {
            // Example: U+1F600 minus 0x10000 is 0xF600; its high ten bits 0x3D and low ten bits
            // 0x200 give D83D DE00.
            Out += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
            Out += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<char16_t>(Code);
        }
    }
    return Out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string Out;
    // Each UTF-16 unit yields at most three bytes, and a surrogate pair yields four bytes from two
    // units.
    Out.reserve(Text.size() * 3);
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char32_t Code = Text[I];
        if (Code >= 0xD800 && Code <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
            Text[I + 1] <= 0xDFFF) {
            Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
            ++I;
        } else if (Code >= 0xD800 && Code <= 0xDFFF) {
            Code = ReplacementChar; // a lone surrogate
        }
        AppendUtf8(Out, Code);
    }
    return Out;
}

bool IsValidUtf8(std::string_view Text) {
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const std::size_t Before = Pos;
        // DecodeUtf8 also returns U+FFFD for a well-formed U+FFFD in the text; that case advances
        // three bytes over EF BF BD and is accepted.
        if (DecodeUtf8(Text, Pos) == ReplacementChar &&
            !(Pos - Before == 3 && Text.substr(Before, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

std::string AsciiUpper(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        C = AsciiUpperChar(C);
    return Out;
}

std::string AsciiLower(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        C = AsciiLowerChar(C);
    return Out;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (AsciiUpperChar(A[I]) != AsciiUpperChar(B[I])) return false;
    return true;
}

bool StartsWithText(std::string_view Text, std::string_view Prefix) {
    return SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

std::string_view Trimmed(std::string_view Text) {
    std::size_t Begin = 0, End = Text.size();
    // Every byte up to and including the blank counts as blank, control characters and NUL among
    // them; bytes of 0x80 and above are kept.
    while (Begin < End && static_cast<unsigned char>(Text[Begin]) <= ' ')
        ++Begin;
    while (End > Begin && static_cast<unsigned char>(Text[End - 1]) <= ' ')
        --End;
    return Text.substr(Begin, End - Begin);
}

std::string TrimBlanks(std::string_view Text) {
    return std::string(Trimmed(Text));
}

std::string IntToStr(long long Value) {
    // The digits by hand: the library's to_string is a larger routine for what is this loop
    // here (it costs the Windows program a few hundred bytes).
    char Digits[24];
    char* const End = Digits + sizeof Digits;
    char* At = End;
    // Negating in unsigned arithmetic also covers the most negative value, whose magnitude does
    // not fit a long long; 24 chars hold its 19 digits and the sign.
    unsigned long long Rest = Value < 0 ? 0 - static_cast<unsigned long long>(Value)
                                        : static_cast<unsigned long long>(Value);
    do {
        *--At = static_cast<char>('0' + Rest % 10);
        Rest /= 10;
    } while (Rest != 0);
    if (Value < 0) *--At = '-';
    return std::string(At, End);
}

bool ParseInt(std::string_view Text, std::int64_t& Value, int Base) {
    // from_chars takes a minus sign for a signed type; no number we read may carry one.
    if (Text.empty() || Text.front() == '-') return false;
    std::int64_t Read = 0;
    const char* End = Text.data() + Text.size();
    const auto [Stop, Error] = std::from_chars(Text.data(), End, Read, Base);
    // Out-of-range values, a leading "+" or blank, and any trailing character all fail, and Value
    // is then left unchanged.
    if (Error != std::errc() || Stop != End) return false;
    Value = Read;
    return true;
}
