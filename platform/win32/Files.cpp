/*
 * Wraps the Windows file calls behind the program's narrow-string path functions: each path is
 * widened before it reaches the system and each result narrowed back. Existence and kind checks go
 * through GetFileAttributesW, and failures leave the system's error in GetLastError for
 * LastFileErrorText to turn into a message. Times convert between FILETIME's 100 ns steps since
 * 1601 and Unix seconds.
 */
#include "platform/Files.h"

#include <windows.h>

#include "platform/Text.h"
#include "platform/win32/WinText.h"

char PathDelimiter() {
    return '\\';
}
bool IsPathDelimiter(char C) {
    // The colon counts as a delimiter so that a drive prefix such as "C:" ends where a name
    // begins.
    return C == '\\' || C == '/' || C == ':';
}

namespace {

DWORD Attributes(const std::string& Path) {
    return GetFileAttributesW(Widen(Path).c_str());
}

} // namespace

bool FileExists(const std::string& Path) {
    const DWORD A = Attributes(Path);
    return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& Path) {
    const DWORD A = Attributes(Path);
    return A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateOneDirectory(const std::string& Path) {
    // A folder already at the path counts as success, but a file of that name still fails.
    return CreateDirectoryW(Widen(Path).c_str(), nullptr) ||
           (GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(Path));
}

std::string GetCurrentDir() {
    wchar_t Buffer[MAX_PATH * 4];
    const DWORD Len = GetCurrentDirectoryW(MAX_PATH * 4, Buffer);
    // Len is the length without the null when the buffer sufficed, or the size needed when it did
    // not, so a value at or above the buffer's size means the path did not fit.
    return (Len == 0 || Len >= MAX_PATH * 4) ? std::string() : Narrow(Buffer);
}

std::string TempFolder() {
    wchar_t Buffer[MAX_PATH + 1];
    const DWORD Len = GetTempPathW(MAX_PATH + 1, Buffer);
    // When no temporary path can be had, the current folder stands in.
    return (Len == 0 || Len > MAX_PATH) ? GetCurrentDir() : Narrow(Buffer);
}

std::string ExpandFileName(const std::string& Path) {
    const std::wstring Wide = Widen(Path);
    // With no buffer the call returns the size needed including the null; the second call returns
    // the length without it, so resize drops the null: Needed 11 gives Len 10.
    const DWORD Needed = GetFullPathNameW(Wide.c_str(), 0, nullptr, nullptr);
    if (Needed == 0) return Path;
    std::wstring Full(Needed, L'\0');
    const DWORD Len = GetFullPathNameW(Wide.c_str(), Needed, &Full[0], nullptr);
    Full.resize(Len);
    return Narrow(Full);
}

bool RenameFile(const std::string& From, const std::string& To) {
    return MoveFileW(Widen(From).c_str(), Widen(To).c_str()) != 0;
}

bool RenameFileReplacing(const std::string& From, const std::string& To) {
    // MOVEFILE_COPY_ALLOWED lets the move cross volumes by copying and then deleting the source.
    return MoveFileExW(Widen(From).c_str(), Widen(To).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool RemoveFile(const std::string& Path) {
    return DeleteFileW(Widen(Path).c_str()) != 0;
}

std::int64_t FileSizeOf(const std::string& Path) {
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &Data) ||
        (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (static_cast<std::int64_t>(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow;
}

namespace {

// FILETIME counts 100 ns steps from 1601; these are the seconds from then to 1970.
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

} // namespace

bool FileModifiedUnix(const std::string& Path, std::int64_t& Unix) {
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &Data) ||
        (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const std::int64_t Steps =
        (static_cast<std::int64_t>(Data.ftLastWriteTime.dwHighDateTime) << 32) |
        Data.ftLastWriteTime.dwLowDateTime;
    // The division drops the sub-second part: Steps of 116444736000000000 give 11644473600
    // seconds, minus the offset, 0.
    Unix = Steps / 10000000 - SecondsFrom1601To1970;
    return true;
}

bool SetFileModifiedUnix(const std::string& Path, std::int64_t Unix) {
    const HANDLE File = CreateFileW(Widen(Path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (File == INVALID_HANDLE_VALUE) return false;
    const std::uint64_t Steps =
        static_cast<std::uint64_t>(Unix + SecondsFrom1601To1970) * 10000000u;
    FILETIME Written;
    Written.dwLowDateTime = static_cast<DWORD>(Steps);
    Written.dwHighDateTime = static_cast<DWORD>(Steps >> 32);
    // The null pointers leave the creation and access times as they are; only the last-write time
    // changes.
    const bool Done = SetFileTime(File, nullptr, nullptr, &Written) != 0;
    CloseHandle(File);
    return Done;
}

bool ReadFileBytes(const std::string& Path, std::string& Bytes) {
    Bytes.clear();
    const HANDLE File =
        CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) return false;
    char Buffer[65536];
    DWORD Got = 0;
    bool Ok;
    // ReadFile succeeds with Got 0 at end of file, which ends the loop; a failed read clears what
    // was gathered so no partial content is returned.
    while ((Ok = ReadFile(File, Buffer, sizeof Buffer, &Got, nullptr)) && Got > 0)
        Bytes.append(Buffer, Got);
    CloseHandle(File);
    if (!Ok) Bytes.clear();
    return Ok;
}

bool MakeUserExecutable(const std::string&) {
    return true;
}

TPathKind PathKindOf(const std::string& Path) {
    const DWORD A = Attributes(Path);
    if (A == INVALID_FILE_ATTRIBUTES) return TPathKind::None;
    // A reparse point is Other even when it also carries the folder attribute, so it is never
    // taken for a plain folder or file.
    if (A & FILE_ATTRIBUTE_REPARSE_POINT) return TPathKind::Other;
    return (A & FILE_ATTRIBUTE_DIRECTORY) ? TPathKind::Folder : TPathKind::File;
}

bool RemoveRegularFile(const std::string& Path) {
    const DWORD A = Attributes(Path);
    if (A == INVALID_FILE_ATTRIBUTES) {
        const DWORD Error = GetLastError();
        // A name that is not there counts as removed; any other failure to read its attributes
        // does not.
        return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
    }
    if (A & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        // LastFileErrorText reports ERROR_FILE_EXISTS as something that is not a plain file being
        // in the way.
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    // A file gone between the attribute check and the delete also counts as removed.
    return DeleteFileW(Widen(Path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

namespace {

// The system's words for Error, in English where the system has them.
std::string SystemMessage(DWORD Error) {
    wchar_t* Text = nullptr;
    const DWORD Flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD Len = FormatMessageW(Flags, nullptr, Error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               reinterpret_cast<LPWSTR>(&Text), 0, nullptr);
    if (Len == 0)
        Len = FormatMessageW(Flags, nullptr, Error, 0, reinterpret_cast<LPWSTR>(&Text), 0, nullptr);
    std::wstring Message(Text ? Text : L"", Len);
    if (Text) LocalFree(Text);
    // Trailing line breaks, blanks and periods are trimmed so the text fits after a colon.
    while (!Message.empty() && (Message.back() == L'\n' || Message.back() == L'\r' ||
                                Message.back() == L' ' || Message.back() == L'.'))
        Message.pop_back();
    return Message.empty() ? "error " + IntToStr(Error) : Narrow(Message);
}

} // namespace

std::string LastFileErrorText(const std::string& Action, const std::string& Path) {
    // Read before anything here can change the last error.
    const DWORD Error = GetLastError();
    if (Error == ERROR_DISK_FULL || Error == ERROR_HANDLE_DISK_FULL)
        return "not enough space on the disk for " + Path;
    if (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS)
        return "cannot " + Action + " " + Path + ": something that is not a plain file is there";
    return "cannot " + Action + " " + Path + ": " + SystemMessage(Error);
}

std::size_t FileNameLimit() {
    return 255;
}

std::size_t FileNameLength(const std::string& Name) {
    // Counted in wide characters, the unit FileNameLimit's 255 applies to.
    return Widen(Name).size();
}
