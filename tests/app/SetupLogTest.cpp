#include <gtest/gtest.h>

#include "app/SetupLog.h"

namespace {

// The log's times and what it says of a Setup.ini's encoding.
TEST(SetupLogTest, SecondsAndEncodings) {
    EXPECT_EQ(SecondsText(0), "0.000 s");
    EXPECT_EQ(SecondsText(4012), "4.012 s");
    EXPECT_EQ(SecondsText(61005), "61.005 s");
    EXPECT_EQ(IniEncodingName("\xFF\xFE[\0"), "UTF-16 LE with byte-order mark");
    EXPECT_EQ(IniEncodingName("\xFE\xFF\0["), "UTF-16 BE with byte-order mark");
    EXPECT_EQ(IniEncodingName("\xEF\xBB\xBF[Config]"), "UTF-8 with byte-order mark");
    EXPECT_EQ(IniEncodingName("[Windows]\n\xE7\xBB\x84=a.exe"), "UTF-8");
    EXPECT_EQ(IniEncodingName("[Windows]\n\xD7\xE9=a.exe"), "the system's ANSI code page");
}

} // namespace
