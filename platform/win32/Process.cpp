#include "platform/Process.h"

#include <string>

#include <objbase.h>

#include "platform/win32/ProcessStart.h"
#include "platform/win32/WinText.h"

// Filled in at run time: the addresses of imported functions in a static's initializer were
// left as zeros by the compiler.
TProcessStartCalls SystemProcessStartCalls() {
    TProcessStartCalls Calls;
    Calls.CreateProcess = CreateProcessW;
    Calls.ShellExecuteEx = ShellExecuteExW;
    return Calls;
}

namespace {
// Filled in at start, before any thread of ours: a plain global needs no guard.
TProcessStartCalls Calls = SystemProcessStartCalls();
} // namespace

TProcessStartCalls& ProcessStartCalls() {
    return Calls;
}

std::string SystemDirectory() {
    // The first call asks for the length, terminating null included.
    const UINT Needed = GetSystemDirectoryW(nullptr, 0);
    if (Needed == 0) return std::string();
    std::wstring Buffer(Needed, L'\0');
    const UINT Len = GetSystemDirectoryW(&Buffer[0], Needed);
    if (Len == 0 || Len >= Needed) return std::string();
    Buffer.resize(Len);
    return Narrow(Buffer);
}

std::wstring ParametersOf(const std::wstring& CommandLine) {
    std::size_t End = 0;
    if (!CommandLine.empty() && CommandLine[0] == L'"') {
        End = CommandLine.find(L'"', 1);
        End = End == std::wstring::npos ? CommandLine.size() : End + 1;
    } else {
        End = CommandLine.find_first_of(L" \t");
        if (End == std::wstring::npos) End = CommandLine.size();
    }
    const std::size_t Rest = CommandLine.find_first_not_of(L" \t", End);
    return Rest == std::wstring::npos ? std::wstring() : CommandLine.substr(Rest);
}

namespace {

void WaitAndClose(HANDLE Process, std::uint32_t* ExitCode) {
    WaitForSingleObject(Process, INFINITE);
    DWORD Code = 0;
    if (ExitCode)
        *ExitCode =
            GetExitCodeProcess(Process, &Code) ? static_cast<std::uint32_t>(Code) : ExitCodeUnknown;
    CloseHandle(Process);
}

// An installer whose manifest asks for administrator rights cannot be created by a program
// that runs as its invoker; the shell can start it, after the consent prompt. A declined
// prompt starts nothing. No box of the shell's own is shown on failure.
bool ShellStartAndWait(const std::wstring& Program, const std::wstring& CommandLine,
                       const STARTUPINFOW& Startup, std::uint32_t* ExitCode) {
    // The shell may hand the start to extensions that want COM on the calling thread.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring Parameters = ParametersOf(CommandLine);
    SHELLEXECUTEINFOW Info = {};
    Info.cbSize = sizeof Info;
    Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    Info.lpVerb = L"open";
    Info.lpFile = Program.c_str();
    Info.lpParameters = Parameters.empty() ? nullptr : Parameters.c_str();
    Info.nShow = (Startup.dwFlags & STARTF_USESHOWWINDOW) ? Startup.wShowWindow : SW_SHOWNORMAL;
    const bool Started = ProcessStartCalls().ShellExecuteEx(&Info) && Info.hProcess;
    if (Started) WaitAndClose(Info.hProcess, ExitCode);
    if (SUCCEEDED(Com)) CoUninitialize();
    return Started;
}

} // namespace

bool RunProcessAndWait(const std::string& Program, const std::string& CommandLine,
                       std::uint32_t* ExitCode) {
    STARTUPINFOW Startup;
    GetStartupInfoW(&Startup);
    const std::wstring WideProgram = Widen(Program), WideLine = Widen(CommandLine);
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring Line = WideLine;
    PROCESS_INFORMATION Info = {};
    if (!ProcessStartCalls().CreateProcess(WideProgram.c_str(), &Line[0], nullptr, nullptr, FALSE,
                                           0, nullptr, nullptr, &Startup, &Info)) {
        if (GetLastError() != ErrorElevationRequired) return false;
        return ShellStartAndWait(WideProgram, WideLine, Startup, ExitCode);
    }
    CloseHandle(Info.hThread);
    WaitAndClose(Info.hProcess, ExitCode);
    return true;
}
