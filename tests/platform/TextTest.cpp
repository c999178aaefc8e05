#include <gtest/gtest.h>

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

} // namespace
