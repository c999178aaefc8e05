/*
 * Passes each operation to TFastFileStream. Failed keeps the stream's first error text and returns
 * false, so each call written as "operation || Failed()" returns false with its reason kept.
 */
#include "download/RangedFile.h"

#include <cassert>

bool TRangedFile::Failed() {
    if (FErrorText.empty()) FErrorText = FStream->ErrorText();
    return false;
}

bool TRangedFile::Open() {
    FStream = std::make_unique<TFastFileStream>();
    if (FStream->Open(FFileName)) return true;
    Failed();
    FStream.reset();
    return false;
}

bool TRangedFile::Write(std::int64_t Offset, const void* Buffer, std::uint32_t Count) {
    assert(FStream); // only parts of an open run write
    return FStream->WriteBuffer(Offset, Buffer, Count) || Failed();
}

bool TRangedFile::Flush() {
    // With no stream open, Flush and StillInPlace report success.
    return !FStream || FStream->Flush() || Failed();
}

bool TRangedFile::StillInPlace() {
    return !FStream || FStream->StillInPlace() || Failed();
}

bool TRangedFile::Close(bool Complete) {
    if (!FStream) return true;
    const bool Kept = Complete || FStream->Flush() || Failed();
    FStream.reset();
    return Kept;
}
