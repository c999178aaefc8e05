// The check of a pinned file: its SHA-256 is computed from the complete temporary file
// before the file gets its final name. The file is read a slice at a time from a timer, so
// that the window keeps painting and answering while a large file is checked (a slow hash
// takes seconds per GiB), and a Stop ends the check.

#include <chrono>

#include "download/HttpDownload.h"
#include "platform/Sha256.h"

namespace {

// Each timer tick hashes for about this long before the loop runs again.
constexpr std::chrono::milliseconds SliceTime(50);
constexpr std::size_t StepBytes = 1 << 20;

} // namespace

void THttpDownload::StartHashCheck() {
    FHashFile = std::make_unique<TSha256File>();
    if (!FHashFile->Open(FTempFileName)) {
        FHashFile.reset();
        NoteFailure("could not read " + FTempFileName + " to check its SHA-256");
        EndRun(false);
        return;
    }
    FHashTimer.SetEnabled(true);
}

void THttpDownload::HashStep() {
    // A stop leaves the file complete, with its state: the next run checks it.
    if (FEnd.Cause == TRunEnd::Stopped) {
        FHashTimer.SetEnabled(false);
        FHashFile.reset();
        NoteFailure("stopped while the file's SHA-256 was being checked", TFailureKind::Stopped);
        EndRun(false);
        return;
    }
    const auto Start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - Start < SliceTime)
        if (!FHashFile->Step(StepBytes)) {
            FHashTimer.SetEnabled(false);
            const std::string Actual = FHashFile->Final();
            FHashFile.reset();
            EndRun(HashMatches(Actual));
            return;
        }
}

// A mismatch leaves nothing to resume: every byte was there, and they are not the pinned
// file's.
bool THttpDownload::HashMatches(const std::string& Actual) {
    if (Actual.empty()) { // a read failed, or the system offers no SHA-256
        NoteFailure("could not compute the SHA-256 of " + FTempFileName);
        return false;
    }
    if (Actual == FPinnedSha256) return true;
    NoteFailure("SHA-256 mismatch: expected " + FPinnedSha256 + ", the file has " + Actual,
                TFailureKind::HashMismatch);
    FEnd.Cause = TRunEnd::HashMismatch;
    FEnd.DropFiles = true;
    return false;
}
