#include "download/PartHttp.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "download/RetryAfter.h"
#include "platform/Text.h"

namespace {

// The first byte that a Content-Range names ("bytes 500-999/5000"); -1 when it names none.
std::int64_t RangeFirst(const std::string& Value) {
    const std::string Unit = "bytes ";
    if (Value.size() <= Unit.size() || !SameTextAscii(Value.substr(0, Unit.size()), Unit))
        return -1;
    const std::size_t Dash = Value.find('-', Unit.size());
    if (Dash == std::string::npos) return -1;
    std::int64_t First = -1;
    return ParseInt(TrimBlanks(Value.substr(Unit.size(), Dash - Unit.size())), First) ? First : -1;
}

// The size of the whole file that a Content-Range names (also a 416's "bytes */5000"); -1
// when it names none.
std::int64_t RangeTotal(const std::string& Value) {
    const std::size_t Slash = Value.rfind('/');
    if (Slash == std::string::npos) return -1;
    std::int64_t Total = -1;
    return ParseInt(std::string_view(Value).substr(Slash + 1), Total) ? Total : -1;
}

// The moves drawn in TPartPhase.
[[maybe_unused]] bool AllowedMove(TPartPhase From, TPartPhase To) {
    switch (From) {
    case TPartPhase::Ready:
        return To != TPartPhase::Ready && To != TPartPhase::Receiving;
    case TPartPhase::Asking:
        return To == TPartPhase::Receiving || To == TPartPhase::Ready;
    case TPartPhase::Receiving:
        return To == TPartPhase::Ready;
    case TPartPhase::Waiting:
    case TPartPhase::Parked:
        return To == TPartPhase::Ready || To == TPartPhase::Waiting || To == TPartPhase::Parked;
    case TPartPhase::Done:
        return false;
    }
    return false;
}

// An answer shorter than this says little about the speed of its connection.
constexpr std::int64_t SpeedSampleBytes = 256 * 1024;

} // namespace

void TPartHttp::AskWholeDocument() {
    FStartOffset = 0;
    FEndOffset = -1;
    FOpenEnded = true;
}

void TPartHttp::Enter(TPartPhase Next) {
    assert(AllowedMove(FPhase, Next));
    FPhase = Next;
    // A woken part waits only for its timer; once it moves on, the connection is taken
    // (or, parked again, it waits for a new one).
    if (Next != TPartPhase::Waiting) FWoken = false;
}

void TPartHttp::BeginRequest(std::int64_t AnswerEnd) {
    assert(!Busy());
    Enter(TPartPhase::Asking);
    const auto Took =
        std::chrono::duration_cast<std::chrono::microseconds>(FLastData - FRequestStart).count();
    if (FRequestRcvd >= SpeedSampleBytes && Took > 0)
        FLastAnswerSpeed = FRequestRcvd * 1000000 / Took;
    FRequestedBegin = NextByte();
    FAnswerEnd = AnswerEnd;
    FRequestStart = std::chrono::steady_clock::now();
    FRequestRcvd = 0;
    FSuccessorOpened = false;
    FRejected = false;
    // A request never ends inside GetASync: its outcome comes from the loop.
    [[maybe_unused]] const bool Started =
        FOpenEnded ? GetASync() : GetASync(FRequestedBegin, AnswerEnd);
    assert(Started);
}

void TPartHttp::RequestEnded() {
    if (RequestOut()) Enter(TPartPhase::Ready);
}

void TPartHttp::Accept() {
    assert(RequestOut());
    Enter(TPartPhase::Receiving);
}

void TPartHttp::AcceptWhole(std::int64_t LastByte) {
    Accept();
    FAnswerEnd = LastByte;
}

void TPartHttp::AddReceived(std::int64_t Count) {
    FLastData = std::chrono::steady_clock::now();
    if (FRequestRcvd == 0) FFirstData = FLastData;
    RcvdSize += Count;
    FRequestRcvd += Count;
}

bool TPartHttp::EndsWithinFirstByteTime(std::chrono::steady_clock::time_point Now) const {
    if (!Accepting() || FAnswerEnd < 0 || FRequestRcvd == 0) return false;
    const std::int64_t BytesPerSecond = Speed(Now);
    if (BytesPerSecond <= 0) return false;
    const std::int64_t Left = std::min(FAnswerEnd, FEndOffset) + 1 - NextByte();
    const auto FirstByteMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(FFirstData - FRequestStart).count();
    return Left * 1000 / BytesPerSecond <= FirstByteMs;
}

std::int64_t TPartHttp::Speed(std::chrono::steady_clock::time_point Now) const {
    const auto Took = std::chrono::duration_cast<std::chrono::microseconds>(
                          (Busy() ? Now : FLastData) - FRequestStart)
                          .count();
    if (FRequestRcvd >= SpeedSampleBytes && Took > 0) return FRequestRcvd * 1000000 / Took;
    return FLastAnswerSpeed;
}

std::int64_t TPartHttp::RequestElapsedMs(std::chrono::steady_clock::time_point Now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now - FRequestStart).count();
}

