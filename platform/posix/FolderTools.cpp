// What the tools need of folders beyond the installer, beside the Windows file of the same
// name.

#include <cstdlib> // mkdtemp
#include <unistd.h>

#include "platform/Files.h"

bool SetCurrentDir(const std::string& Path) {
    return chdir(Path.c_str()) == 0;
}

std::string MakeTempFolder() {
    std::string Template = TempFolder() + "/setup.XXXXXX";
    return mkdtemp(&Template[0]) ? Template : std::string();
}

bool RemoveEmptyFolder(const std::string& Path) {
    return rmdir(Path.c_str()) == 0;
}
