/*
 * Builds localized candidates by inserting a language folder after each delimiter of the file's
 * folder, deepest first, and returns the first one that exists.
 */
#include "platform/LocaleFile.h"

#include "platform/Files.h"
#include "platform/SystemInfo.h"

std::string FindLocaleFile(const std::string& FullName, const std::vector<std::string>& Languages,
                           char Delimiter, const std::function<bool(const std::string&)>& Exists) {
    const std::size_t NameStart = FullName.rfind(Delimiter) + 1; // 0 when there is none
    const std::string Folder = FullName.substr(0, NameStart);
    const std::string Name = FullName.substr(NameStart);
    // Example: "/a/b/f.txt" with DE tries "/a/b/DE/f.txt", then "/a/DE/b/f.txt", then
    // "/DE/a/b/f.txt"; every language is tried at one level before the next level up.
    for (std::size_t I = Folder.size(); I > 0; --I) {
        if (Folder[I - 1] != Delimiter) continue;
        const std::string Before = Folder.substr(0, I), After = Folder.substr(I);
        for (const std::string& Language : Languages) {
            const std::string Candidate = Before + Language + Delimiter + After + Name;
            if (Exists(Candidate)) return Candidate;
        }
    }
    return FullName;
}

std::string GetLocaleFile(const std::string& FileName) {
    return FindLocaleFile(ExpandFileName(FileName), UILanguages(), PathDelimiter(), FileExists);
}
