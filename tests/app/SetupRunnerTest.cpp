#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "app/HelperInstaller.h"
#include "app/RowValue.h"
#include "app/SetupRunner.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/TestProcess.h"

namespace fs = std::filesystem;

namespace {

TEST(SetupCommandTest, PackagesGoToMsiexecWithTheirPathQuoted) {
    const std::string Sys = "C:\\Windows\\system32\\";
    const std::string Msiexec = Sys + "msiexec.exe";
    struct TCase {
        std::string File, Program, Parameters, CommandLine;
    };
    const TCase Cases[] = {
        {"C:\\Soft\\SETUP.MSI", Msiexec, "/i \"C:\\Soft\\SETUP.MSI\"",
         "\"" + Msiexec + "\" /i \"C:\\Soft\\SETUP.MSI\""},
        {"C:\\Soft\\pkg.Msi", Msiexec, "/i \"C:\\Soft\\pkg.Msi\"",
         "\"" + Msiexec + "\" /i \"C:\\Soft\\pkg.Msi\""},
        {"C:\\Soft Dir\\pkg.msi", Msiexec, "/i \"C:\\Soft Dir\\pkg.msi\"",
         "\"" + Msiexec + "\" /i \"C:\\Soft Dir\\pkg.msi\""},
        // Started directly; the command line ends in a blank.
        {"C:\\A\\setup.exe", "C:\\A\\setup.exe", "", "\"C:\\A\\setup.exe\" "},
        {"C:\\Soft\\pkg.msi.exe", "C:\\Soft\\pkg.msi.exe", "", "\"C:\\Soft\\pkg.msi.exe\" "},
        {"C:\\x.msi\\setup", "C:\\x.msi\\setup", "", "\"C:\\x.msi\\setup\" "},
        {"/srv/x.msi/setup", "/srv/x.msi/setup", "", "\"/srv/x.msi/setup\" "},
        {"C:\\d\\pkg.msi:data", "C:\\d\\pkg.msi:data", "", "\"C:\\d\\pkg.msi:data\" "},
        // Only a to z fold: a dotted capital I (U+0130) is no "i".
        {"C:\\pkg.MS\xC4\xB0", "C:\\pkg.MS\xC4\xB0", "", "\"C:\\pkg.MS\xC4\xB0\" "},
        {"", "", "", "\"\" "},
    };
    for (const TCase& C : Cases) {
        const TSetupCommand Got = SetupCommandFor(C.File, "", Sys);
        EXPECT_EQ(Got.FileName, C.File);
        EXPECT_EQ(Got.Program, C.Program) << C.File;
        EXPECT_EQ(Got.Parameters, C.Parameters) << C.File;
        EXPECT_EQ(Got.CommandLine, C.CommandLine) << C.File;
    }
    // No system directory: no Windows Installer, not one from the current folder.
    EXPECT_EQ(SetupCommandFor("/home/u/pkg.msi", "", "").Program, "");
}

// Each line of a [Windows] section that works today, and a few that do not, as the reader
// and the runner take them: the command line a step starts. The switches form ("source"
// and text after the closing quote) is new; every other value means what it always meant.
TEST(SetupCommandTest, RowValuesGiveTheCommandLinesTheyAlwaysGave) {
    const std::string Sys = "C:\\Windows\\system32\\";
    const std::string Msiexec = "\"" + Sys + "msiexec.exe\" /i ";
    struct TCase {
        std::string Line, Source, Switches, CommandLine;
    };
    const TCase Cases[] = {
        // The forms of today.
        {"a=C:\\A\\setup.exe", "C:\\A\\setup.exe", "", "\"C:\\A\\setup.exe\" "},
        {"a = \"C:\\Soft Dir\\setup.exe\" ", "C:\\Soft Dir\\setup.exe", "",
         "\"C:\\Soft Dir\\setup.exe\" "},
        {"a='C:\\A\\setup.exe'", "C:\\A\\setup.exe", "", "\"C:\\A\\setup.exe\" "},
        {"a=\"C:\\A\\pkg.msi\"", "C:\\A\\pkg.msi", "", Msiexec + "\"C:\\A\\pkg.msi\""},
        {"a=runtimes\\VC_redist.x86.exe", "runtimes\\VC_redist.x86.exe", "",
         "\"runtimes\\VC_redist.x86.exe\" "},
        {"a=\"\"", "", "", "\"\" "},
        // A quote left open, or of the other kind, stays part of the source.
        {"a=\"C:\\A\\setup.exe", "\"C:\\A\\setup.exe", "", "\"\"C:\\A\\setup.exe\" "},
        {"a='C:\\A\\setup.exe' /S", "'C:\\A\\setup.exe' /S", "", "\"'C:\\A\\setup.exe' /S\" "},
        {"a=C:\\A\\setup.exe /S", "C:\\A\\setup.exe /S", "", "\"C:\\A\\setup.exe /S\" "},
        // With switches.
        {"a=\"runtimes\\VC_redist.x86.exe\" /install /quiet /norestart",
         "runtimes\\VC_redist.x86.exe", "/install /quiet /norestart",
         "\"runtimes\\VC_redist.x86.exe\" /install /quiet /norestart"},
        {"a=\"C:\\A\\pkg.msi\"  /qn  ", "C:\\A\\pkg.msi", "/qn",
         Msiexec + "\"C:\\A\\pkg.msi\" /qn"},
        // Quoted switches: the reader's pair of quotes around the whole value is not taken.
        {"a=\"C:\\A\\setup.exe\" /D=\"C:\\Program Files\\X\"", "C:\\A\\setup.exe",
         "/D=\"C:\\Program Files\\X\"", "\"C:\\A\\setup.exe\" /D=\"C:\\Program Files\\X\""},
        {"a=\"setup.exe\"/S", "setup.exe", "/S", "\"setup.exe\" /S"},
        {"a=\"https://example.com/dx.exe#sha256=ab\" /Q", "https://example.com/dx.exe#sha256=ab",
         "/Q", "\"https://example.com/dx.exe#sha256=ab\" /Q"},
    };
    for (const TCase& C : Cases) {
        const TIniFile Ini = TIniFile::FromBytes("[Windows]\n" + C.Line + "\n");
        const TRowValue Value = ReadRowValue(Ini, "Windows", "a");
        EXPECT_EQ(Value.Source, C.Source) << C.Line;
        EXPECT_EQ(Value.Switches, C.Switches) << C.Line;
        EXPECT_EQ(SetupCommandFor(Value.Source, Value.Switches, Sys).CommandLine, C.CommandLine)
            << C.Line;
    }
    EXPECT_TRUE(ParseRowValue("\"setup.exe\"/S").SwitchesTouchQuote);
    EXPECT_FALSE(ParseRowValue("\"setup.exe\" /S").SwitchesTouchQuote);
}

// A source read from a Setup.ini line, split into its addresses; Fault: a word of the fault's
// text, empty when the row is sound.
TEST(RowSourcesTest, OnlyAddressesAreSplitAndOnlyAtABarStandingAlone) {
    using TList = std::vector<std::string>;
    struct TCase {
        std::string Line;
        TList Addresses;
        bool Remote;
        std::string Fault;
    };
    const std::string A = "http://a.example/x.exe", B = "https://b.example/x.exe#sha256=ab";
    const TCase Cases[] = {
        {"a=" + A, {A}, true, ""},
        {"a=" + A + " | " + B + " | HTTP://c.example/x.exe",
         {A, B, "HTTP://c.example/x.exe"},
         true,
         ""},
        {"a=\"" + A + "  |\t" + B + "\" /q", {A, B}, true, ""},
        // A bar inside an address (a query) is no separator.
        {"a=http://a.example/get?f=x|y | " + B, {"http://a.example/get?f=x|y", B}, true, ""},
        // A local source is never split: on Linux a name may hold a bar.
        {"a=setup | old.exe", {"setup | old.exe"}, false, ""},
        {"a=" + A + " | setup.exe", {A, "setup.exe"}, true, "mixed"},
        {"a=setup.exe | " + A, {"setup.exe", A}, true, "mixed"},
        {"a=" + A + " |  | " + B, {A, "", B}, true, "empty"},
        {"a=" + A + " |", {A, ""}, true, "empty"},
        {"a=| " + A, {"", A}, true, "empty"},
    };
    for (const TCase& C : Cases) {
        const TIniFile Ini = TIniFile::FromBytes("[Windows]\n" + C.Line + "\n");
        const TRowSources Sources = SplitRowSources(ReadRowValue(Ini, "Windows", "a").Source);
        EXPECT_EQ(Sources.Addresses, C.Addresses) << C.Line;
        EXPECT_EQ(Sources.Remote, C.Remote) << C.Line;
        if (C.Fault.empty())
            EXPECT_EQ(Sources.Fault, "") << C.Line;
        else
            EXPECT_NE(Sources.Fault.find(C.Fault), std::string::npos)
                << C.Line << ": " << Sources.Fault;
    }
}

TEST(SetupCommandTest, SystemDirIsEmptyOrAnExistingFolderWithDelimiter) {
    const std::string Dir = GetSystemDir();
    if (!Dir.empty()) {
        EXPECT_TRUE(IsPathDelimiter(Dir.back())) << Dir;
        EXPECT_TRUE(DirectoryExists(Dir)) << Dir;
    }
}

class SetupRunnerTest : public TTempFolderTest {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        Log = PathOf("日志.txt");
    }

