// The job's side of the check of a pinned file (THashCheck): a file whose SHA-256 is not the
// pinned one never gets its final name.

#include "download/HttpDownload.h"

void THttpDownload::StartHashCheck() {
    const bool Started =
        FHashCheck.Start(FTempFileName, [this](const std::string& Actual, bool Stopped) {
            HashChecked(Actual, Stopped);
        });
    if (!Started) {
        FOutcome.Note("could not read " + FTempFileName + " to check its SHA-256");
        EndRun(false);
        return;
    }
    if (FOutcome.Cause == TRunEnd::Stopped) FHashCheck.Stop(); // the receiver of the last report
}

// A stop leaves the file complete, with its state: the next run checks it. A mismatch leaves
// nothing to resume: every byte was there, and they are not the pinned file's.
void THttpDownload::HashChecked(const std::string& Actual, bool Stopped) {
    if (Stopped) {
        FOutcome.Note("stopped while the file's SHA-256 was being checked", TFailureKind::Stopped);
        EndRun(false);
    } else if (Actual.empty()) { // a read failed, or the system offers no SHA-256
        FOutcome.Note("could not compute the SHA-256 of " + FTempFileName);
        EndRun(false);
    } else if (Actual != FPinnedSha256 && FetchAgainFromFirst()) {
        return;
    } else if (Actual != FPinnedSha256) {
        FOutcome.Note("SHA-256 mismatch: expected " + FPinnedSha256 + ", the file has " + Actual,
                      TFailureKind::HashMismatch);
        FOutcome.Cause = TRunEnd::HashMismatch;
        FOutcome.DropFiles = true;
        EndRun(false);
    } else {
        EndRun(true);
    }
}
