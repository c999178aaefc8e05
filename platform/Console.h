#pragma once
// What a command-line program needs of its platform.

#include <functional>
#include <string>
#include <vector>

// The program's arguments as UTF-8, whatever the system's code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
bool StderrIsTerminal();

enum class TStdStream { Out, Err };
bool IsTerminal(TStdStream Stream);
// UTF-8 text: to a Windows console as its characters, whatever the console's code page;
// anywhere else (a file, a pipe, any Linux stream) as the bytes themselves.
void WriteText(TStdStream Stream, const std::string& Text);
// Bytes as they are, never translated (no CR added before a LF), whatever the stream.
void WriteBytes(TStdStream Stream, const std::string& Bytes);
// Runs Handler from the message loop when the user interrupts the program (Ctrl-C, Ctrl-Break,
// closing the console, SIGINT or SIGTERM). Later interrupts run it again.
void OnInterrupt(std::function<void()> Handler);
// Ends the program as the last interrupt would have ended it had nothing caught it, for a
// program that first stopped its work in good order: a shell that runs it in a loop then
// stops the loop too, as it does for a program that Ctrl-C killed. POSIX: the signal again,
// with its default action; Windows: exit code 130, the shells' 128 + SIGINT.
[[noreturn]] void EndAsInterrupted();
