#pragma once
// How a run ended, or is ending: its cause, the first failure met, in English and as a kind,
// whether its files go, and counts of what happened on the way, for a log.

#include <cstdint>
#include <string>

#include "download/FailureKind.h"

// Why a run ended, or is ending; the first cause counts.
enum class TRunEnd : std::uint8_t {
    None,         // going on, or ended without any of these
    Stopped,      // Stop was called
    Failed,       // FailureText says why
    Refused,      // the server refused a range for good
    HashMismatch, // every byte arrived, and they are not the pinned file's
    AlreadyHere,  // the file was there with the pinned SHA-256: nothing was asked of a server
};

// Failed requests asked again, ranges that a finished part took over, and whether the
// server answered a range with one (206).
struct TRunCounts {
    unsigned Retries = 0;
    unsigned TakeOvers = 0;
    bool RangesServed = false;
    // A pinned file taken from several sources did not match, and was fetched once more
    // from the first source alone.
    bool FetchedAgainFromOne = false;
    // Without a pin: times a fall-back took over from the source in use, from byte 0.
    unsigned SourceChanges = 0;
};

class TRunOutcome {
public:
    // One line of English naming why the run (or its probe) failed: the first cause met;
    // empty when nothing failed.
    const std::string& FailureText() const { return FFailureText; }
    // What kind of failure FailureText names; None when nothing failed.
    TFailureKind FailureKind() const { return FFailureKind; }
    // The file was complete but had another SHA-256 than the pinned one; its temporary and
    // state files are gone and FailureText shows both digests.
    bool HashMismatch() const { return Cause == TRunEnd::HashMismatch; }
    // The server refused a range for good (a 403, 404, 410 ..., or an answer that cannot be
    // used, on three tries in a row); the state is kept.
    bool Refused() const { return Cause == TRunEnd::Refused; }
    // The file under the final name already had the pinned SHA-256: the run made no request.
    bool AlreadyHere() const { return Cause == TRunEnd::AlreadyHere; }

    // Records the cause of a failure and its kind; the first one wins.
    void Note(const std::string& Text, TFailureKind Kind = TFailureKind::Other) {
        if (!FFailureText.empty()) return;
        FFailureText = Text;
        FFailureKind = Kind;
    }
    // The run ends for Ending, unless a cause was given before.
    void EndsFor(TRunEnd Ending) {
        if (Cause == TRunEnd::None) Cause = Ending;
    }

    TRunEnd Cause = TRunEnd::None;
    // The run's files go: they no longer hold what it wrote, or bytes of no file the server
    // has.
    bool DropFiles = false;
    TRunCounts Counts;
    // With several sources: what each did, the bytes it served or why it was set aside.
    std::string SourcesText;

private:
    std::string FFailureText;
    TFailureKind FFailureKind = TFailureKind::None;
};
