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
// The user's folder for temporary files (%TEMP% on Windows, $TMPDIR or /tmp elsewhere).
std::string TempFolder();
bool SetCurrentDir(const std::string& Path);
// A new empty folder of the program's own in the system's folder for temporary files; empty
// when none can be made.
std::string MakeTempFolder();
// Removes the folder when it is empty.
bool RemoveEmptyFolder(const std::string& Path);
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
// When the file was last written, in seconds since 1970 (UTC); false when that cannot be read.
bool FileModifiedUnix(const std::string& Path, std::int64_t& Unix);
// Gives the file that time of its last writing.
bool SetFileModifiedUnix(const std::string& Path, std::int64_t Unix);

// What is at Path itself: a link is Other, whatever it points to (so are devices and pipes).
enum class TPathKind { None, File, Folder, Other };
TPathKind PathKindOf(const std::string& Path);
// Removes a regular file at Path so that a new one can be created there exclusively; true
// when no file is left there. Anything else at Path stays and makes it false.
bool RemoveRegularFile(const std::string& Path);

// One line of English on the last file operation that failed, read from the system's error
// right after it: "not enough space on the disk for PATH" when the disk (or a size limit)
// is full, otherwise "cannot ACTION PATH: REASON".
std::string LastFileErrorText(const std::string& Action, const std::string& Path);

// The longest name of one entry in a folder, and the length of Name as the file system
// counts it: bytes on Linux, UTF-16 units on Windows.
std::size_t FileNameLimit();
std::size_t FileNameLength(const std::string& Name);

// The platform's path delimiter ('\\' on Windows, '/' elsewhere).
char PathDelimiter();
bool IsPathDelimiter(char C);
std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string ExtractFilePath(const std::string& Path); // with the trailing delimiter
std::string ExtractFileName(const std::string& Path);
