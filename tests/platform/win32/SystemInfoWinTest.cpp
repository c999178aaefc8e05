/*
 * Checks the Windows system queries under Wine. It writes a per-program Windows version to the
 * registry, starts a separate probe program with its output piped back, and compares the name it
 * prints. It also checks the first of the user's interface languages against the locale the test
 * runs in. ProbeOSName does the whole round trip itself: it creates the key, starts the probe,
 * reads until the pipe ends, waits, and deletes the key, so no setting is carried into the next
 * call.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/SystemInfo.h"
#include "platform/win32/WinText.h"

namespace {

// Finding the wine_get_version export in ntdll is taken as the sign of a Wine run, which the
// per-program version test needs.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring ProgramFolder() {
    wchar_t Path[MAX_PATH];
    const DWORD Len = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Folder(Path, Len);
    // Keeps the path up to and including the last slash, so a path C:\t\a.exe gives C:\t\; with no
    // separator, npos + 1 wraps to 0 and the folder is empty.
    return Folder.substr(0, Folder.find_last_of(L"\\/") + 1);
}

// Runs osname_probe.exe with Wine's Windows version for that program set to Version and
// returns what it printed.
std::string ProbeOSName(const wchar_t* Version) {
    const std::wstring Key = L"Software\\Wine\\AppDefaults\\osname_probe.exe";
    HKEY Handle;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &Handle, nullptr) != ERROR_SUCCESS)
        return "(no registry)";
    // The size counts the terminating null: "win7" is 5 wide characters, 10 bytes.
    RegSetValueExW(Handle, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(Version),
                   static_cast<DWORD>((wcslen(Version) + 1) * sizeof(wchar_t)));
    RegCloseKey(Handle);

    SECURITY_ATTRIBUTES Inherit = {sizeof Inherit, nullptr, TRUE};
    HANDLE Read, Write;
    // The pipe is created inheritable for the child, then the read end is made not inheritable, so
    // only the write end passes to the probe.
    CreatePipe(&Read, &Write, &Inherit, 0);
    SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW Startup = {};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdOutput = Write;
    std::wstring Program = ProgramFolder() + L"osname_probe.exe";
    std::wstring CommandLine = L"\"" + Program + L"\"";
    PROCESS_INFORMATION Process = {};
    std::string Output;
    if (CreateProcessW(Program.c_str(), &CommandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &Startup, &Process)) {
        // The parent's write end is closed at once: while any write handle stays open, ReadFile
        // never sees the pipe end and the loop would block.
        CloseHandle(Write);
        char Buffer[256];
        DWORD Got;
        while (ReadFile(Read, Buffer, sizeof Buffer, &Got, nullptr) && Got > 0)
            Output.append(Buffer, Got);
        // Waiting only after the pipe is drained keeps the probe from stalling on a full pipe
        // while the parent waits.
        WaitForSingleObject(Process.hProcess, INFINITE);
        CloseHandle(Process.hProcess);
        CloseHandle(Process.hThread);
    } else {
        CloseHandle(Write);
        Output = "(not started)";
    }
    CloseHandle(Read);
    // Runs whether or not the probe started, so the version setting never outlives this call.
    RegDeleteKeyW(HKEY_CURRENT_USER, Key.c_str());
    return Output;
}

// Wine keeps a Windows version per program in its registry. Its own table swaps two
// entries: "win2008r2" is 6.1 workstation and "win7" 6.1 server.
TEST(SystemInfoWine, OSNameOfTheRunningSystem) {
    if (!UnderWine()) GTEST_SKIP() << "needs Wine's per-program version setting";
    EXPECT_EQ(ProbeOSName(L"winxp64"), "Windows XP"); // 5.2, workstation, AMD64
    EXPECT_EQ(ProbeOSName(L"win2003"), "Windows Server 2003");
    EXPECT_EQ(ProbeOSName(L"win2008r2"), "Windows 7");
    EXPECT_EQ(ProbeOSName(L"win7"), "Windows Server 2008 R2");
    EXPECT_EQ(ProbeOSName(L"win10"), "Windows");
}

// ctest runs this program in a Chinese locale.
TEST(SystemInfoWine, UILanguagesOfTheUser) {
    // ASSERT ends the test on an empty list, so front() is never called on it.
    ASSERT_FALSE(UILanguages().empty());
    EXPECT_EQ(UILanguages().front(), "ZH-CN");
}

} // namespace
