#pragma once
// TFastFileStream writes blocks at 64-bit offsets into a file of fixed size through
// short-lived mapped views: each write maps just the bytes it needs, copies them and lets
// the view go, so the address space it takes does not grow with the file. Blocks of the
// download's parts arrive interleaved and in any order; each is placed on its own.

#include <cstdint>
#include <string>

#include "platform/MappedFile.h"

// Where the view of one write lies: the aligned file offset it starts at, where the data
// begins inside it, and its length.
struct TWriteView {
    std::int64_t Base;
    std::int64_t Delta;
    std::int64_t Length;
};
TWriteView WriteViewFor(std::int64_t Offset, std::uint32_t Len, std::int64_t Granularity);

class TFastFileStream {
public:
    TFastFileStream();
    // Uses Granularity instead of the system's; it must be a multiple of the system's.
    explicit TFastFileStream(std::int64_t Granularity);
    ~TFastFileStream();
    TFastFileStream(const TFastFileStream&) = delete;
    TFastFileStream& operator=(const TFastFileStream&) = delete;

    // Opens an existing file and maps it whole; once per writer, before any write. An
    // empty file cannot be mapped.
    bool Open(const std::string& AFileName);
    // Copies Len bytes from Buffer to the file at Offset. A write that cannot be done (no
    // mapping, a block reaching past the end of the file) is dropped without a report.
    void WriteBuffer(std::int64_t Offset, const void* Buffer, std::uint32_t Len);

    std::int64_t FileSize() const { return FFileSize; }
    // The path given to Open, also when it failed.
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    TFileHandle FFileHandle = 0;
    TFileMapping* FFileMapHandle = nullptr;
    std::uint8_t* FPSource = nullptr;
    std::int64_t FFileSize = 0;
    std::int64_t FPageSize = 0;
    std::int64_t FGranularity = 0;
};

// Creates or replaces the file at Size bytes, with its disk space allocated; false on any
// failure, a negative size included.
bool CreateSizedFile(const std::string& Path, std::int64_t Size);
