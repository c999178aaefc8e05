#pragma once
// One byte range of a download: an HTTP client that knows its range and its progress, the
// state of its current request and when it asks again after a failure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/HttpCli.h"
#include "platform/Application.h"

// The life of a part. A request is out while it is Asking or Receiving, never more than one;
// between requests a part waits for its pause to pass or for a connection of a server that
// caps them. The job moves a part on at the end of each request (RequestEnded first):
//
//     Ready ─request─> Asking ─body taken─> Receiving
//       ^  <──request ended── (either) ───────┘
//       ├─ pause or connection ── Waiting <─> Parked (both back to Ready)
//       └─> Done, the end: only from Ready, between requests
enum class TPartPhase : std::uint8_t {
    Ready,     // made, restored, or between requests: it asks next
    Asking,    // a request is out, and no body of its answer is taken (yet)
    Receiving, // the answer's body goes into the file
    Waiting,   // asks again when its pause is over
    Parked,    // waits until the job has a connection for it
    Done,      // asks for nothing more: its range is fetched, or the run is ending
};

class TPartHttp : public THttpCli {
public:
    TPartPhase Phase() const { return FPhase; }
    std::int64_t StartOffset() const { return FStartOffset; }
    std::int64_t EndOffset() const { return FEndOffset; }
    // The range itself; what a request asks for is chosen when it goes out (BeginRequest).
    void SetStartOffset(std::int64_t Value) { FStartOffset = Value; }
    void SetEndOffset(std::int64_t Value) { FEndOffset = Value; }

    // Bytes of the range received over all requests of the part.
    std::int64_t RcvdSize = 0;
    // The part asks for nothing more.
    bool Done() const { return FPhase == TPartPhase::Done; }
    void SetDone() { Enter(TPartPhase::Done); }
    // Watchdog ticks without accepted data.
    std::uint8_t TimeoutSign = 0;

    // The first byte that the answer's Content-Range names; -1 when it names none.
    std::int64_t ContentRangeStart() const;
    // The size of the whole file that the answer's Content-Range names ("bytes 0-9/5000",
    // also a 416's "bytes */5000"); -1 when it names none.
    std::int64_t ContentRangeTotal() const;

    std::int64_t Length() const { return FEndOffset - FStartOffset + 1; }
    // Every byte of the range has arrived; never for a range without an end.
    bool Complete() const { return !FOpenEnded && RcvdSize >= Length(); }
    // The part asks for a whole document of unknown size: no range, no end to reach.
    void AskWholeDocument();
    bool OpenEnded() const { return FOpenEnded; }
    // The first byte of the range that has not arrived: where its next request begins.
    std::int64_t NextByte() const { return FStartOffset + RcvdSize; }

    // A request goes out for the bytes from NextByte to AnswerEnd (-1: wherever the server
    // ends it); a part of open end asks for the whole document, without a range. The part
    // must be Ready: one request at a time.
    void BeginRequest(std::int64_t AnswerEnd);
    // The request has ended (its handler runs): the part is Ready, unless it was Done.
    void RequestEnded();
    // A request is out.
    bool RequestOut() const {
        return FPhase == TPartPhase::Asking || FPhase == TPartPhase::Receiving;
    }
    std::int64_t RequestedBegin() const { return FRequestedBegin; }
    // The current answer's body goes into the file.
    bool Accepting() const { return FPhase == TPartPhase::Receiving; }
    void Accept();
    // A 200 carries the whole file, up to its last byte.
    void AcceptWhole(std::int64_t LastByte);
    // A 206 is taken only when it starts where the request asked; otherwise the range is
    // asked for again later.
    void AcceptIfStartsAt(std::int64_t First);
    bool Rejected() const { return FRejected; }
    // The range has shrunk below what the current answer still carries.
    bool AnswerRunsPastEnd() const { return FAnswerEnd > FEndOffset; }
    // The last byte the current request asked for; -1: wherever the server ends it.
    std::int64_t AnswerEnd() const { return FAnswerEnd; }
    // Bytes of the current answer that went into the file.
    void AddReceived(std::int64_t Count);
    // The present speed: how long the current request has run and what it has brought.
    std::int64_t RequestElapsedMs(std::chrono::steady_clock::time_point Now) const;
    std::int64_t RequestRcvd() const { return FRequestRcvd; }
    // Bytes a second of the connection: of the current (or just ended) answer once it has
    // brought enough to tell, else of the last one that did; 0 before any did.
    std::int64_t Speed(std::chrono::steady_clock::time_point Now) const;
    // A new part that takes over from a finished one expects that one's speed: its
    // connection goes to the same server.
    void ExpectSpeed(std::int64_t BytesPerSecond) { FLastAnswerSpeed = BytesPerSecond; }

