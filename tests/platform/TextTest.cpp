#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/Text.h"

namespace {

TEST(Text, Utf8AndUtf16RoundTrip) {
    const std::string Samples[] = {"",
                                   "Setup.ini",
                                   "澄岚下载一键安装器",
                                   "名称\t进度",
                                   "emoji \xF0\x9F\x98\x80 end",
                                   "\xC3\xA9t\xC3\xA9"};
    for (const std::string& S : Samples) {
        EXPECT_TRUE(IsValidUtf8(S)) << S;
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(S)), S) << S;
    }
    EXPECT_EQ(Utf8ToUtf16("安装"), u"安装");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
}

TEST(Text, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        std::string Input;
        std::u16string Expected;
    } Cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                                     // a byte that never starts a sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xE6\xBE", u"\uFFFD\uFFFD"},                     // truncated tail
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
    };
    for (const Case& C : Cases) {
        EXPECT_FALSE(IsValidUtf8(C.Input));
        EXPECT_EQ(Utf8ToUtf16(C.Input), C.Expected);
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, AsciiCaseAndBlanks) {
    EXPECT_TRUE(SameTextAscii("Config", "CONFIG"));
    EXPECT_FALSE(SameTextAscii("Config", "Configs"));
    EXPECT_EQ(AsciiUpper("zh-cn 中文"), "ZH-CN 中文");
    EXPECT_EQ(AsciiLower("Content-Length"), "content-length");
    EXPECT_EQ(TrimBlanks("  a b \t\r\n"), "a b");
    EXPECT_EQ(TrimBlanks(" \t "), "");
}

// Every number read from a server, a state file or a command line goes through ParseInt:
// anything around the digits, a sign or a value past 64 bits must be refused, not cut.
TEST(Text, ParseIntTakesDigitsAndNothingElse) {
    struct TCase {
        const char* Text;
        int Base;
        bool Ok;
        std::int64_t Value;
    };
    const TCase Cases[] = {
        {"0", 10, true, 0},
        {"007", 10, true, 7},
        {"9223372036854775807", 10, true, INT64_MAX},
        {"9223372036854775808", 10, false, 0},
        {"99999999999999999999999", 10, false, 0},
        {"1a", 16, true, 26},
        {"7FFFFFFFFFFFFFFF", 16, true, INT64_MAX},
        {"8000000000000000", 16, false, 0},
        {"", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"12x", 10, false, 0},
        {"1a", 10, false, 0},
        {"0x1a", 16, false, 0},
        {"\xd9\xa3", 10, false, 0}, // ARABIC-INDIC DIGIT THREE is not a digit here
    };
    for (const TCase& C : Cases) {
        std::int64_t Value = -42;
        EXPECT_EQ(ParseInt(C.Text, Value, C.Base), C.Ok) << '"' << C.Text << '"';
        EXPECT_EQ(Value, C.Ok ? C.Value : -42) << '"' << C.Text << "\": untouched on failure";
    }
    EXPECT_TRUE(IsDigit('0') && IsDigit('9') && !IsDigit('a') && !IsDigit('\xb2'));
    EXPECT_TRUE(IsHexDigit('f') && IsHexDigit('F') && !IsHexDigit('g') && !IsHexDigit('x'));
}

// The one integer formatter of the program: every digit, the sign, and both ends of the range
// (the most negative value has no positive twin).
TEST(Text, IntToStrWritesEveryDigitAndTheSign) {
    const struct {
        long long Value;
        const char* Text;
    } Cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {-100, "-100"},
        {1234567890123, "1234567890123"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(IntToStr(C.Value), C.Text) << C.Value;
}

} // namespace
