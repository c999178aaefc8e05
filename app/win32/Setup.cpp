// The program's entry on Windows.

#include <windows.h>

#include <commctrl.h>

#include <shellapi.h>

#include "app/MainWindow.h"
#include "platform/win32/WinText.h"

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

// The arguments after the program's name, as UTF-8.
std::vector<std::string> ProgramSwitches() {
    std::vector<std::string> Args;
    int Count = 0;
    if (LPWSTR* List = CommandLineToArgvW(GetCommandLineW(), &Count)) {
        for (int I = 1; I < Count; ++I)
            Args.push_back(Narrow(List[I]));
        LocalFree(List);
    }
    return Args;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictDllSearch();
    INITCOMMONCONTROLSEX Controls = {sizeof Controls,
                                     ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&Controls);
    return RunSetupProgram(ProgramSwitches(),
                           "用法：Setup.exe [/passive | /quiet] [/norestart] [/log [文件]]\n\n"
                           "/passive\t无人值守：显示窗口，立即安装全部组件，不询问\n"
                           "/quiet\t同上，但不显示窗口\n"
                           "/norestart\t接受此开关；本程序从不重新启动计算机\n"
                           "/log 文件\t把安装的经过写入该文件（UTF-8）\n"
                           "/log\t写入 %TEMP%\\Setup.log\n"
                           "开关也可用 - 开头，不区分大小写。\n\n"
                           "退出码：0 完成，3010 需重新启动，1603 有组件失败，1602 未完成即关闭");
}