    // A copy of the helper installer named Name that carries out Script.
    std::string Installer(const std::string& Name, const std::string& Script) {
        return HelperInstaller(NativeOf(Name + SETUP_EXE_SUFFIX), Script);
    }
    std::string LogLine(const std::string& Text) { return HelperLogLine(Log, Text); }
    std::string ReadLog() { return Read("日志.txt"); }
    // Runs one step for File as the walk makes it.
    TSetupResult Run(const std::string& File, const std::string& Switches = "") {
        return RunSetup(SetupCommandFor(File, Switches, GetSystemDir()));
    }
    // Runs one step; the seconds it took.
    double TimedRunSetup(const std::string& File, bool& Started) {
        const auto Start = std::chrono::steady_clock::now();
        Started = Run(File).Started;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    }

    std::string Log;
};

TEST_F(SetupRunnerTest, TwoStepsRunStrictlyOneAfterTheOther) {
    const std::string A = Installer("第一", LogLine("start a") + "sleep 300\n" + LogLine("end a"));
    const std::string B =
        Installer("second", LogLine("start b") + "sleep 100\n" + LogLine("end b"));
    EXPECT_TRUE(Run(A).Started);
    EXPECT_EQ(ReadLog(), "start a\nend a\n"); // over when RunSetup returns
    EXPECT_TRUE(Run(B).Started);
    EXPECT_EQ(ReadLog(), "start a\nend a\nstart b\nend b\n");
}

