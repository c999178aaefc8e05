#include "platform/SequentialFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/BlockFile.h"
#include "platform/Files.h"

TSequentialFile::~TSequentialFile() {
    Close();
}

bool TSequentialFile::Create(const std::string& Path) {
    Close();
    FWritten = 0;
    if (!RemoveRegularFile(Path)) return false;
    // Appending: should another program cut the file short, what follows lands at its new
    // end rather than past a hole, and the size no longer matches what was written.
    const int Fd =
        open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    FHandle = Fd;
    return Fd >= 0;
}

bool TSequentialFile::Write(const void* Data, std::size_t Size) {
    if (FHandle < 0) {
        errno = EBADF;
        return false;
    }
    const char* P = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t N = write(static_cast<int>(FHandle), P, Size);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            if (N == 0) errno = ENOSPC;
            return false;
        }
        P += N;
        FWritten += N;
        Size -= static_cast<std::size_t>(N);
    }
    return true;
}

bool TSequentialFile::Flush() {
    return FHandle >= 0 && fdatasync(static_cast<int>(FHandle)) == 0;
}

bool TSequentialFile::StillAt(const std::string& Path) const {
    return FHandle >= 0 && FileIsAt(FHandle, Path) && FileHandleSize(FHandle) == FWritten;
}

bool TSequentialFile::Close() {
    if (FHandle < 0) return true;
    const bool Ok = close(static_cast<int>(FHandle)) == 0;
    FHandle = -1;
    return Ok;
}
