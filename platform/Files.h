#pragma once
// The file-system routines the program needs. Paths are UTF-8. Every routine reports
// failure by its result and never throws.

#include <cstdint>
#include <string>

bool FileExists(const std::string& Path); // a file, not a folder
bool DirectoryExists(const std::string& Path);
bool ForceDirectories(const std::string& Path);   // creates missing parents too
bool CreateOneDirectory(const std::string& Path); // the parent must exist
std::string ExpandFileName(const std::string& Path);
std::string GetCurrentDir();
// Fails when To exists.
bool RenameFile(const std::string& From, const std::string& To);
// Replaces To when it exists.
bool RenameFileReplacing(const std::string& From, const std::string& To);
bool RemoveFile(const std::string& Path);
// The whole file; false when it cannot be read (Bytes is then empty).
bool ReadFileBytes(const std::string& Path, std::string& Bytes);
// Lets the user run the file (Linux); nothing to do on Windows.
bool MakeUserExecutable(const std::string& Path);
// -1 when the file cannot be read.
std::int64_t FileSizeOf(const std::string& Path);

// The platform's path delimiter ('\\' on Windows, '/' elsewhere).
char PathDelimiter();
bool IsPathDelimiter(char C);
std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string ExtractFilePath(const std::string& Path); // with the trailing delimiter
std::string ExtractFileName(const std::string& Path);
