#pragma once
// One byte range of a download: an HTTP client that knows its range and its progress, the
// state of its current request and when it asks again after a failure.

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "download/AnswerCheck.h"
#include "download/RetryPolicy.h"
#include "download/SpanPlanner.h"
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

struct TDownloadSource;

class TPartHttp : public THttpCli {
public:
    // The server the part's requests go to (download/Sources.h); the job may move the part
    // to another between requests.
    TDownloadSource* Source = nullptr;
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

    // What the head of the current answer says, for the check of the answer.
    TAnswerHead AnswerHead() const;
    // Where the range stands now, for the span planner.
    TRangeNow RangeNow(std::chrono::steady_clock::time_point Now) const;

    // The bytes of the range; a part of open end has no length.
    std::int64_t Length() const {
        assert(!FOpenEnded);
        return FEndOffset - FStartOffset + 1;
    }
    // Of Offered bytes of an answer, how many the range still takes: all of them when it has
    // no end.
    std::int64_t Room(std::int64_t Offered) const {
        return FOpenEnded ? Offered : std::min(Offered, Length() - RcvdSize);
    }
    // Every byte of the range has arrived; for a range without an end, once its answer has
    // ended well (WholeArrived).
    bool Complete() const { return FOpenEnded ? FWholeArrived : RcvdSize >= Length(); }
    // The part asks for a whole document of unknown size: no range, no end to reach.
    void AskWholeDocument();
    bool OpenEnded() const { return FOpenEnded; }
    // The answer of a part of open end has ended well: the document is whole.
    void WholeArrived() { FWholeArrived = FOpenEnded; }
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
    // The answer carries other bytes than asked: nothing of it is taken, and the range is
    // asked for again later.
    void Reject() { FRejected = true; }
    bool Rejected() const { return FRejected; }
    // The range has shrunk below what the current answer still carries.
    bool AnswerRunsPastEnd() const { return FAnswerEnd > FEndOffset; }
    // Ends the request once the range is full when its answer runs past the range's end.
    void CutPastEnd();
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
    // The current answer ends, at its present speed, within the time its first byte took to
    // come: a connection opened now for the next request is ready about when it ends.
    bool EndsWithinFirstByteTime(std::chrono::steady_clock::time_point Now) const;
    // A connection was opened ahead for a request after the current one.
    bool SuccessorOpened() const { return FSuccessorOpened; }
    void SuccessorOpens() { FSuccessorOpened = true; }
    // A new part that takes over from a finished one expects that one's speed: its
    // connection goes to the same server.
    void ExpectSpeed(std::int64_t BytesPerSecond) { FLastAnswerSpeed = BytesPerSecond; }

    // The part becomes the whole file from byte 0, which its current answer is carrying.
    void TakeWholeFile(std::int64_t FileSize);
    // A finished range right before this one becomes its front: its bytes count as received.
    void TakeFront(const TPartHttp& Finished);

    // The part's failed tries, its pause and when it asks again (see TRetryPolicy).
    TTries Tries;
    // How the request that just ended failed, for the retry policy, and in one line: what
    // became of the request for the bytes the part still lacks.
    TFailedTry FailedTry(std::uint16_t ErrCode) const;
    std::string FailedTryText(std::uint16_t ErrCode) const;
    // Asks again through Resume after DelayMs.
    void ResumeAfter(unsigned DelayMs, std::function<void()> Resume);
    // Asks again through Resume at the earliest time its tries allow; with KeepBackOff not
    // before its own pause is over either.
    void ResumeWhenDue(bool KeepBackOff, std::function<void()> Resume);
    // The job hands the part a connection that has just come free: as ResumeWhenDue, and
    // until its request goes out the part is not offered another one.
    void Wake(bool KeepBackOff, std::function<void()> Resume);
    // Handed a connection that its request has not yet taken.
    bool Woken() const { return FWoken; }
    // Waits without a time of its own until the job has a connection for it (ResumeAfter).
    void Park();
    bool Parked() const { return FPhase == TPartPhase::Parked; }
    // Waiting to ask again, parked or with its time set.
    bool RetryPending() const { return FPhase == TPartPhase::Waiting || Parked(); }
    // A waiting part is Ready again, without asking.
    void CancelRetry();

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
    bool FWoken = false;
    std::int64_t FStartOffset = 0;
    std::int64_t FEndOffset = 0;
    bool FOpenEnded = false;
    bool FWholeArrived = false;

    // What the current request asked for and whether its answer is taken.
    std::int64_t FRequestedBegin = 0;
    // The last byte the current answer carries; when the range has shrunk below it since the
    // request went out, the connection is cut once the range is full.
    std::int64_t FAnswerEnd = -1;
    // When the current request went out and how much of its answer went into the file: the
    // part's present speed.
    std::chrono::steady_clock::time_point FRequestStart;
    std::int64_t FRequestRcvd = 0;
    std::chrono::steady_clock::time_point FFirstData; // when its first block came
    std::chrono::steady_clock::time_point FLastData;  // when the last block came
    bool FSuccessorOpened = false;
    std::int64_t FLastAnswerSpeed = 0;
    bool FRejected = false; // a 206 for other bytes than asked: ask again later
    bool FAbortedByWatchdog = false;

    std::unique_ptr<TTimer> FRetryTimer;
};
