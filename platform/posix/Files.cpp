/*
 * Path and file operations on POSIX over the plain system calls: existence and kind tests, folder
 * creation, path expansion, modification times, renames, whole-file reads and error messages.
 * Failures come back as false or -1 with errno left by the call, which LastFileErrorText reads, so
 * it must be called before anything else can change errno.
 */
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char PathDelimiter() {
    return '/';
}
bool IsPathDelimiter(char C) {
    return C == '/';
}

bool FileExists(const std::string& Path) {
    // Anything that is not a folder counts, devices and sockets included; stat follows links.
    struct stat St;
    return stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const std::string& Path) {
    struct stat St;
    return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool CreateOneDirectory(const std::string& Path) {
    // A folder already there is success; a file of that name is not.
    return mkdir(Path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(Path));
}

std::string GetCurrentDir() {
    char Buffer[PATH_MAX];
    return getcwd(Buffer, sizeof Buffer) ? std::string(Buffer) : std::string();
}

std::string TempFolder() {
    const char* Dir = std::getenv("TMPDIR");
    return Dir && *Dir ? std::string(Dir) : std::string("/tmp");
}

// Absolute, with "." and ".." folded; the file need not exist.
std::string ExpandFileName(const std::string& Path) {
    std::string Full = (!Path.empty() && Path[0] == '/')
                           ? Path
                           : IncludeTrailingPathDelimiter(GetCurrentDir()) + Path;
    std::string Out;
    std::size_t Pos = 0;
    // The test is <= so that the part after the last slash is handled too. Tracing /a/./b/../c/:
    // the parts '', a, ., b, .., c, '' give /a, /a/b, /a, /a/c, and the trailing slash then makes
    // /a/c/.
    while (Pos <= Full.size()) {
        std::size_t Next = Full.find('/', Pos);
        if (Next == std::string::npos) Next = Full.size();
        const std::string Part = Full.substr(Pos, Next - Pos);
        if (Part == "..") {
            const std::size_t Cut = Out.rfind('/');
            // A .. at the root leaves Out empty instead of failing; the end puts the / back, so
            // /.. becomes /.
            Out.erase(Cut == std::string::npos ? 0 : Cut);
        } else if (!Part.empty() && Part != ".") {
            Out += '/' + Part;
        }
        Pos = Next + 1;
    }
    if (Out.empty() || (!Full.empty() && Full.back() == '/')) Out += '/';
    return Out;
}

bool FileModifiedUnix(const std::string& Path, std::int64_t& Unix) {
    struct stat Info;
    if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
    // Whole seconds only; any fraction of the stamp is dropped.
    Unix = static_cast<std::int64_t>(Info.st_mtime);
    return true;
}

bool SetFileModifiedUnix(const std::string& Path, std::int64_t Unix) {
    struct timespec Times[2];
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT; // the time of the last reading stays
    Times[1].tv_sec = static_cast<time_t>(Unix);
    Times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
}

bool RenameFile(const std::string& From, const std::string& To) {
    // link + unlink refuses an existing target without a window between test and rename.
    if (link(From.c_str(), To.c_str()) != 0) return false;
    unlink(From.c_str());
    return true;
}

bool RenameFileReplacing(const std::string& From, const std::string& To) {
    return rename(From.c_str(), To.c_str()) == 0;
}

bool RemoveFile(const std::string& Path) {
    return unlink(Path.c_str()) == 0;
}

std::int64_t FileSizeOf(const std::string& Path) {
    struct stat St;
    // -1 both for a missing path and for a folder.
    if (stat(Path.c_str(), &St) != 0 || S_ISDIR(St.st_mode)) return -1;
    return static_cast<std::int64_t>(St.st_size);
}

bool ReadFileBytes(const std::string& Path, std::string& Bytes) {
    Bytes.clear();
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    struct stat St;
    if (fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode)) {
        close(Fd);
        return false;
    }
    char Buffer[65536];
    ssize_t Got;
    while ((Got = read(Fd, Buffer, sizeof Buffer)) > 0)
        Bytes.append(Buffer, static_cast<std::size_t>(Got));
    close(Fd);
    // A read error gives an empty result and false; only the end of the file (Got is 0) counts as
    // success.
    if (Got < 0) Bytes.clear();
    return Got == 0;
}

bool MakeUserExecutable(const std::string& Path) {
    struct stat St;
    // Adds the owner's execute bit and keeps every other mode bit.
    return stat(Path.c_str(), &St) == 0 && chmod(Path.c_str(), St.st_mode | S_IXUSR) == 0;
}

TPathKind PathKindOf(const std::string& Path) {
    struct stat St;
    // lstat: a link is reported as Other, never as what it points to.
    if (lstat(Path.c_str(), &St) != 0) return TPathKind::None;
    if (S_ISREG(St.st_mode)) return TPathKind::File;
    return S_ISDIR(St.st_mode) ? TPathKind::Folder : TPathKind::Other;
}

bool RemoveRegularFile(const std::string& Path) {
    struct stat St;
    // Nothing there counts as removed; any other lstat error is a failure.
    if (lstat(Path.c_str(), &St) != 0) return errno == ENOENT;
    if (!S_ISREG(St.st_mode)) {
        // EEXIST makes LastFileErrorText report that something other than a plain file is there.
        errno = EEXIST;
        return false;
    }
    return unlink(Path.c_str()) == 0 || errno == ENOENT;
}

std::string LastFileErrorText(const std::string& Action, const std::string& Path) {
    // Read first: building the message may change errno.
    const int Error = errno;
    // A file-size limit (EFBIG) fills the disk for this program just as well.
    if (Error == ENOSPC || Error == EDQUOT || Error == EFBIG)
        return "not enough space on the disk for " + Path;
    if (Error == EEXIST || Error == ELOOP)
        return "cannot " + Action + " " + Path + ": something that is not a plain file is there";
    return "cannot " + Action + " " + Path + ": " + std::strerror(Error);
}

std::size_t FileNameLimit() {
    return NAME_MAX;
}

std::size_t FileNameLength(const std::string& Name) {
    // Bytes, not characters, as NAME_MAX counts them.
    return Name.size();
}
