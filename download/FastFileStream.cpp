#include "download/FastFileStream.h"

#include <cstring>

TWriteView WriteViewFor(std::int64_t Offset, std::uint32_t Len, std::int64_t Granularity) {
    // An offset equal to the granularity still maps from 0; the view is then one unit
    // longer, which costs nothing but address space.
    const std::int64_t Base = Offset > Granularity ? (Offset / Granularity) * Granularity : 0;
    const std::int64_t Delta = Offset - Base;
    return TWriteView{Base, Delta, Delta + static_cast<std::int64_t>(Len)};
}

TFastFileStream::TFastFileStream() {
    const TMemoryGranularity G = GetMemoryGranularity();
    FPageSize = G.PageSize;
    FGranularity = G.Allocation;
}

TFastFileStream::TFastFileStream(std::int64_t Granularity) : TFastFileStream() {
    FGranularity = Granularity;
}

TFastFileStream::~TFastFileStream() {
    if (FFileMapHandle) CloseMapping(FFileMapHandle);
    if (FFileHandle != 0) CloseFileHandle(FFileHandle);
}

bool TFastFileStream::Open(const std::string& AFileName) {
    FFileName = AFileName;
    const TFileHandle File = OpenFileForMapping(AFileName);
    if (File == 0) return false;
    FFileHandle = File;
    FFileSize = FileHandleSize(File);
    FFileMapHandle = MapWholeFile(File);
    return FFileMapHandle != nullptr;
}

void TFastFileStream::WriteBuffer(std::int64_t Offset, const void* Buffer, std::uint32_t Len) {
    // A negative offset would put the copy in front of the view, and a view longer than 32
    // bits cannot be asked for: both are dropped like any other write that cannot be done.
    if (!FFileMapHandle || Offset < 0 || Len == 0) return;
    const TWriteView View = WriteViewFor(Offset, Len, FGranularity);
    if (View.Length > static_cast<std::int64_t>(UINT32_MAX)) return;
    const auto Length = static_cast<std::uint32_t>(View.Length);
    FPSource = nullptr;
    FPSource = static_cast<std::uint8_t*>(MapFileView(FFileMapHandle, View.Base, Length));
    if (!FPSource) return;
    std::memcpy(FPSource + View.Delta, Buffer, Len);
    UnmapFileView(FPSource, Length);
    FPSource = nullptr;
}

bool CreateSizedFile(const std::string& Path, std::int64_t Size) {
    return CreateFileOfSize(Path, Size);
}
