#include "download/DocName.h"

#include "platform/Text.h"

namespace {

bool IsUnsafeChar(unsigned char C) {
    static const std::string Unsafe = "/\\:*?\"<>|";
    return C < 0x20 || C == 0x7F || Unsafe.find(static_cast<char>(C)) != std::string::npos;
}

// Windows opens a device, not a file, for these names, whatever extension follows.
bool IsDeviceName(const std::string& Name) {
    const std::string Stem = AsciiUpper(Name.substr(0, Name.find('.')));
    if (Stem == "CON" || Stem == "PRN" || Stem == "AUX" || Stem == "NUL" || Stem == "CONIN$" ||
        Stem == "CONOUT$")
        return true;
    return Stem.size() == 4 && (Stem.compare(0, 3, "COM") == 0 || Stem.compare(0, 3, "LPT") == 0) &&
           Stem[3] >= '1' && Stem[3] <= '9';
}

} // namespace

std::string SafeDocName(const std::string& DocName) {
    std::string Name;
    for (const char C : DocName)
        Name += IsUnsafeChar(static_cast<unsigned char>(C)) ? '_' : C;
    // Trailing dots and blanks vanish on Windows, which turns ".." into the parent folder.
    while (!Name.empty() && (Name.back() == '.' || Name.back() == ' '))
        Name.pop_back();
    if (Name.empty())
        return "document.htm";
    if (IsDeviceName(Name))
        Name = "_" + Name;
    return Name;
}
