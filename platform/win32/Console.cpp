#include "platform/Console.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/Application.h"
#include "platform/win32/WinText.h"

std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> Args;
    int Count = 0;
    if (LPWSTR* List = CommandLineToArgvW(GetCommandLineW(), &Count)) {
        for (int I = 0; I < Count; ++I)
            Args.push_back(Narrow(List[I]));
        LocalFree(List);
    }
    return Args;
}

bool StderrIsTerminal() {
    DWORD Mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &Mode) != 0;
}

namespace {

std::function<void()>& InterruptHandler() {
    static std::function<void()> Handler;
    return Handler;
}

// Runs on a thread of the system's: the work is handed to the loop.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT)
        return FALSE;
    Application().Post([] {
        if (auto Handler = InterruptHandler()) Handler();
    });
    if (Event == CTRL_CLOSE_EVENT)
        Sleep(5000); // the system ends the process when this returns; give the loop time
    return TRUE;
}

} // namespace

void OnInterrupt(std::function<void()> Handler) {
    const bool First = !InterruptHandler();
    InterruptHandler() = std::move(Handler);
    if (First) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
