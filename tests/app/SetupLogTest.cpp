#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "app/SetupIni.h"
#include "app/SetupLog.h"

namespace {

// The log's times and what it says of a Setup.ini's encoding.
TEST(SetupLogTest, SecondsAndEncodings) {
    EXPECT_EQ(SecondsText(0), "0.000 s");
    EXPECT_EQ(SecondsText(4012), "4.012 s");
    EXPECT_EQ(SecondsText(61005), "61.005 s");
    const struct {
        std::string_view Bytes;
        const char* Name;
    } Cases[] = {
        {std::string_view("\xFF\xFE[\0", 4), "UTF-16 LE with byte-order mark"},
        {std::string_view("\xFE\xFF\0[", 4), "UTF-16 BE with byte-order mark"},
        {"\xEF\xBB\xBF[Config]", "UTF-8 with byte-order mark"},
        {"[Windows]\n\xE7\xBB\x84=a.exe", "UTF-8"},
        {"[Windows]\n\xD7\xE9=a.exe", "the system's ANSI code page"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(IniEncodingName(TSetupIni("Setup.ini", C.Bytes).Encoding()), C.Name);
}

// A password in an address never reaches the log file; the rest of the address does.
TEST(SetupLogTest, AddressesLoseTheirCredentials) {
    const std::pair<const char*, const char*> Cases[] = {
        {"http://user:secret@host/a.exe", "http://host/a.exe"},
        {"https://u:p@w@host:8443/a.exe?x=1", "https://host:8443/a.exe?x=1"},
        {"http://host/a.exe?mail=a@b.c", "http://host/a.exe?mail=a@b.c"},
        {"http://u:p@host", "http://host"},
        {"http://host#frag@x", "http://host#frag@x"},
        {"dir\\a@b.exe", "dir\\a@b.exe"},
        {"", ""},
    };
    for (const auto& [Url, Logged] : Cases)
        EXPECT_EQ(AddressForLog(Url), Logged) << Url;
    EXPECT_EQ(RowLogTitle(1, "A", "http://u:p@h/a"), "row 2 \"A\" = http://h/a");
}

} // namespace
