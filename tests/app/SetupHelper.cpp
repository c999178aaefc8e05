// A stand-in installer for the runner's tests. It takes its orders from
// "<its own path>.script", one per line:
//   args FILE        append the arguments it was started with to FILE, each in brackets
//                    ("[/S][/D=C:\a b]"), on one line
//   log FILE TEXT    append TEXT and a line end to FILE
//   sleep MS         wait MS milliseconds
//   spawn PROGRAM    start PROGRAM and go on without waiting for it
//   await FILE       wait until FILE exists: a test lets the installer end when it has
//                    seen what it wanted to see while it ran, however slow the machine is.
//                    After 20 s it goes on, so that a test that never says so fails
//                    instead of hanging.
//   exit CODE        end here with CODE (decimal, or hex after "0x") as the exit code

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>

#include "U8Path.h"
#include "support/TestProcess.h"

namespace {

std::string ArgumentsText(int Argc, char** Argv) {
    std::string Text;
    for (int I = 1; I < Argc; ++I)
        Text += "[" + std::string(Argv[I]) + "]";
    return Text;
}

// False when the script ends here; ExitCode is then what the helper exits with.
bool Perform(const std::string& Line, const std::string& Arguments, unsigned long& ExitCode) {
    std::istringstream In(Line);
    std::string Verb;
    In >> Verb;
    if (Verb == "exit") {
        std::string Code;
        In >> Code;
        ExitCode = std::stoul(Code, nullptr, 0);
        return false;
    }
    if (Verb == "sleep") {
        int Ms = 0;
        In >> Ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    } else if (Verb == "log") {
        std::string File, Text;
        In >> std::quoted(File);
        std::getline(In >> std::ws, Text);
        std::ofstream(U8Path(File), std::ios::binary | std::ios::app) << Text << '\n';
    } else if (Verb == "args") {
        std::string File;
        In >> std::quoted(File);
        std::ofstream(U8Path(File), std::ios::binary | std::ios::app) << Arguments << '\n';
    } else if (Verb == "await") {
        std::string File;
        In >> std::quoted(File);
        const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(U8Path(File)) && std::chrono::steady_clock::now() < GiveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (Verb == "spawn") {
        std::string Program;
        In >> std::quoted(Program);
        StartDetached(Program);
    }
    return true;
}

} // namespace

int main(int Argc, char** Argv) {
    std::ifstream Script(U8Path(SelfPath() + ".script"), std::ios::binary);
    if (!Script) return 2;
    const std::string Arguments = ArgumentsText(Argc, Argv);
    unsigned long ExitCode = 0;
    for (std::string Line; std::getline(Script, Line);)
        if (!Perform(Line, Arguments, ExitCode)) break;
    // Windows passes all 32 bits on; elsewhere only the low 8 arrive.
    return static_cast<int>(ExitCode);
}
