// The program's entry on Windows.

#include <windows.h>

#include <commctrl.h>

#include "app/MainWindow.h"
#include "platform/Console.h"

namespace {

// The program is started from download folders, where anyone may have placed a DLL named
// like a system one. Later loads come from the system directory only, where the system
// offers that; the folder of the program and the current directory are never searched.
void RestrictDllSearch() {
    const HMODULE Kernel = GetModuleHandleW(L"kernel32.dll");
    using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    using TSetDllDirectoryW = BOOL(WINAPI*)(LPCWSTR);
    if (auto SetDefault = reinterpret_cast<TSetDefaultDllDirectories>(
            reinterpret_cast<void (*)()>(GetProcAddress(Kernel, "SetDefaultDllDirectories"))))
        SetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (auto SetDirectory = reinterpret_cast<TSetDllDirectoryW>(
            reinterpret_cast<void (*)()>(GetProcAddress(Kernel, "SetDllDirectoryW"))))
        SetDirectory(L"");
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictDllSearch();
    INITCOMMONCONTROLSEX Controls = {sizeof Controls,
                                     ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&Controls);
    std::vector<std::string> Args = ProgramArguments(0, nullptr);
    if (!Args.empty()) Args.erase(Args.begin()); // the program's own name
    return RunSetupProgram(Args, "用法：Setup.exe [/log [文件]]\n\n"
                                 "/log 文件\t把安装的经过写入该文件（UTF-8）\n"
                                 "/log\t写入 %TEMP%\\Setup.log\n"
                                 "-log 与 /log 相同。");
}
