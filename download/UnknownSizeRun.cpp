/*
 * Wraps the one temporary file of a sizeless run; FCreated and FClosed make Close run once, and
 * make StillInPlace true before creation and after closing.
 */
#include "download/UnknownSizeRun.h"

#include "platform/Files.h"

bool TUnknownSizeRun::Create() {
    FCreated = FFile.Create(FTempFileName);
    return FCreated;
}

bool TUnknownSizeRun::Write(const void* Buffer, std::size_t Count) {
    return FFile.Write(Buffer, Count);
}

// Only a 200 carries the file: nothing else was asked for.
void TUnknownSizeRun::RequestEnded(int Status, std::uint16_t ErrCode) {
    // Each call overwrites the last; any error code fails the run.
    FEndedWell = ErrCode == 0 && Status == 200;
}

bool TUnknownSizeRun::StillInPlace() const {
    return !FCreated || FClosed || FFile.StillAt(FTempFileName);
}

bool TUnknownSizeRun::Close() {
    if (!FCreated || FClosed) return true;
    FClosed = true;
    return FFile.Close();
}

void TUnknownSizeRun::Discard() {
    Close();
    RemoveRegularFile(FTempFileName);
}