// The answer in hand already carries the whole file; a later request resumes from what has
// arrived.
void TPartHttp::TakeWholeFile(std::int64_t FileSize) {
    FStartOffset = 0;
    FEndOffset = FileSize - 1;
    FRequestedBegin = 0;
    RcvdSize = 0;
}

// The next byte to ask for stays the same: the front's bytes are all there.
void TPartHttp::TakeFront(const TPartHttp& Finished) {
    FStartOffset = Finished.StartOffset();
    RcvdSize += Finished.Length();
}

TAnswerHead TPartHttp::AnswerHead() const {
    TAnswerHead Head;
    Head.Status = StatusCode();
    Head.ContentLength = ContentLength();
    std::string Range;
    if (ResponseHeader("Content-Range", Range)) {
        Head.RangeFirst = RangeFirst(Range);
        Head.RangeTotal = RangeTotal(Range);
    }
    Head.HasETag = ResponseHeader("ETag", Head.ETag);
    Head.HasLastModified = ResponseHeader("Last-Modified", Head.LastModified);
    ResponseHeader("Content-Encoding", Head.ContentEncoding);
    return Head;
}

TRangeNow TPartHttp::RangeNow(std::chrono::steady_clock::time_point Now) const {
    TRangeNow Range;
    Range.Next = NextByte();
    Range.End = FEndOffset;
    Range.Done = Done();
    Range.Asking = Busy();
    Range.Receiving = Accepting();
    Range.AnswerEnd = FAnswerEnd;
    Range.RequestRcvd = FRequestRcvd;
    Range.ElapsedMs = RequestElapsedMs(Now);
    Range.Speed = Speed(Now);
    return Range;
}

std::string TPartHttp::FailedTryText(std::uint16_t ErrCode) const {
    std::string Bytes = "bytes " + IntToStr(NextByte()) + "-" + IntToStr(FEndOffset);
    if (ErrCode != 0) return "asking for " + Bytes + ": " + ErrorText();
    std::string Text = StatusText(), Range;
    if (FRejected && ResponseHeader("Content-Range", Range))
        Text += " with the Content-Range \"" + Range + "\"";
    return Text + " for " + Bytes;
}

// An answer that runs past the end of the range (a 200 carrying the whole file, which another
// part now fetches the rest of): nothing past the end is written, and the connection ends as
// soon as the range is full.
void TPartHttp::CutPastEnd() {
    if (Complete() && AnswerRunsPastEnd() && Busy()) Abort();
}

// A server that refused may name when to come back (503, 429 with Retry-After).
TFailedTry TPartHttp::FailedTry(std::uint16_t ErrCode) const {
    TFailedTry Try;
    Try.Status = StatusCode();
    Try.ErrCode = ErrCode;
    Try.Elsewhere = FRejected;
    Try.Rcvd = RcvdSize;
    Try.RequestStart = FRequestStart;
    std::string Value;
    std::int64_t NamedMs = 0;
    if (ErrCode == 0 && ResponseHeader("Retry-After", Value) &&
        RetryAfterDelayMs(Value, UnixNow(), NamedMs))
        Try.RetryAfterMs = NamedMs;
    return Try;
}

void TPartHttp::ResumeAfter(unsigned DelayMs, std::function<void()> Resume) {
    Enter(TPartPhase::Waiting);
    FRetryTimer = std::make_unique<TTimer>();
    // A timer of no interval never fires.
    FRetryTimer->SetInterval(std::max(DelayMs, 1u));
    FRetryTimer->SetOnTimer([this, Resume = std::move(Resume)](TTimer* Timer) {
        Timer->SetEnabled(false);
        Enter(TPartPhase::Ready);
        Resume();
    });
}

void TPartHttp::ResumeWhenDue(bool KeepBackOff, std::function<void()> Resume) {
    const auto When =
        KeepBackOff ? std::max(Tries.EarliestRequest, Tries.RetryAt) : Tries.EarliestRequest;
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(When - TRetryClock::now()).count();
    ResumeAfter(Ms > 0 ? static_cast<unsigned>(Ms) : 0, std::move(Resume));
}

void TPartHttp::Wake(bool KeepBackOff, std::function<void()> Resume) {
    ResumeWhenDue(KeepBackOff, std::move(Resume));
    FWoken = true;
}

void TPartHttp::Park() {
    FRetryTimer.reset();
    Enter(TPartPhase::Parked);
}

void TPartHttp::CancelRetry() {
    FRetryTimer.reset();
    if (RetryPending()) Enter(TPartPhase::Ready);
}

void TPartHttp::AbortByWatchdog() {
    FAbortedByWatchdog = true;
    Abort();
}

bool TPartHttp::TakeWatchdogAbort() {
    const bool ByWatchdog = FAbortedByWatchdog;
    FAbortedByWatchdog = false;
    return ByWatchdog;
}

void TPartHttp::Silence() {
    OnDocBegin = nullptr;
    OnDocData = nullptr;
    OnRequestDone = nullptr;
    CancelRetry();
    Abort();
}
