// The file writer on Windows: a file-mapping object over the whole file and one short-lived
// MapViewOfFile per write.

#include "platform/BlockFile.h"

#include <windows.h>

#include <cstring>

#include "platform/Files.h"
#include "platform/win32/WinText.h"

struct TBlockWriter {
    HANDLE Handle;
    HANDLE File;
    std::int64_t Size;
};

namespace {

HANDLE AsHandle(TFileHandle File) {
    return reinterpret_cast<HANDLE>(File);
}

// The flush maps the file a slice at a time: a 32-bit process has no room for all of it.
constexpr std::int64_t FlushSlice = 32 * 1024 * 1024;

bool IsPlainFile(HANDLE File) {
    BY_HANDLE_FILE_INFORMATION Info;
    return GetFileInformationByHandle(File, &Info) &&
           !(Info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

void* MapFileView(TBlockWriter* Mapping, std::int64_t Offset, std::uint32_t Length) {
    const auto Off = static_cast<std::uint64_t>(Offset);
    return MapViewOfFile(Mapping->Handle, FILE_MAP_ALL_ACCESS, static_cast<DWORD>(Off >> 32),
                         static_cast<DWORD>(Off & 0xFFFFFFFFu), Length);
}

} // namespace

TMemoryGranularity GetMemoryGranularity() {
    SYSTEM_INFO Info;
    GetSystemInfo(&Info);
    TMemoryGranularity G;
    G.Allocation =
        static_cast<std::int64_t>(static_cast<std::uint32_t>(Info.dwAllocationGranularity));
    return G;
}

TFileHandle OpenFileForBlocks(const std::string& Path) {
    // Shared for reading and writing, not for deletion: the file can be neither moved
    // nor deleted while the writer has it. A link is opened as itself and refused.
    const HANDLE File =
        CreateFileW(Widen(Path).c_str(), GENERIC_ALL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File == INVALID_HANDLE_VALUE) return 0;
    if (!IsPlainFile(File)) {
        CloseHandle(File);
        SetLastError(ERROR_FILE_EXISTS);
        return 0;
    }
    return reinterpret_cast<TFileHandle>(File);
}

std::int64_t FileHandleSize(TFileHandle File) {
    LARGE_INTEGER Size;
    return GetFileSizeEx(AsHandle(File), &Size) ? Size.QuadPart : -1;
}

void CloseFileHandle(TFileHandle File) {
    CloseHandle(AsHandle(File));
}

bool FileIsAt(TFileHandle File, const std::string& Path) {
    BY_HANDLE_FILE_INFORMATION Open, Named;
    if (!GetFileInformationByHandle(AsHandle(File), &Open)) return false;
    // No access asked: only the identity is read, whatever the sharing of the open file.
    const HANDLE Other = CreateFileW(
        Widen(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Other == INVALID_HANDLE_VALUE) return false;
    const bool Read = GetFileInformationByHandle(Other, &Named) != 0;
    CloseHandle(Other);
    return Read && Open.dwVolumeSerialNumber == Named.dwVolumeSerialNumber &&
           Open.nFileIndexHigh == Named.nFileIndexHigh && Open.nFileIndexLow == Named.nFileIndexLow;
}

TBlockWriter* OpenBlockWriter(TFileHandle File) {
    const std::int64_t Size = FileHandleSize(File);
    // Maximum size 0, 0: the file as it is now. An empty file has nothing to map.
    const HANDLE Mapping =
        CreateFileMappingW(AsHandle(File), nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!Mapping) return nullptr;
    return new TBlockWriter{Mapping, AsHandle(File), Size};
}

void CloseBlockWriter(TBlockWriter* Mapping) {
    if (!Mapping) return;
    CloseHandle(Mapping->Handle);
    delete Mapping;
}

bool WriteFileBlock(TBlockWriter* Mapping, std::int64_t Offset, const void* Buffer,
                    std::uint32_t Len, std::int64_t Granularity) {
    // The system refuses a view past the mapping too; the test here also keeps a length of
    // 0 ("to the end of the mapping") from ever reaching it.
    if (!Mapping || Offset < 0 || Len == 0 || Offset > Mapping->Size ||
        Len > Mapping->Size - Offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const TWriteView View = WriteViewFor(Offset, Len, Granularity);
    const auto Length = static_cast<std::uint32_t>(View.Length);
    auto* Source = static_cast<std::uint8_t*>(MapFileView(Mapping, View.Base, Length));
    if (!Source) return false;
    std::memcpy(Source + View.Delta, Buffer, Len);
    UnmapViewOfFile(Source);
    return true;
}

// Pages written through views that are gone already sit in the mapping's cache: each slice
// is mapped again to flush them, then the file's own buffers go.
bool FlushFileBlocks(TBlockWriter* Mapping) {
    if (!Mapping) return false;
    for (std::int64_t At = 0; At < Mapping->Size; At += FlushSlice) {
        const std::int64_t Left = Mapping->Size - At;
        const auto Length = static_cast<std::uint32_t>(Left < FlushSlice ? Left : FlushSlice);
        void* View = MapFileView(Mapping, At, Length);
        if (!View) return false;
        const bool Flushed = FlushViewOfFile(View, 0) != 0;
        UnmapViewOfFile(View);
        if (!Flushed) return false;
    }
    return FlushFileBuffers(Mapping->File) != 0;
}

bool CreateFileOfSize(const std::string& Path, std::int64_t Size) {
    if (Size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!RemoveRegularFile(Path)) return false;
    // CREATE_NEW fails on anything at the name, a link included: nothing is followed.
    const HANDLE File = CreateFileW(Widen(Path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) return false;
    // Setting the end of file allocates the clusters, so a full disk fails here.
    LARGE_INTEGER Position;
    Position.QuadPart = Size;
    const bool Ok = SetFilePointerEx(File, Position, nullptr, FILE_BEGIN) && SetEndOfFile(File);
    const DWORD Error = GetLastError();
    CloseHandle(File);
    SetLastError(Error);
    return Ok;
}
