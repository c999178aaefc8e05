#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/SetupIni.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "tools/CheckReport.h"
#include "tools/RowChecks.h"
#include "tools/SetupIniCheck.h"

namespace {

// The check of a Setup.ini of these bytes.
TIniCheck Read(std::string_view Bytes) {
    return ReadSetupIni(TSetupIni("Setup.ini", Bytes), KnownOSNames());
}

// What a finding must be: its kind, its line and a piece of its text.
struct TExpected {
    TSeverity Severity;
    int Line;
    const char* Text;
};

struct TLintCase {
    const char* Name;
    std::string File;
    std::vector<TExpected> Findings; // every finding about a line (line 0 is left out)
};

const char* const Fine = "[Config]\nTitle=T\nMsg=M\n";

std::string LongValue() {
    return std::string(2100, 'a');
}

const TLintCase LintCases[] = {
    {"Clean", std::string(Fine) + "[Windows 7]\nA=a.exe\n; a comment\n\n[windows]\nB=b.exe\n", {}},
    {"SectionWithoutBlank",
     std::string(Fine) + "[Windows7]\nA=a.exe\n",
     {{TSeverity::Error, 4, "did you mean [Windows 7]?"}}},
    {"SectionOfALaterWindows",
     std::string(Fine) + "[Windows 10]\nA=a.exe\n",
     {{TSeverity::Error, 4, "Windows 8 and later all read [Windows]"}}},
    {"SectionOfNoSystem",
     std::string(Fine) + "[Extras]\nA=a.exe\n",
     {{TSeverity::Error, 4, "[Extras] is no system's name"}}},
    {"SectionTwice",
     std::string(Fine) + "[Windows]\nA=a.exe\n[WINDOWS]\nB=b.exe\n",
     {{TSeverity::Error, 6, "reads only the first one, on line 4"}}},
    {"KeyTwice",
     std::string(Fine) + "[Windows]\nA=a.exe\nB=b.exe\na=c.exe\n",
     {{TSeverity::Error, 7, "the value of line 5 wins"}}},
    {"ValueOverTheLimit",
     std::string(Fine) + "[Windows]\nA=" + LongValue() + "\n",
     {{TSeverity::Error, 5, "2100 characters long; the reader keeps only the first 2047"}}},
    {"EmptyValue",
     std::string(Fine) + "[Windows]\nA=\nB=\"\"\n",
     {{TSeverity::Error, 5, "an empty source"}, {TSeverity::Error, 6, "an empty source"}}},
    {"QuoteLeftOpen",
     std::string(Fine) + "[Windows]\nA=\"a.exe\nB='b.exe\"\n",
     {{TSeverity::Error, 5, "a quote left open"}, {TSeverity::Error, 6, "a quote left open"}}},
    // A double-quoted source with switches is a row's own form; single quotes are not.
    {"Switches",
     std::string(Fine) +
         "[Windows]\nA=\"a.exe\" /S /D=\"C:\\x y\"\nB=\"b.exe\"/S\nC='c.exe' /S\nD=\"d.exe /S\n",
     {{TSeverity::Error, 6, "the switches begin right after the closing quote"},
      {TSeverity::Error, 7, "only double quotes set a source apart"},
      {TSeverity::Error, 8, "a quote left open"}}},
    {"LineWithoutEquals",
     std::string(Fine) + "[Windows]\nA a.exe\n",
     {{TSeverity::Error, 5, "no \"=\""}}},
    {"SectionLineWithoutBracket",
     std::string(Fine) + "[Windows]\n[Windows 7\nA=a.exe\n",
     {{TSeverity::Error, 5, "stay in [Windows]"}}},
    {"HashComment",
     std::string(Fine) + "[Windows]\n# a remark\n# key=value\n",
     {{TSeverity::Note, 5, "only \";\" for a comment"},
      {TSeverity::Error, 6, "makes a row: only \";\" starts a comment"}}},
    {"EntryBeforeAnySection",
     "Title=T\n[Config]\nMsg=M\n",
     {{TSeverity::Error, 1, "before any section"}}},
    {"UnknownConfigKey",
     "[Config]\nTitel=T\nMsg=\n",
     {{TSeverity::Note, 2, "\"Titel\" is not read"}, {TSeverity::Note, 3, "Msg is empty"}}},
    {"TheWindowsWordsAndTheAgent",
     "[Config]\nSite=星河\nlink=soft.example.cn\nHint=\nAgent=Fetcher/1.0\n",
     {{TSeverity::Note, 4, "Hint is empty: the installer's own stays"}}},
    // CR LF, a lone CR and a lone LF each end one line.
    {"LineEnds",
     "[Config]\r\nTitle=T\rMsg=M\n[Windows7]\r\n",
     {{TSeverity::Error, 4, "did you mean [Windows 7]?"}}},
};

class LintTest : public ::testing::TestWithParam<TLintCase> {};

TEST_P(LintTest, FindsWhatTheLinesHold) {
    const TLintCase& C = GetParam();
    const TIniCheck Check = Read(C.File);
    std::vector<TFinding> OnLines;
    for (const TFinding& F : Check.Findings)
        if (F.Line != 0) OnLines.push_back(F);
    ASSERT_EQ(OnLines.size(), C.Findings.size());
    for (std::size_t I = 0; I < OnLines.size(); ++I) {
        SCOPED_TRACE(OnLines[I].Text);
        EXPECT_EQ(OnLines[I].Severity, C.Findings[I].Severity);
        EXPECT_EQ(OnLines[I].Line, C.Findings[I].Line);
        EXPECT_NE(OnLines[I].Text.find(C.Findings[I].Text), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LintTest, ::testing::ValuesIn(LintCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// What "setupcheck --pin > Setup.ini" leaves when it fails: an empty file is an error, not a
// file that passes.
TEST(SetupIniCheck, AnEmptyFileIsAnError) {
    const TIniCheck Empty = Read("");
    EXPECT_GE(ErrorCount(Empty), 1);
    EXPECT_NE(TextReport({"/p/Setup.ini", "pack/Setup.ini", "/p", &Empty})
                  .find("pack/Setup.ini: error: the file is empty"),
              std::string::npos);
    EXPECT_EQ(ErrorCount(Read(std::string(Fine) + "[Windows]\nA=a.exe\n")), 0);
}

// The [Config] words that the window shows are read, and the report tells them.
TEST(SetupIniCheck, TheConfigWordsAreRead) {
    const TIniCheck Check = Read(
        "[Config]\nTitle=T\nSite=星河\nLink=soft.example.cn\nHint=请勾选\nAgent=Fetcher/1.0\n");
    EXPECT_EQ(Check.Config.Site, "星河");
    EXPECT_EQ(Check.Config.Link, "soft.example.cn");
    EXPECT_EQ(Check.Config.Hint, "请勾选");
    EXPECT_EQ(Check.Config.Agent, "Fetcher/1.0");
    const std::string Text = TextReport({"Setup.ini", "Setup.ini", ".", &Check});
    EXPECT_NE(
        Text.find(
            "  Site:  星河\n  Link:  soft.example.cn\n  Hint:  请勾选\n  Agent: Fetcher/1.0\n"),
        std::string::npos)
        << Text;
    EXPECT_NE(
        JsonReport({"Setup.ini", "Setup.ini", ".", &Check}).find("\"agent\": \"Fetcher/1.0\""),
        std::string::npos);
}

TEST(SetupIniCheck, RowsAreTheInstallersWithTheirLines) {
    const TIniCheck Check =
        Read("[Windows]\nB=b.exe\nA=HTTP://x/a.exe\nb=c.exe\n[Linux]\nL=\"l.sh\"\n");
    ASSERT_EQ(Check.Rows.size(), 4u);
    // A repeated key is a row of its own that takes the first one's value.
    EXPECT_EQ(Check.Rows[2].Name, "b");
    EXPECT_EQ(Check.Rows[2].Line, 4);
    EXPECT_EQ(Check.Rows[2].ValueLine, 2);
    EXPECT_EQ(Check.Rows[2].Source, "b.exe");
    EXPECT_TRUE(Check.Rows[1].Remote);
    EXPECT_EQ(Check.Rows[3].Source, "l.sh");
    EXPECT_FALSE(Check.Rows[3].WindowsRow);
    EXPECT_TRUE(Check.Rows[0].WindowsRow);
}

// A row's switches are its own; the source is what the checks look at.
TEST(SetupIniCheck, ARowsSwitchesStandApartFromItsSource) {
    const TIniCheck Check =
        Read("[Windows]\nA=\"https://x/a.exe\" /Q\nB=\"b.exe\" /S /D=\"C:\\x\"\n");
    ASSERT_EQ(Check.Rows.size(), 2u);
    EXPECT_EQ(Check.Rows[0].Source, "https://x/a.exe");
    EXPECT_EQ(Check.Rows[0].Switches, "/Q");
    EXPECT_TRUE(Check.Rows[0].Remote);
    EXPECT_EQ(Check.Rows[1].Source, "b.exe");
    EXPECT_EQ(Check.Rows[1].Switches, "/S /D=\"C:\\x\"");
}

// Windows 2000, XP, Server 2003 and Vista have no TLS 1.2, which the program needs for
// https: an error there; Server 2008 has it with an update: a note. Both suggest http:// with
// a pin. Other sections, and http:// rows, are not spoken of.
TEST(SetupIniCheck, HttpsRowsOfSystemsWithoutTls12) {
    struct TCase {
        const char* Section;
        const char* Source;
        int Errors, Notes;
    };
    const TCase Cases[] = {
        {"Windows 2000", "https://x/a.exe", 1, 0},
        {"Windows XP", "HTTPS://x/a.exe", 1, 0},
        {"windows server 2003", "https://x/a.exe", 1, 0},
        {"Windows Server 2003 R2", "https://x/a.exe", 1, 0},
        {"Windows Vista", "https://x/a.exe", 1, 0},
        {"Windows Server 2008", "https://x/a.exe", 0, 1},
        {"Windows 7", "https://x/a.exe", 0, 0},
        {"Windows", "https://x/a.exe", 0, 0},
        {"Windows XP", "http://x/a.exe", 0, 0},
        // One https:// mirror is enough to fail there.
        {"Windows XP", "http://x/a.exe | https://y/a.exe", 1, 0},
    };
    for (const TCase& C : Cases) {
        TIniCheck Check;
        TCheckRow Row;
        Row.Section = C.Section;
        Row.Source = std::string(C.Source) + "#sha256=" + std::string(64, 'a');
        Row.Sources = SplitRowSources(Row.Source);
        Row.Remote = true;
        EXPECT_TRUE(RemoteRowNeedsProbe(Row, Check));
        int Errors = 0, Notes = 0;
        for (const TFinding& F : Check.Findings) {
            if (F.Text.find("TLS 1.2") == std::string::npos) continue;
            EXPECT_NE(F.Text.find("http:// with a #sha256= pin"), std::string::npos) << F.Text;
            (F.Severity == TSeverity::Error ? Errors : Notes)++;
        }
        EXPECT_EQ(Errors, C.Errors) << C.Section << " " << C.Source;
        EXPECT_EQ(Notes, C.Notes) << C.Section << " " << C.Source;
    }
}

// A row with mirrors that the installer would fail before any request is not asked about.
TEST(SetupIniCheck, MirrorRowsThatCannotBeUsedAreErrorsWithoutAProbe) {
    const std::string A(64, 'a'), B(64, 'b');
    struct TCase {
        std::string Source, Status, Says;
    };
    const TCase Cases[] = {
        {"http://x/a.exe#sha256=" + A + " | http://y/a.exe#sha256=" + B, "bad pin", "different"},
        {"http://x/a.exe | http://y/a.exe#sha256=12", "bad pin", "not 64 hex digits"},
        {"http://x/a.exe | a.exe", "bad source", "mixed"},
        {"http://x/a.exe |  | http://y/a.exe", "bad source", "empty address"},
    };
    for (const TCase& C : Cases) {
        TIniCheck Check = Read("[Windows]\nA=" + C.Source + "\n");
        ASSERT_EQ(Check.Rows.size(), 1u);
        TCheckRow& Row = Check.Rows[0];
        EXPECT_TRUE(Row.Remote) << C.Source;
        EXPECT_FALSE(RemoteRowNeedsProbe(Row, Check)) << C.Source;
        EXPECT_EQ(Row.Status, C.Status) << C.Source;
        EXPECT_TRUE(Row.Failed) << C.Source;
        ASSERT_FALSE(Check.Findings.empty()) << C.Source;
        EXPECT_NE(Check.Findings.back().Text.find(C.Says), std::string::npos)
            << Check.Findings.back().Text;
    }
    // One pin on any address pins the row; the same pin twice is one pin.
    for (const std::string& Source :
         {"http://x/a.exe | http://y/a.exe#sha256=" + A,
          "http://x/a.exe#sha256=" + A + " | http://y/a.exe#SHA256=" + std::string(64, 'A')}) {
        TIniCheck Check = Read("[Windows]\nA=" + Source + "\n");
        ASSERT_TRUE(RemoteRowNeedsProbe(Check.Rows[0], Check)) << Source;
        EXPECT_EQ(Check.Rows[0].Facts.at(0), (std::pair<std::string, std::string>{"pin", A}));
    }
}

// Every address of a row asked: the row shows the first that serves the file, and each other
// one that would not serve parts of it (failed, another size, no ranges) is named.
TEST(SetupIniCheck, EachMirrorIsWeighedAgainstTheFirstThatServes) {
    const auto Answer = [](int Status, std::int64_t Size, int RangeStatus) {
        TRemoteAnswer A;
        A.Answered = Status != 0;
        A.Info.Status = Status;
        A.Info.FileSize = Size;
        A.Info.DocName = "dx.exe";
        A.Info.ETag = "\"e\"";
        A.RangeStatus = RangeStatus;
        if (!A.Answered) {
            A.Kind = TFailureKind::CannotConnect;
            A.ProbeError = "cannot connect to down.example";
        }
        return A;
    };
    const TRemoteAnswer Down = Answer(0, 0, 0), Good = Answer(200, 1000, 206),
                        Other = Answer(200, 999, 206), NoRanges = Answer(200, 1000, 200),
                        Missing = Answer(404, 0, 0);
    TIniCheck Check = Read("[Windows]\nDX=http://down/dx.exe | http://a/dx.exe | "
                           "http://b/dx.exe | http://c/dx.exe | http://d/dx.exe\n");
    TCheckRow& Row = Check.Rows[0];
    CheckRemoteRow(Row, {&Down, &Good, &Other, &NoRanges, &Missing}, Check);
    EXPECT_EQ(Row.Status, "200");
    EXPECT_EQ(Row.Size, 1000);
    EXPECT_EQ(Row.Serving, "http://a/dx.exe");
    EXPECT_FALSE(Row.Failed);
    std::vector<std::string> Errors, Notes;
    for (const TFinding& F : Check.Findings)
        (F.Severity == TSeverity::Error ? Errors : Notes).push_back(F.Text);
    const auto Says = [](const std::vector<std::string>& Texts, const std::string& Part) {
        for (const std::string& T : Texts)
            if (T.find(Part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(Says(Errors, "address 1 of 5 (http://down/dx.exe) failed: cannot connect"));
    EXPECT_TRUE(Says(Errors, "address 3 of 5 (http://b/dx.exe) serves 999 bytes, address 2 "
                             "serves 1000"));
    EXPECT_TRUE(Says(Notes, "address 4 of 5 (http://c/dx.exe) serves no ranges"));
    EXPECT_TRUE(Says(Errors, "address 5 of 5 (http://d/dx.exe) failed: the server answered 404"));
    EXPECT_FALSE(Says(Errors, "address 2 of 5")) << "the serving address is no mirror's fault";
    EXPECT_EQ(Errors.size(), 3u);

    // None serves: the row fails with the first address's cause.
    TIniCheck None = Read("[Windows]\nDX=http://down/dx.exe | http://d/dx.exe\n");
    CheckRemoteRow(None.Rows[0], {&Down, &Missing}, None);
    EXPECT_TRUE(None.Rows[0].Failed);
    EXPECT_EQ(None.Rows[0].Status, "no connection");
    EXPECT_EQ(None.Rows[0].Serving, "");
}

// The name comes from the server's Content-Disposition or the address, and a Windows row's
// file saved without ".exe" or ".msi" is spoken of.
TEST(SetupIniCheck, TheSavedNameSaysWhereItCameFrom) {
    struct TCase {
        std::string Section, DocName;
        bool FromDisposition, Noted;
    };
    const TCase Cases[] = {
        {"Windows", "setup.EXE", true, false},    {"Windows", "pkg.Msi", false, false},
        {"Windows", "download.php", false, true}, {"Windows", "dx.exe.zip", true, true},
        {"Linux", "install.run", false, false},
    };
    for (const TCase& C : Cases) {
        TIniCheck Check = Read("[" + C.Section + "]\nA=http://x/get?id=1\n");
        TRemoteAnswer A;
        A.Answered = true;
        A.Info.Status = 200;
        A.Info.DocName = C.DocName;
        A.Info.NameFromDisposition = C.FromDisposition;
        A.Info.ETag = "\"e\"";
        A.RangeStatus = 206;
        CheckRemoteRow(Check.Rows[0], {&A}, Check);
        bool Noted = false;
        for (const TFinding& F : Check.Findings)
            Noted = Noted || F.Text.find("ends neither in .exe nor in .msi") != std::string::npos;
        EXPECT_EQ(Noted, C.Noted) << C.DocName;
        const auto& Facts = Check.Rows[0].Facts;
        const auto From = std::find_if(Facts.begin(), Facts.end(),
                                       [](const auto& F) { return F.first == "name from"; });
        ASSERT_NE(From, Facts.end());
        EXPECT_EQ(From->second, C.FromDisposition ? "the server's Content-Disposition"
                                                  : "the address's last segment");
    }
}

TEST(SetupIniCheck, SystemsWithoutRowsAreOneNote) {
    const TIniCheck Check = Read("[Config]\n[Windows]\nA=a.exe\n[Windows XP]\n");
    int Notes = 0;
    for (const TFinding& F : Check.Findings)
        if (F.Line == 0 && F.Text.find("no row for") != std::string::npos) {
            ++Notes;
            EXPECT_NE(F.Text.find("Windows XP"), std::string::npos); // a section without rows
            EXPECT_NE(F.Text.find("Windows 7"), std::string::npos);
            EXPECT_EQ(F.Text.find("Windows,"), std::string::npos);
        }
    EXPECT_EQ(Notes, 1);
}

TEST(SetupIniCheck, TellsTheEncoding) {
    EXPECT_EQ(EncodingName(Read("\xEF\xBB\xBF[Windows]\n").Encoding), "UTF-8 with BOM");
    EXPECT_EQ(Read(std::string("\xFF\xFE[\0", 4)).Encoding, TIniEncoding::Utf16LE);
    // "组件" in GBK.
    const TIniCheck Ansi = Read("[Config]\nTitle=\xD7\xE9\xBC\xFE\n");
    EXPECT_EQ(Ansi.Encoding, TIniEncoding::Ansi);
    EXPECT_EQ(Ansi.Config.Title, "组件");
}

// What a server or a file says reaches the terminal without its control characters (an
// escape sequence could rewrite the screen) and the JSON as well-formed UTF-8.
TEST(CheckReport, OutsideTextCannotDriveTheTerminal) {
    TIniCheck Check = Read("[Config]\nTitle=T\x1b]0;owned\x07\n[Windows]\nA=http://x/a\n");
    ASSERT_EQ(Check.Rows.size(), 1u);
    Check.Rows[0].Facts.push_back({"ETag", "\"\x1b[2J\xc2\x9b"
                                           "1m\""});
    Check.Rows[0].Note = "bad \xff byte";
    const TCheckedFile File{"Setup.ini", "Setup.ini", ".", &Check};
    const std::string Text = TextReport(File);
    for (char C : Text)
        EXPECT_TRUE(C == '\n' || static_cast<unsigned char>(C) >= 0x20) << Text;
    EXPECT_EQ(Text.find("\xc2\x9b"), std::string::npos); // the one-byte escape of C1 controls
    EXPECT_NE(Text.find("ETag: \"?[2J?1m\""), std::string::npos) << Text;
    const std::string Json = JsonReport(File);
    EXPECT_TRUE(IsValidUtf8(Json));
    EXPECT_NE(Json.find("\\u001b[2J"), std::string::npos) << Json;
}

} // namespace
