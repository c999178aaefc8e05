// What the tools need of folders beyond the installer: a file of its own, so that the
// installer, which links none of it, imports none of the system's functions for it.

#include <windows.h>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/win32/WinText.h"

bool SetCurrentDir(const std::string& Path) {
    return SetCurrentDirectoryW(Widen(Path).c_str()) != 0;
}

std::string MakeTempFolder() {
    wchar_t Buffer[MAX_PATH + 1];
    const DWORD Len = GetTempPathW(MAX_PATH + 1, Buffer);
    if (Len == 0 || Len > MAX_PATH) return std::string();
    const std::string Base = IncludeTrailingPathDelimiter(Narrow(Buffer)) + "setup.";
    // The process number and a count make a name no other run of ours uses now; a folder
    // left by an earlier run of the same number is passed over.
    const unsigned long long Id = GetCurrentProcessId();
    for (unsigned Try = 0; Try < 100; ++Try) {
        const std::string Path = Base + IntToStr(static_cast<long long>(Id * 100 + Try));
        if (CreateDirectoryW(Widen(Path).c_str(), nullptr)) return Path;
    }
    return std::string();
}

bool RemoveEmptyFolder(const std::string& Path) {
    return RemoveDirectoryW(Widen(Path).c_str()) != 0;
}
