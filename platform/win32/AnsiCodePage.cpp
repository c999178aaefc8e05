// For the size of Setup.exe (README, "Size tactics"): the ANSI code page's name, apart.
//
// Only the tools ask for it. In a file it shared, its call would put GetACP among the
// installer's imports even though link-time optimisation drops the function.

#include <windows.h>

#include "platform/Text.h"

std::string AnsiCodePageName() {
    return "code page " + IntToStr(GetACP());
}
