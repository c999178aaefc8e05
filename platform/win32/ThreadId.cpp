// In a file of its own (for the size of Setup.exe, README "Size tactics"): only asserts and
// tests ask which thread runs, and the linker takes a system function an object names before
// link-time optimisation drops the code that calls it.

#include "platform/Thread.h"

#include <windows.h>

std::uint64_t CurrentThreadId() {
    return GetCurrentThreadId();
}
