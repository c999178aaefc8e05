// The runner's start of an installer on Windows, with the system's answers replaced where a
// test cannot bring them about: an installer that asks for elevation, a prompt declined.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TempFolder.h"
#include "app/HelperInstaller.h"
#include "app/SetupRunner.h"
#include "platform/win32/ProcessStart.h"
#include "platform/win32/WinText.h"

namespace {

// One step for File, as the walk makes it; whether its process was started.
bool RunSetupOf(const std::string& File, const std::string& Switches = "") {
    return RunSetup(SetupCommandFor(File, Switches, GetSystemDir())).Started;
}

// What the replaced calls saw and how they answer; the calls run on the runner's worker.
struct TStartLog {
    int CreateCalls = 0;
    DWORD CreateError = 0; // 0: the real CreateProcessW
    int ShellCalls = 0;
    DWORD ShellError = 0; // 0: the real ShellExecuteExW
    std::wstring Verb, File, Parameters;
    ULONG Mask = 0;
};
TStartLog Seen;

BOOL WINAPI FakeCreateProcess(LPCWSTR Program, LPWSTR Line, LPSECURITY_ATTRIBUTES Process,
                              LPSECURITY_ATTRIBUTES Thread, BOOL Inherit, DWORD Flags,
                              LPVOID Environment, LPCWSTR Folder, LPSTARTUPINFOW Startup,
                              LPPROCESS_INFORMATION Info) {
    ++Seen.CreateCalls;
    if (Seen.CreateError == 0)
        return CreateProcessW(Program, Line, Process, Thread, Inherit, Flags, Environment, Folder,
                              Startup, Info);
    SetLastError(Seen.CreateError);
    return FALSE;
}

BOOL WINAPI FakeShellExecuteEx(SHELLEXECUTEINFOW* Info) {
    ++Seen.ShellCalls;
    Seen.Verb = Info->lpVerb ? Info->lpVerb : L"";
    Seen.File = Info->lpFile ? Info->lpFile : L"";
    Seen.Parameters = Info->lpParameters ? Info->lpParameters : L"";
    Seen.Mask = Info->fMask;
    if (Seen.ShellError == 0) return ShellExecuteExW(Info);
    SetLastError(Seen.ShellError);
    return FALSE;
}

class SetupRunnerWinTest : public TTempFolderTest {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        Seen = TStartLog();
        ProcessStartCalls().CreateProcess = FakeCreateProcess;
        ProcessStartCalls().ShellExecuteEx = FakeShellExecuteEx;
        Log = PathOf("日志.txt");
    }
    void TearDown() override {
        ProcessStartCalls() = SystemProcessStartCalls();
        TTempFolderTest::TearDown();
    }
    // A copy of the helper that logs "start", waits 600 ms and logs "end".
    std::string SlowInstaller(const std::string& Name) {
        return HelperInstaller(NativeOf(Name + ".exe"), HelperLogLine(Log, "start") +
                                                            "sleep 600\n" +
                                                            HelperLogLine(Log, "end"));
    }
    std::string Log;
};

TEST_F(SetupRunnerWinTest, ElevationRequiredGoesThroughTheShellAndWaitsForThatProcess) {
    const std::string File = SlowInstaller("需要管理员");
    Seen.CreateError = ErrorElevationRequired;
    EXPECT_TRUE(RunSetupOf(File, "/S /D=C:\\a b"));
    EXPECT_EQ(Read("日志.txt"), "start\nend\n"); // the step lasted as long as the process
    EXPECT_EQ(Seen.CreateCalls, 1);
    ASSERT_EQ(Seen.ShellCalls, 1);
    EXPECT_EQ(Seen.Verb, L"open");
    EXPECT_EQ(Narrow(Seen.File), File);
    EXPECT_EQ(Seen.Parameters, L"/S /D=C:\\a b"); // the row's switches, as written
    EXPECT_TRUE(Seen.Mask & SEE_MASK_NOCLOSEPROCESS);
    EXPECT_TRUE(Seen.Mask & SEE_MASK_FLAG_NO_UI);
}

// A package keeps its parameters on the way through the shell.
TEST_F(SetupRunnerWinTest, ElevationForAPackagePassesItsParameters) {
    const std::string Package = PathOf("运行库 包.msi");
    Write("运行库 包.msi", "not a real package");
    Seen.CreateError = ErrorElevationRequired;
    Seen.ShellError = ERROR_CANCELLED; // nothing is really started
    EXPECT_FALSE(RunSetupOf(Package, "/qn REBOOT=ReallySuppress"));
    ASSERT_EQ(Seen.ShellCalls, 1);
    EXPECT_EQ(Narrow(Seen.File), GetSystemDir() + "msiexec.exe");
    EXPECT_EQ(Narrow(Seen.Parameters), "/i \"" + Package + "\" /qn REBOOT=ReallySuppress");
}

TEST_F(SetupRunnerWinTest, ADeclinedPromptOrAnotherErrorStartsNothing) {
    const struct {
        DWORD CreateError, ShellError;
        int ShellCalls;
    } Cases[] = {
        {ErrorElevationRequired, ERROR_CANCELLED, 1}, // the user said no to the prompt
        {ErrorElevationRequired, ERROR_ACCESS_DENIED, 1},
        {ERROR_ACCESS_DENIED, 0, 0}, // not about rights the prompt could give
        {ERROR_BAD_EXE_FORMAT, 0, 0},
    };
    const std::string File = SlowInstaller("拒绝");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.CreateError);
        Seen = TStartLog();
        Seen.CreateError = C.CreateError;
        Seen.ShellError = C.ShellError;
        EXPECT_FALSE(RunSetupOf(File));
        EXPECT_EQ(Seen.CreateCalls, 1);
        EXPECT_EQ(Seen.ShellCalls, C.ShellCalls);
    }
    EXPECT_EQ(Read("日志.txt"), "");
}

TEST(ProcessStart, ParametersAreWhatFollowsTheProgram) {
    const struct {
        const wchar_t *Line, *Parameters;
    } Cases[] = {
        {L"\"C:\\a b\\setup.exe\" ", L""},
        {L"\"C:\\a b\\setup.exe\" /S /v", L"/S /v"},
        {L"\"C:\\msiexec.exe\" /i \"C:\\x y.msi\"", L"/i \"C:\\x y.msi\""},
        {L"plain.exe  -q", L"-q"},
        {L"plain.exe", L""},
        {L"\"unclosed", L""},
        {L"", L""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ParametersOf(C.Line), C.Parameters) << Narrow(C.Line);
}

// A real program whose manifest asks for administrator rights: started as the system
// allows (Wine runs it at once; Windows after the prompt).
TEST(SetupRunnerAdmin, AnInstallerThatAsksForAdministratorRightsRuns) {
    TScratchFolder Folder("runner-admin");
    const std::string Log = U8(Folder.Path() / "log.txt");
    const auto Admin =
        std::filesystem::u8path(ExtractFilePath(SelfPath()) + "setup_helper_admin.exe");
    ASSERT_TRUE(std::filesystem::exists(Admin));
    const auto Copy = Folder.Path() / "admin-setup.exe";
    std::filesystem::copy_file(Admin, Copy);
    WriteHelperScript(Copy, HelperLogLine(Log, "admin ran"));
    EXPECT_TRUE(RunSetupOf(U8(Copy)));
    std::ifstream In(std::filesystem::u8path(Log));
    std::string Line;
    std::getline(In, Line);
    EXPECT_EQ(Line, "admin ran");
}

} // namespace
