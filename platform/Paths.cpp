/*
 * Path-string helpers that split at the last delimiter, and a directory creator that climbs to the
 * first existing ancestor and then creates the missing levels on the way back down.
 */
#include "platform/Files.h"

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
    if (!Path.empty() && IsPathDelimiter(Path.back())) return Path;
    return Path + PathDelimiter();
}

std::string ExtractFilePath(const std::string& Path) {
    for (std::size_t I = Path.size(); I > 0; --I)
        if (IsPathDelimiter(Path[I - 1])) return Path.substr(0, I);
    return std::string();
}

std::string ExtractFileName(const std::string& Path) {
    return Path.substr(ExtractFilePath(Path).size());
}

namespace {

// Keeps one character and anything ending in ':', so "/" stays and "C:\" becomes "C:".
std::string WithoutTrailingDelimiters(std::string Path) {
    while (Path.size() > 1 && Path.back() != ':' && IsPathDelimiter(Path.back()))
        Path.pop_back();
    return Path;
}

} // namespace

bool ForceDirectories(const std::string& Path) {
    const std::string Dir = WithoutTrailingDelimiters(Path);
    if (Dir.empty()) return false;
    if (DirectoryExists(Dir)) return true;
    const std::string Parent = WithoutTrailingDelimiters(ExtractFilePath(Dir));
    // At a root such as "/", the parent is the folder itself; the Parent != Dir check ends the
    // recursion there.
    if (!Parent.empty() && Parent != Dir && !ForceDirectories(Parent)) return false;
    return CreateOneDirectory(Dir);
}
