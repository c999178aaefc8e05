// A file of its own as its Windows twin is (for the size of Setup.exe, README "Size tactics").
// Linux has no ANSI code page; text that is not UTF-8 is read as GB18030 (see AnsiText.cpp).

#include "platform/Text.h"

std::string AnsiCodePageName() {
    return "GB18030";
}