    // The part becomes the whole file from byte 0, which its current answer is carrying.
    void TakeWholeFile(std::int64_t FileSize);
    // A finished range right before this one becomes its front: its bytes count as received.
    void TakeFront(const TPartHttp& Finished);

    // The next pause is the first one again and no failures are counted: data arrived.
    void ResetRetries(unsigned FirstDelayMs);
    // Counts a failed request; returns the failures in a row.
    unsigned CountFailure() { return ++FFailedTries; }
    // Looks, after a failed request, whether the part has received bytes since the last
    // look; returns how long it has gone without. Bytes received end a row of refusals.
    std::int64_t MsWithoutProgress(std::chrono::steady_clock::time_point Now);
    // Counts an answer that refused the range or could not be used; returns how many came
    // in a row. Any other failure, or bytes received, ends the row.
    unsigned CountRefusal() { return ++FRefusals; }
    void EndRefusals() { FRefusals = 0; }
    // The pause after this failure: it doubles with every failure in a row, up to MaxDelayMs.
    unsigned NextBackOffMs(unsigned MaxDelayMs);
    // Asks again through Resume after DelayMs.
    void ResumeAfter(unsigned DelayMs, std::function<void()> Resume);
    // Waits without a time of its own until the job has a connection for it (ResumeAfter).
    void Park();
    bool Parked() const { return FPhase == TPartPhase::Parked; }
    // Waiting to ask again, parked or with its time set.
    bool RetryPending() const { return FPhase == TPartPhase::Waiting || Parked(); }
    // A waiting part is Ready again, without asking.
    void CancelRetry();
    // When the part asks again on its own after a failed request, and the earliest moment it
    // may ask at all, also when it is handed a connection earlier: a server that refused
    // hears from a part at most once a second, and not before the time it named.
    std::chrono::steady_clock::time_point RetryAt, EarliestRequest;
    std::chrono::steady_clock::time_point RequestStart() const { return FRequestStart; }

    // The watchdog found the part stalled: its request ends, and the part is asked again at
    // once rather than after a pause.
    void AbortByWatchdog();
    // Whether the request that just ended was the watchdog's doing; asked once per request.
    bool TakeWatchdogAbort();

    // Ends the part's request without a word to its owner: the part is being let go.
    void Silence();

private:
    // Moves the part to its next phase; only the moves drawn in TPartPhase are allowed.
    void Enter(TPartPhase Next);

    TPartPhase FPhase = TPartPhase::Ready;
    std::int64_t FStartOffset = 0;
    std::int64_t FEndOffset = 0;
    bool FOpenEnded = false;

    // What the current request asked for and whether its answer is taken.
    std::int64_t FRequestedBegin = 0;
    // The last byte the current answer carries; when the range has shrunk below it since the
    // request went out, the connection is cut once the range is full.
    std::int64_t FAnswerEnd = -1;
    // When the current request went out and how much of its answer went into the file: the
    // part's present speed.
    std::chrono::steady_clock::time_point FRequestStart;
    std::int64_t FRequestRcvd = 0;
    std::chrono::steady_clock::time_point FLastData; // when the last block came
    std::int64_t FLastAnswerSpeed = 0;
    bool FRejected = false; // a 206 for other bytes than asked: ask again later
    bool FAbortedByWatchdog = false;

    // Pause before the next request after a failure; doubles up to a limit.
    unsigned FRetryDelayMs = 0;
    unsigned FFailedTries = 0; // failed requests since data last arrived
    unsigned FRefusals = 0;    // refusals in a row
    // RcvdSize at the last look after a failure, and when it last grew (or the part was made).
    std::int64_t FProgressMark = 0;
    std::chrono::steady_clock::time_point FLastProgress = std::chrono::steady_clock::now();
    std::unique_ptr<TTimer> FRetryTimer;
};
