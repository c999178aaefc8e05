#pragma once
// What a command-line program needs of its platform.

#include <functional>
#include <string>
#include <vector>

// The program's arguments as UTF-8, whatever the system's code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
bool StderrIsTerminal();
// Runs Handler from the message loop when the user interrupts the program (Ctrl-C, Ctrl-Break,
// closing the console, SIGINT or SIGTERM). Later interrupts run it again.
void OnInterrupt(std::function<void()> Handler);
