/*
 * Checks and lower-cases hex digests through <cctype>; each char is passed as unsigned char,
 * because negative values other than EOF are not valid arguments.
 */
#include <cctype>

#include "platform/Sha256.h"

bool IsSha256Hex(const std::string& Text) {
    if (Text.size() != 64) return false;
    for (char C : Text)
        if (!std::isxdigit(static_cast<unsigned char>(C))) return false;
    return true;
}

std::string LowerSha256Hex(const std::string& Text) {
    std::string Out = Text;
    for (char& C : Out)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Out;
}
