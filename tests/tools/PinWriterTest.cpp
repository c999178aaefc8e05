/*
 * Tests WritePins, which sets #sha256= pins on chosen lines of a Setup.ini and records on each
 * edit why it could not. The main test runs one text through every encoding the reader knows and
 * expects only the pins to change. The other tests cover lines that refuse a pin and rows whose
 * mirrors share one pin.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tools/PinWriter.h"

namespace {

// HexA and HexB are two different lowercase 64-digit hashes, so each test can tell a new pin from
// an old one.
const std::string HexA(64, 'a');
const std::string HexB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string Utf16(const std::string& Utf8, bool BigEndian) {
    // The byte-order mark comes first, then each UTF-16 unit as two bytes: 'A' (0x0041) is 41 00
    // little-endian and 00 41 big-endian.
    std::string Bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t C : Utf8ToUtf16(Utf8)) {
        const char High = static_cast<char>(C >> 8), Low = static_cast<char>(C & 0xFF);
        Bytes += BigEndian ? High : Low;
        Bytes += BigEndian ? Low : High;
    }
    return Bytes;
}

// The same text in each encoding the reader knows. Its names are "组件" (GBK D7E9 BCFE) and
// "宋体" (CB CE CC E5), so that the ANSI file is GB18030 as a Chinese Windows writes it.
struct TEncoding {
    const char* Name;
    std::function<std::string(const std::string&)> Encode;
};

std::string ToGbk(std::string Text) {
    // Each pass replaces one occurrence, so every occurrence of both names is replaced; all other
    // text in these tests is ASCII and passes unchanged.
    for (const auto& [From, To] : {std::pair<std::string, std::string>{"组件", "\xD7\xE9\xBC\xFE"},
                                   {"宋体", "\xCB\xCE\xCC\xE5"}})
        for (std::size_t At; (At = Text.find(From)) != std::string::npos;)
            Text.replace(At, From.size(), To);
    return Text;
}

const TEncoding Encodings[] = {
    {"Utf8", [](const std::string& T) { return T; }},
    {"Utf8Bom", [](const std::string& T) { return "\xEF\xBB\xBF" + T; }},
    {"Utf16LE", [](const std::string& T) { return Utf16(T, false); }},
    {"Utf16BE", [](const std::string& T) { return Utf16(T, true); }},
    {"Gb18030", ToGbk},
};

// Parameterized by encoding; the instantiation below names each case by its TEncoding Name.
class PinWriterTest : public ::testing::TestWithParam<TEncoding> {};

// Every byte stays but the pins: the mark, blanks, quotes, comments and each kind of line end.
TEST_P(PinWriterTest, ChangesOnlyThePins) {
    const std::string Before = "; 组件 list\r\n"
                               "[Windows]  \r\n"
                               "组件 = \"http://h/a.exe\"  \r\n"
                               "宋体=http://h/b.exe#SHA256=" +
                               std::string(64, 'F') +
                               "\n"
                               "C=http://h/c.exe#sha256=" +
                               HexB +
                               "\r"
                               // Switches after the quoted source: the pin goes inside the quotes.
                               "E = \"http://h/e.exe\" /Q /D=\"C:\\x\"\r\n"
                               "F=\"http://h/f.exe#sha256=" +
                               std::string(64, 'F') +
                               "\"/S\n"
                               "D=http://h/d.exe\t";
    const std::string After = "; 组件 list\r\n"
                              "[Windows]  \r\n"
                              "组件 = \"http://h/a.exe#sha256=" +
                              HexA +
                              "\"  \r\n"
                              "宋体=http://h/b.exe#sha256=" +
                              HexB +
                              "\n"
                              "C=http://h/c.exe#sha256=" +
                              HexB +
                              "\r"
                              "E = \"http://h/e.exe#sha256=" +
                              HexB +
                              "\" /Q /D=\"C:\\x\"\r\n"
                              "F=\"http://h/f.exe#sha256=" +
                              HexA +
                              "\"/S\n"
                              "D=http://h/d.exe#sha256=" +
                              HexA + "\t";
    std::vector<TPinEdit> Edits = {
        {3, HexA, ""}, {4, HexB, ""}, {6, HexB, ""}, {7, HexA, ""}, {8, HexA, ""}};
    // Both texts go through the same encoder, so the comparison is byte for byte in that encoding.
    const std::string Out = WritePins(GetParam().Encode(Before), Edits);
    EXPECT_EQ(Out, GetParam().Encode(After));
    for (const TPinEdit& E : Edits)
        EXPECT_EQ(E.Problem, "") << "line " << E.Line;
}

INSTANTIATE_TEST_SUITE_P(Encodings, PinWriterTest, ::testing::ValuesIn(Encodings),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PinWriter, LeavesLinesThatCannotTakeAPin) {
    const std::string Before = "[Windows]\nA=http://h/a.exe#part2\n; B=http://h/b.exe\n"
                               "C=http://h/c.exe\n";
    std::vector<TPinEdit> Edits = {{2, HexA, ""}, {3, HexA, ""}, {9, HexA, ""}, {4, HexB, ""}};
    const std::string Out = WritePins(Before, Edits);
    EXPECT_EQ(Out, "[Windows]\nA=http://h/a.exe#part2\n; B=http://h/b.exe\n"
                   "C=http://h/c.exe#sha256=" +
                       HexB + "\n");
    EXPECT_NE(Edits[0].Problem.find("fragment of its own"), std::string::npos);
    EXPECT_NE(Edits[1].Problem, "");
    EXPECT_NE(Edits[2].Problem, "");
    EXPECT_EQ(Edits[3].Problem, "");
}

// A row with mirrors gets one pin: where it has one, else at the end of its last address.
TEST(PinWriter, ARowWithMirrorsHasOnePin) {
    const std::string Old = "#sha256=" + HexB;
    const std::string Before = "[Windows]\n"
                               "A=http://h/a.exe | http://m/a.exe\n"
                               "B=\"http://h/b.exe" +
                               Old +
                               " | http://m/b.exe\" /S\n"
                               "C=http://h/c.exe#sha256=" +
                               HexB + " | http://m/c.exe" + Old +
                               "\n"
                               "D=http://h/d.exe | http://m/d.exe#part2\n";
    // A gets its pin after its last address; B's pin on its first address is replaced in place; C
    // has pins on two addresses and D has a fragment, so both of those are left as they are.
    std::vector<TPinEdit> Edits = {{2, HexA, ""}, {3, HexA, ""}, {4, HexA, ""}, {5, HexA, ""}};
    const std::string Out = WritePins(Before, Edits);
    EXPECT_EQ(Out, "[Windows]\n"
                   "A=http://h/a.exe | http://m/a.exe#sha256=" +
                       HexA +
                       "\n"
                       "B=\"http://h/b.exe#sha256=" +
                       HexA +
                       " | http://m/b.exe\" /S\n"
                       "C=http://h/c.exe#sha256=" +
                       HexB + " | http://m/c.exe" + Old +
                       "\n"
                       "D=http://h/d.exe | http://m/d.exe#part2\n");
    EXPECT_EQ(Edits[0].Problem, "");
    EXPECT_EQ(Edits[1].Problem, "");
    EXPECT_NE(Edits[2].Problem.find("more than one address"), std::string::npos);
    EXPECT_NE(Edits[3].Problem.find("fragment of its own"), std::string::npos);
}

} // namespace