// A row's switches reach its installer as the arguments after its path, quotes grouping.
TEST_F(SetupRunnerTest, TheSwitchesReachTheInstaller) {
    std::ostringstream Script;
    Script << "args " << std::quoted(Log) << "\nexit 7\n";
    const std::string File = Installer("开关", Script.str());
    const TSetupResult Result = Run(File, "/install  /quiet /D=\"C:\\Program Files\\X\" -x");
    EXPECT_TRUE(Result.Started);
    EXPECT_EQ(Result.ExitCode, 7u);
    EXPECT_EQ(ReadLog(), "[/install][/quiet][/D=C:\\Program Files\\X][-x]\n");
    // Without switches the installer gets none.
    EXPECT_EQ(Run(File).ExitCode, 7u);
    EXPECT_EQ(ReadLog(), "[/install][/quiet][/D=C:\\Program Files\\X][-x]\n\n");
}

// "At once" here is far below what starting and waiting for any process takes; a step that
// waited for something would take seconds.
TEST_F(SetupRunnerTest, StepsWithNothingToRunEndAtOnce) {
    Write("文本" SETUP_EXE_SUFFIX, "this is no program\n");
    fs::permissions(NativeOf("文本" SETUP_EXE_SUFFIX), fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(NativeOf("文件夹" SETUP_EXE_SUFFIX));
    const std::string Files[] = {
        PathOf("缺少" SETUP_EXE_SUFFIX),   // missing
        "",                                // empty path
        PathOf("文件夹" SETUP_EXE_SUFFIX), // a folder
        PathOf("文本" SETUP_EXE_SUFFIX),   // no program
    };
    for (const std::string& File : Files) {
        bool Started = true;
        EXPECT_LT(TimedRunSetup(File, Started), 1.0) << File;
        EXPECT_FALSE(Started) << File;
    }
}

TEST_F(SetupRunnerTest, AnInstallerThatStartsAnotherAndExitsEndsTheStepWhenItExits) {
    const std::string Child = Installer("child", "sleep 2500\n" + LogLine("child done"));
    std::ostringstream Parent;
    Parent << "spawn " << std::quoted(Child) << '\n' << LogLine("parent done");
    Run(Installer("parent", Parent.str()));
    EXPECT_EQ(ReadLog(), "parent done\n");
    // Let the second process finish: no process of this test outlives it.
    for (int I = 0; I < 200 && ReadLog() != "parent done\nchild done\n"; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadLog(), "parent done\nchild done\n");
}

TEST_F(SetupRunnerTest, TheLoopKeepsTurningAndACloseRequestDoesNotCutTheWaitShort) {
    int Ticks = 0;
    TTimer Timer;
    Timer.SetInterval(10);
    Timer.SetOnTimer([&](TTimer*) { ++Ticks; });
    bool CloseRequested = false;
    TTimer Close; // the user closes the window while the installer runs
    Close.SetInterval(100);
    Close.SetOnTimer([&](TTimer* Sender) {
        Sender->SetEnabled(false);
        CloseRequested = true;
        Application().Terminate();
    });
    Run(Installer("慢", "sleep 800\n" + LogLine("end")));
    EXPECT_TRUE(CloseRequested);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(ReadLog(), "end\n");
    EXPECT_GE(Ticks, 5); // the 800 ms wait holds about sixteen 50 ms polls
}

} // namespace
