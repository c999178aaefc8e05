// The ANSI code page's name, in a file of its own: the installer links none of it.

#include <windows.h>

#include "platform/Text.h"

std::string AnsiCodePageName() {
    return "code page " + IntToStr(GetACP());
}
