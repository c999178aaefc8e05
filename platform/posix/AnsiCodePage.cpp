// Linux has no ANSI code page; text that is not UTF-8 is read as GB18030 (see AnsiText.cpp).

#include "platform/Text.h"

std::string AnsiCodePageName() {
    return "GB18030";
}
