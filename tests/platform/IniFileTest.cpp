/*
 * Tests how TIniFile turns raw file bytes into sections and keys and answers lookups. Most cases
 * build the file in memory and hand it to FromBytes; one writes a real file. The cases cover how
 * the text encoding is picked (UTF-8 with or without a BOM, UTF-16 with a BOM in either byte
 * order, and the ANSI code page for bytes that are not UTF-8), the parsing rules, the 2047-unit
 * value limit, large files, and how ReadSection and ReadSections keep file order and repeats.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Text.h"

namespace {

// Writes the FF FE byte-order mark, then each UTF-16 unit low byte first. For example, "A" (unit
// 0x0041) becomes the bytes 41 00.
std::string Utf16LeWithBom(const std::string& Utf8) {
    std::string Bytes = "\xFF\xFE";
    for (char16_t C : Utf8ToUtf16(Utf8)) {
        Bytes += static_cast<char>(C & 0xFF);
        Bytes += static_cast<char>(C >> 8);
    }
    return Bytes;
}

// File holds raw bytes in a std::string, so the NUL bytes of the UTF-16 cases survive. Name
// becomes the test's name through the lambda of INSTANTIATE_TEST_SUITE_P, so each Name must be
// unique and made only of letters, digits and underscores.
struct TReadCase {
    const char* Name;
    std::string File;
    const char* Section;
    const char* Key;
    std::string Expected;
};

class IniReadTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, ReadsTheValue) {
    const TReadCase& C = GetParam();
    const TIniFile Ini = TIniFile::FromBytes(C.File);
    // "(default)" tells a missing key apart from an empty value: EmptyValue expects "" and
    // MissingKeyGivesDefault expects "(default)".
    EXPECT_EQ(Ini.ReadString(C.Section, C.Key, "(default)"), C.Expected);
}

// "组件" in GBK is D7 E9 BC FE; "宋体" is CB CE CC E5.
const TReadCase ReadCases[] = {
    {"Plain", "[Config]\nTitle=Demo\n", "Config", "Title", "Demo"},
    {"SectionCaseIgnored", "[windows 7]\nA=x\n", "Windows 7", "A", "x"},
    {"KeyCaseIgnored", "[S]\nTitle=x\n", "s", "TITLE", "x"},
    {"BlanksAroundKeyAndValue", "[S]\n  Key  =  some value \t\n", "S", "Key", "some value"},
    {"BlanksAroundSectionName", "  [ S ]  \nK=v\n", "S", "K", "v"},
    {"TextAfterFirstEquals", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"DoubleQuotesRemoved", "[S]\nK=\" padded \"\n", "S", "K", " padded "},
    {"SingleQuotesRemoved", "[S]\nK='x'\n", "S", "K", "x"},
    {"OnlyOnePairRemoved", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
    {"UnmatchedQuotesKept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
    {"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
    {"RepeatedKeyGivesFirstValue", "[S]\nK=1\nK=2\n", "S", "K", "1"},
    {"FirstOfTwoSectionsCounts", "[S]\nK=1\n[s]\nK=2\n", "S", "K", "1"},
    {"EmptyValue", "[S]\nK=\n", "S", "K", ""},
    {"MissingKeyGivesDefault", "[S]\nK=1\n", "S", "Other", "(default)"},
    {"MissingSectionGivesDefault", "[S]\nK=1\n", "T", "K", "(default)"},
    {"KeyBeforeAnySectionIgnored", "K=0\n[S]\nX=1\n", "S", "K", "(default)"},
    {"CommentLineIgnored", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
    {"CrLfLines", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
    {"NoFinalNewline", "[S]\nK=v", "S", "K", "v"},
    {"Utf8WithBom", "\xEF\xBB\xBF[S]\n组件=宋体\n", "S", "组件", "宋体"},
    {"Utf8WithoutBom", "[S]\n组件=宋体\n", "S", "组件", "宋体"},
    {"Utf16LeWithBom", Utf16LeWithBom("[Windows 7]\r\n组件=宋体\r\n"), "windows 7", "组件", "宋体"},
    {"Utf16BeWithBom", std::string("\xFE\xFF\0[\0S\0]\0\n\0K\0=\x5B\x8B", 17), "S", "K", "宋"},
};

// Each instance is named after its case, so a failure reads as
// Rules/IniReadTest.ReadsTheValue/<Name>.
INSTANTIATE_TEST_SUITE_P(Rules, IniReadTest, ::testing::ValuesIn(ReadCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The Windows tests run with a Chinese ANSI code page (936), as the program's users have.
TEST(IniFile, BytesThatAreNotUtf8AreReadInTheAnsiCodePage) {
    // These bytes are not valid UTF-8, so the reader falls back to the ANSI code page. The
    // expected text holds only under code page 936.
    const TIniFile Ini = TIniFile::FromBytes("[S]\n\xD7\xE9\xBC\xFE=\xCB\xCE\xCC\xE5\n");
    EXPECT_EQ(Ini.ReadSection("S"), std::vector<std::string>{"组件"});
    EXPECT_EQ(Ini.ReadString("S", "组件", ""), "宋体");
}

TEST(AnsiText, UndecodableBytesBecomeReplacementCharacters) {
    // "\xFF" and the lone trailing "\xD7" cannot be decoded. The first four UTF-8 bytes are 'a'
    // (one byte) and 组 (three bytes).
    const std::string Text = AnsiToUtf8("a\xD7\xE9\xFF\xD7");
    EXPECT_EQ(Text.substr(0, 4), "a组");
    EXPECT_TRUE(IsValidUtf8(Text));
    // A longer result proves that replacement characters stand in for the undecodable bytes.
    EXPECT_GT(Text.size(), std::string("a组").size()); // nothing dropped silently
}

TEST(IniFile, SectionKeysInFileOrderWithRepeats) {
    // ReadSection takes keys only from lines with '=' in the matched section. It skips the line
    // without '=' and the ';' comment, ignores [Other], and lists B twice in file order.
    const TIniFile Ini = TIniFile::FromBytes("[Other]\nZ=0\n[S]\nB=1\nA=2\nno equals sign\n"
                                             ";A=comment\nC=3\nB=4\n");
    EXPECT_EQ(Ini.ReadSection("s"), (std::vector<std::string>{"B", "A", "C", "B"}));
    EXPECT_TRUE(Ini.ReadSection("Missing").empty());
}

TEST(IniFile, ValueIsCutTo2047Utf16Units) {
    // K is 3000 ASCII units, cut to 2047. W is 2046 units plus an emoji of two units, 2048 in all.
    // Cutting at 2047 would split the pair, so the whole emoji goes and 2046 remain. C is 2100
    // one-unit characters, cut to 2047.
    const TIniFile Ini = TIniFile::FromBytes("[S]\nK=" + std::string(3000, 'x') + "\n" +
                                             "W=" + std::string(2046, 'x') + "😀\n" + "C=" +
                                             [] {
                                                 std::string Chinese;
                                                 for (int I = 0; I < 2100; ++I)
                                                     Chinese += "组";
                                                 return Chinese;
                                             }() +
                                             "\n");
    EXPECT_EQ(Ini.ReadString("S", "K", ""), std::string(2047, 'x'));
    // The emoji takes two units; the first alone would be half a character.
    EXPECT_EQ(Ini.ReadString("S", "W", ""), std::string(2046, 'x'));
    // The limit counts UTF-16 units, not UTF-8 bytes: 2047 of these characters take 6141 UTF-8
    // bytes.
    EXPECT_EQ(Utf8ToUtf16(Ini.ReadString("S", "C", "")).size(), 2047u);
}

// Keys with multibyte names stay in order and can be looked up even at the end of a long section.
TEST(IniFile, SectionOfThousandsOfKeys) {
    std::string File = "[Windows]\n";
    for (int I = 0; I < 5000; ++I)
        File += "组件" + std::to_string(I) + "=setup" + std::to_string(I) + ".exe\n";
    const TIniFile Ini = TIniFile::FromBytes(File);
    const std::vector<std::string> Keys = Ini.ReadSection("Windows");
    ASSERT_EQ(Keys.size(), 5000u);
    EXPECT_EQ(Keys[4999], "组件4999");
    EXPECT_EQ(Ini.ReadString("Windows", Keys[4999], ""), "setup4999.exe");
}

// Every key of a big section and every one of many sections is found by its lookup, with
// the rules of a small file: case ignored, the first of equal names wins.
TEST(IniFile, LookupsInManyKeysAndSectionsKeepTheRules) {
    // The file holds [Big] with 20000 keys, then case-changed repeats of Key5 and Key19999, then
    // 3000 one-key sections. Last come a repeat of [s7] and a second [BIG] section.
    std::string File = "[Big]\n";
    for (int I = 0; I < 20000; ++I)
        File += "Key" + std::to_string(I) + "=v" + std::to_string(I) + "\n";
    File += "KEY5=later\nkey19999=later\n";
    for (int I = 0; I < 3000; ++I)
        File += "[S" + std::to_string(I) + "]\nK=" + std::to_string(I) + "\n";
    File += "[s7]\nK=later\n[BIG]\nKey0=later\nOnlyHere=x\n";
    const TIniFile Ini = TIniFile::FromBytes(File);

    const std::vector<std::string> Keys = Ini.ReadSection("big");
    // 20000 keys plus the two repeats gives 20002. OnlyHere is absent because only the first [BIG]
    // section is read. KEY5 keeps its file position at index 20000.
    ASSERT_EQ(Keys.size(), 20002u);
    EXPECT_EQ(Keys[20000], "KEY5");
    for (int I = 0; I < 20000; ++I)
        ASSERT_EQ(Ini.ReadString("BIG", "kEy" + std::to_string(I), ""), "v" + std::to_string(I))
            << I;
    for (int I = 0; I < 3000; ++I)
        ASSERT_EQ(Ini.ReadString("s" + std::to_string(I), "k", ""), std::to_string(I)) << I;
    EXPECT_EQ(Ini.ReadString("Big", "Key20000", "none"), "none");
    EXPECT_EQ(Ini.ReadString("Big", "OnlyHere", "none"), "none"); // in the second [BIG]
    EXPECT_EQ(Ini.ReadString("S3000", "K", "none"), "none");
    // 1 Big + 3000 S sections + the repeated s7 + the repeated BIG gives 3003, so ReadSections
    // lists repeated section names as well.
    EXPECT_EQ(Ini.ReadSections().size(), 3003u);
    EXPECT_TRUE(Ini.SectionExists("s2999"));
    EXPECT_FALSE(Ini.SectionExists("S"));
}

TEST(IniFile, ReadsAFileAndTreatsAMissingOneAsEmpty) {
    // The folder name is non-ASCII, so the path must survive the conversion from UTF-16 to the
    // UTF-8 that TIniFile takes.
    const auto Dir = std::filesystem::temp_directory_path() / "inifile-test-组件";
    std::filesystem::create_directories(Dir);
    const auto Path = Dir / "Setup.ini";
    // Binary mode keeps the CRLF bytes exactly as written.
    std::ofstream(Path, std::ios::binary) << Utf16LeWithBom("[Config]\r\nTitle=标题\r\n");
    const std::string Utf8Path = Utf16ToUtf8(Path.u16string());
    EXPECT_EQ(TIniFile(Utf8Path).ReadString("Config", "Title", ""), "标题");
    EXPECT_EQ(TIniFile(Utf8Path + ".missing").ReadString("Config", "Title", "none"), "none");
    // A directory path reads like a missing file: no sections.
    EXPECT_FALSE(TIniFile(Utf16ToUtf8(Dir.u16string())).SectionExists("Config"));
    std::filesystem::remove_all(Dir);
}

} // namespace
