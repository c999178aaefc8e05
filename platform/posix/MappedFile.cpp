// Mapped files on POSIX: mmap views of a descriptor. There is no mapping object here, so
// the mapping records the size the file had when it was made and refuses views past it:
// touching a mapped page beyond the end of a file would kill the process with SIGBUS.

#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct TFileMapping {
    int Fd;
    std::int64_t Size;
};

TMemoryGranularity GetMemoryGranularity() {
    const long Page = sysconf(_SC_PAGESIZE);
    TMemoryGranularity G;
    G.PageSize = Page > 0 ? Page : 4096;
    G.Allocation = G.PageSize;
    return G;
}

TFileHandle OpenFileForMapping(const std::string& Path) {
    int Fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
    if (Fd == 0) {
        // 0 means "no file" to the callers; keep a descriptor above it.
        const int Moved = fcntl(Fd, F_DUPFD_CLOEXEC, 1);
        close(Fd);
        Fd = Moved;
    }
    if (Fd < 0) return 0;
    struct stat St;
    if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        close(Fd);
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

TFileMapping* MapWholeFile(TFileHandle File) {
    const std::int64_t Size = FileHandleSize(File);
    if (Size <= 0) return nullptr;
    return new TFileMapping{static_cast<int>(File), Size};
}

void CloseMapping(TFileMapping* Mapping) {
    delete Mapping;
}

void* MapFileView(TFileMapping* Mapping, std::int64_t Offset, std::uint32_t Length) {
    if (!Mapping || Offset < 0 || Length == 0 || Offset > Mapping->Size ||
        Length > Mapping->Size - Offset)
        return nullptr;
    void* View = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                      Mapping->Fd, static_cast<off_t>(Offset));
    return View == MAP_FAILED ? nullptr : View;
}

void UnmapFileView(void* View, std::uint32_t Length) {
    munmap(View, Length);
}

bool CreateFileOfSize(const std::string& Path, std::int64_t Size) {
    if (Size < 0) return false;
    const int Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) return false;
    // Real blocks, not a sparse file: a write through a view into a hole that the disk
    // cannot fill is a SIGBUS, not an error result.
    bool Ok = Size == 0 || posix_fallocate(Fd, 0, static_cast<off_t>(Size)) == 0;
    if (!Ok) {
        // Give back whatever part of the space the disk let us take before it ran out.
        const int Released = ftruncate(Fd, 0);
        (void)Released;
    }
    Ok = close(Fd) == 0 && Ok;
    return Ok;
}
