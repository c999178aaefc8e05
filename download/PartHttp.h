#pragma once
// One byte range of a download: an HTTP client that knows its range and its progress.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/Application.h"
#include "platform/HttpCli.h"

class TPartHttp : public THttpCli {
public:
    std::int64_t StartOffset() const { return FStartOffset; }
    std::int64_t EndOffset() const { return FEndOffset; }
    // Also set the matching end of the range of the next request.
    void SetStartOffset(std::int64_t Value);
    void SetEndOffset(std::int64_t Value);

    // Bytes of the range received over all requests of the part.
    std::int64_t RcvdSize = 0;
    // The part's request has ended for good.
    bool Done = false;
    // Watchdog ticks without accepted data.
    std::uint8_t TimeoutSign = 0;

    // The first byte that the answer's Content-Range names; -1 when it names none.
    std::int64_t ContentRangeStart() const;
    // The size of the whole file that the answer's Content-Range names ("bytes 0-9/5000",
    // also a 416's "bytes */5000"); -1 when it names none.
    std::int64_t ContentRangeTotal() const;

    std::int64_t Length() const { return FEndOffset - FStartOffset + 1; }
    bool Complete() const { return RcvdSize >= Length(); }

private:
    friend class THttpDownload;

    std::int64_t FStartOffset = 0;
    std::int64_t FEndOffset = 0;

    // What the current request asked for and whether its answer is taken.
    std::int64_t FRequestedBegin = 0;
    // The last byte the current answer carries; when the range has shrunk below it since the
    // request went out, the connection is cut once the range is full.
    std::int64_t FAnswerEnd = -1;
    // When the current request went out and how much of its answer went into the file: the
    // part's present speed.
    std::chrono::steady_clock::time_point FRequestStart;
    std::int64_t FRequestRcvd = 0;
    bool FAccepting = false; // the answer's body goes into the file
    bool FRejected = false;  // a 206 for other bytes than asked: ask again later
    bool FAbortedByWatchdog = false;

    // Pause before the next request after a failure; doubles up to a limit.
    bool FRetryPending = false;
    unsigned FRetryDelayMs = 0;
    unsigned FFailedTries = 0; // failed requests since data last arrived
    std::unique_ptr<TTimer> FRetryTimer;
};
