/*
 * Appends a download of unknown length to a file made at Open; FCreated and FClosed make Flush,
 * StillInPlace and Close succeed without touching anything before a successful Open or after
 * Close.
 */
#include "download/GrowingFile.h"

#include <cassert>

#include "platform/Files.h"

bool TGrowingFile::Fail(const std::string& Doing) {
    if (FErrorText.empty()) FErrorText = LastFileErrorText(Doing, FFileName);
    return false;
}

bool TGrowingFile::Open() {
    FCreated = FFile.Create(FFileName);
    return FCreated || Fail("create");
}

bool TGrowingFile::Write(std::int64_t Offset, const void* Buffer, std::uint32_t Count) {
    // The offset is only asserted: without asserts the bytes are appended wherever the file ends.
    assert(Offset == FWritten);
    (void)Offset;
    if (!FFile.Write(Buffer, Count)) return Fail("write");
    FWritten += Count;
    return true;
}

bool TGrowingFile::Flush() {
    return !FCreated || FClosed || FFile.Flush() || Fail("write");
}

bool TGrowingFile::StillInPlace() {
    if (!FCreated || FClosed || FFile.StillAt(FFileName)) return true;
    if (FErrorText.empty())
        FErrorText = FFileName + " was replaced or removed by another program during the download";
    return false;
}

// Only a complete file must have all its bytes: an incomplete one is removed anyway.
bool TGrowingFile::Close(bool Complete) {
    if (!FCreated || FClosed) return true;
    FClosed = true;
    return FFile.Close() || !Complete || Fail("write");
}

void TGrowingFile::Discard() {
    Close(false);
    // The file is closed before it is removed.
    RemoveRegularFile(FFileName);
}
