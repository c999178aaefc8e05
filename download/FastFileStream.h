#pragma once
// TFastFileStream writes blocks at 64-bit offsets into a file of fixed size. On Windows each
// write maps just the bytes it needs through a short-lived view, copies them and lets the
// view go, so the address space it takes does not grow with the file; elsewhere it writes
// them in place with positioned writes. Blocks of the download's parts arrive interleaved
// and in any order; each is placed on its own.

#include <cstdint>
#include <string>

#include "platform/BlockFile.h"

class TFastFileStream {
public:
    TFastFileStream();
    // Uses Granularity instead of the system's; it must be a multiple of the system's.
    explicit TFastFileStream(std::int64_t Granularity);
    ~TFastFileStream();
    TFastFileStream(const TFastFileStream&) = delete;
    TFastFileStream& operator=(const TFastFileStream&) = delete;

    // Opens an existing regular file (never through a link) at the size it has now; once
    // per writer, before any write. An empty file cannot be opened.
    bool Open(const std::string& AFileName);
    // Copies Len bytes from Buffer to the file at Offset. False, with ErrorText set, when
    // the block cannot be written: not opened, past the end of the file, a full disk, or a
    // file that another process has shortened since Open.
    bool WriteBuffer(std::int64_t Offset, const void* Buffer, std::uint32_t Len);
    // Makes every block written so far reach the disk, so that a record of them can be
    // saved; false, with ErrorText set, when it cannot or the file has been shortened.
    bool Flush();
    // True while FileName still names the file being written, at its full size.
    bool StillInPlace();

    std::int64_t FileSize() const { return FFileSize; }
    // The path given to Open, also when it failed.
    const std::string& FileName() const { return FFileName; }
    // Why the first failed call failed; empty while none has.
    const std::string& ErrorText() const { return FErrorText; }

private:
    bool Fail(const std::string& Text);
    bool CheckWhole();

    std::string FFileName;
    std::string FErrorText;
    TFileHandle FFileHandle = 0;
    TBlockWriter* FFileMapHandle = nullptr;
    std::int64_t FFileSize = 0;
    std::int64_t FGranularity = 0;
};

// Creates the file new at Size bytes, with its disk space allocated. A regular file at Path
// is replaced; a link, a folder or anything else there is not touched. False on any
// failure, a negative size included.
bool CreateSizedFile(const std::string& Path, std::int64_t Size);
