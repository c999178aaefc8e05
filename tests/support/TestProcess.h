#pragma once
// What the tests and their helper programs need of processes beyond the program's own
// platform layer. Paths are UTF-8.

#include <string>

// The full path of the running program.
std::string SelfPath();
// Starts Program with no arguments and does not wait for it; false when nothing started.
bool StartDetached(const std::string& Program);
