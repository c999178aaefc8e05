// The file writer on POSIX: positioned writes into the preallocated file. A shared mapping
// of preallocated ext4 blocks costs several times the kernel time per byte of pwrite, and a
// mapping turns a file shortened by another process into a SIGBUS; a write cannot kill us.

#include "platform/BlockFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

struct TBlockWriter {
    int Fd;
    std::int64_t Size;
};

TMemoryGranularity GetMemoryGranularity() {
    const long Page = sysconf(_SC_PAGESIZE);
    TMemoryGranularity G;
    G.Allocation = Page > 0 ? Page : 4096;
    return G;
}

namespace {

// 0 means "no file" to the callers; keep a descriptor above it.
int AboveZero(int Fd) {
    if (Fd != 0) return Fd;
    const int Moved = fcntl(Fd, F_DUPFD_CLOEXEC, 1);
    close(Fd);
    return Moved;
}

} // namespace

TFileHandle OpenFileForBlocks(const std::string& Path) {
    const int Fd = AboveZero(open(Path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (Fd < 0) return 0;
    struct stat St;
    if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        close(Fd);
        errno = EISDIR; // or a device: in any case no file to download into
        return 0;
    }
    return Fd;
}

std::int64_t FileHandleSize(TFileHandle File) {
    struct stat St;
    return fstat(static_cast<int>(File), &St) == 0 ? static_cast<std::int64_t>(St.st_size) : -1;
}

void CloseFileHandle(TFileHandle File) {
    close(static_cast<int>(File));
}

bool FileIsAt(TFileHandle File, const std::string& Path) {
    struct stat Open, Named;
    return fstat(static_cast<int>(File), &Open) == 0 && lstat(Path.c_str(), &Named) == 0 &&
           Open.st_dev == Named.st_dev && Open.st_ino == Named.st_ino;
}

TBlockWriter* OpenBlockWriter(TFileHandle File) {
    const std::int64_t Size = FileHandleSize(File);
    if (Size <= 0) return nullptr;
    return new TBlockWriter{static_cast<int>(File), Size};
}

void CloseBlockWriter(TBlockWriter* Writer) {
    delete Writer;
}

bool WriteFileBlock(TBlockWriter* Writer, std::int64_t Offset, const void* Buffer,
                    std::uint32_t Len, std::int64_t) {
    if (!Writer || Offset < 0 || Len == 0 || Offset > Writer->Size || Len > Writer->Size - Offset) {
        errno = EINVAL;
        return false;
    }
    const char* P = static_cast<const char*>(Buffer);
    std::size_t Left = Len;
    auto At = static_cast<off_t>(Offset);
    while (Left > 0) {
        const ssize_t N = pwrite(Writer->Fd, P, Left, At);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            if (N == 0) errno = ENOSPC;
            return false;
        }
        P += N;
        At += N;
        Left -= static_cast<std::size_t>(N);
    }
    return true;
}

bool FlushFileBlocks(TBlockWriter* Writer) {
    return Writer && fdatasync(Writer->Fd) == 0;
}

bool CreateFileOfSize(const std::string& Path, std::int64_t Size) {
    if (Size < 0) {
        errno = EINVAL;
        return false;
    }
    if (!RemoveRegularFile(Path)) return false;
    const int Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (Fd < 0) return false;
    // Real blocks, not a sparse file: a full disk shows here, not in the middle of the run.
    const int Allocated = Size == 0 ? 0 : posix_fallocate(Fd, 0, static_cast<off_t>(Size));
    if (Allocated != 0) {
        // Give back whatever part of the space the disk let us take before it ran out.
        const int Released = ftruncate(Fd, 0);
        (void)Released;
        close(Fd);
        errno = Allocated; // posix_fallocate returns its error rather than setting errno
        return false;
    }
    return close(Fd) == 0;
}
