// Prints the running system's version name, for the test that sets Wine's version per program.

#include <cstdio>

#include "platform/SystemInfo.h"

int main() {
    std::fputs(OSName().c_str(), stdout);
    return 0;
}
