/*
 * Finds the running program's path and starts programs detached on Windows.
 */
#include "support/TestProcess.h"

#include <windows.h>

#include "platform/win32/WinText.h"

std::string SelfPath() {
    wchar_t Buffer[MAX_PATH * 4];
    const DWORD Len = GetModuleFileNameW(nullptr, Buffer, MAX_PATH * 4);
    // A length equal to the buffer size means the path was cut off, and that is treated like a
    // failure.
    return (Len == 0 || Len >= MAX_PATH * 4) ? std::string() : Narrow(std::wstring(Buffer, Len));
}

bool StartDetached(const std::string& Program) {
    STARTUPINFOW Startup = {};
    Startup.cb = sizeof Startup;
    // The path is quoted so that one with spaces stays a single argument; CreateProcessW may write
    // into the command line, so it gets a modifiable buffer.
    std::wstring Line = L"\"" + Widen(Program) + L"\"";
    PROCESS_INFORMATION Info = {};
    if (!CreateProcessW(Widen(Program).c_str(), &Line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &Startup, &Info))
        return false;
    CloseHandle(Info.hThread);
    CloseHandle(Info.hProcess);
    return true;
}
