// Mapped files on Windows: a file-mapping object over the whole file and one
// MapViewOfFile per view.

#include "platform/MappedFile.h"

#include <windows.h>

#include "platform/win32/WinText.h"

struct TFileMapping {
    HANDLE Handle;
    std::int64_t Size;
};

namespace {

HANDLE AsHandle(TFileHandle File) {
    return reinterpret_cast<HANDLE>(File);
}

} // namespace

TMemoryGranularity GetMemoryGranularity() {
    SYSTEM_INFO Info;
    GetSystemInfo(&Info);
    TMemoryGranularity G;
    G.PageSize = static_cast<std::int64_t>(static_cast<std::uint32_t>(Info.dwPageSize));
    G.Allocation =
        static_cast<std::int64_t>(static_cast<std::uint32_t>(Info.dwAllocationGranularity));
    return G;
}

TFileHandle OpenFileForMapping(const std::string& Path) {
    // Shared for reading and writing, not for deletion: the file can be neither moved
    // nor deleted while the writer has it.
    const HANDLE File =
        CreateFileW(Widen(Path).c_str(), GENERIC_ALL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return File == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<TFileHandle>(File);
}

std::int64_t FileHandleSize(TFileHandle File) {
    LARGE_INTEGER Size;
    return GetFileSizeEx(AsHandle(File), &Size) ? Size.QuadPart : -1;
}

void CloseFileHandle(TFileHandle File) {
    CloseHandle(AsHandle(File));
}

TFileMapping* MapWholeFile(TFileHandle File) {
    const std::int64_t Size = FileHandleSize(File);
    // Maximum size 0, 0: the file as it is now. An empty file has nothing to map.
    const HANDLE Mapping =
        CreateFileMappingW(AsHandle(File), nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!Mapping) return nullptr;
    return new TFileMapping{Mapping, Size};
}

void CloseMapping(TFileMapping* Mapping) {
    if (!Mapping) return;
    CloseHandle(Mapping->Handle);
    delete Mapping;
}

void* MapFileView(TFileMapping* Mapping, std::int64_t Offset, std::uint32_t Length) {
    // The system refuses a view past the mapping too; the test here also keeps a length of
    // 0 ("to the end of the mapping") from ever reaching it.
    if (!Mapping || Offset < 0 || Length == 0 || Offset > Mapping->Size ||
        Length > Mapping->Size - Offset)
        return nullptr;
    const auto Off = static_cast<std::uint64_t>(Offset);
    return MapViewOfFile(Mapping->Handle, FILE_MAP_ALL_ACCESS, static_cast<DWORD>(Off >> 32),
                         static_cast<DWORD>(Off & 0xFFFFFFFFu), Length);
}

void UnmapFileView(void* View, std::uint32_t) {
    UnmapViewOfFile(View);
}

bool CreateFileOfSize(const std::string& Path, std::int64_t Size) {
    if (Size < 0) return false;
    const HANDLE File = CreateFileW(Widen(Path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) return false;
    // Setting the end of file allocates the clusters, so a full disk fails here.
    LARGE_INTEGER Position;
    Position.QuadPart = Size;
    const bool Ok = SetFilePointerEx(File, Position, nullptr, FILE_BEGIN) && SetEndOfFile(File);
    CloseHandle(File);
    return Ok;
}
