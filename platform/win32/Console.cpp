/*
 * Gives the program its arguments and its standard output and error on Windows, and turns console
 * control events into work run on the application's loop. Text goes to a console as wide
 * characters through WriteConsoleW, and to a pipe or file as the bytes unchanged. OnInterrupt
 * registers the console handler only when no handler is held yet; later calls just replace the
 * handler, which the posted work reads when it runs.
 */
#include "platform/Console.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "platform/Application.h"
#include "platform/win32/WinText.h"

// The argc and argv given are ignored: the arguments come from the wide command line, split by the
// system's rules and narrowed one by one; if the split fails the list is empty.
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

HANDLE StdHandle(TStdStream Stream) {
    return GetStdHandle(Stream == TStdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

} // namespace

bool IsTerminal(TStdStream Stream) {
    DWORD Mode;
    return GetConsoleMode(StdHandle(Stream), &Mode) != 0;
}

void WriteText(TStdStream Stream, const std::string& Text) {
    if (!IsTerminal(Stream)) return WriteBytes(Stream, Text);
    const std::wstring Wide = Widen(Text);
    DWORD Written = 0;
    WriteConsoleW(StdHandle(Stream), Wide.data(), static_cast<DWORD>(Wide.size()), &Written,
                  nullptr);
}

void WriteBytes(TStdStream Stream, const std::string& Bytes) {
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        DWORD Written = 0;
        // Each WriteFile gets at most 1 << 20 bytes; a short write moves Done on by what was
        // written and the loop sends the rest, while a failed or zero-byte write ends it silently.
        const DWORD Chunk = static_cast<DWORD>(std::min<std::size_t>(Bytes.size() - Done, 1 << 20));
        if (!WriteFile(StdHandle(Stream), Bytes.data() + Done, Chunk, &Written, nullptr) ||
            Written == 0)
            return;
        Done += Written;
    }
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

void EndAsInterrupted() {
    // Every C stream is flushed first, so text written before the interrupt is not lost when the
    // process ends at once.
    std::fflush(nullptr);
    ExitProcess(130);
}
