#include "platform/Process.h"

#include <windows.h>

#include "platform/win32/WinText.h"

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

bool RunProcessAndWait(const std::string& Program, const std::string& CommandLine) {
    STARTUPINFOW Startup;
    GetStartupInfoW(&Startup);
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring Line = Widen(CommandLine);
    PROCESS_INFORMATION Info = {};
    if (!CreateProcessW(Widen(Program).c_str(), &Line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &Startup, &Info))
        return false;
    WaitForSingleObject(Info.hProcess, INFINITE);
    CloseHandle(Info.hThread);
    CloseHandle(Info.hProcess);
    return true;
}
