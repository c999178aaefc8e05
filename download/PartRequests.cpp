// The parts' requests: each asks for the bytes its range still lacks, writes what arrives at
// its place in the file, and is asked again when its request fails.

#include <algorithm>
#include <cassert>

#include "download/HttpDownload.h"
#include "download/RunWriter.h"

namespace {

bool IsAcceptedStatus(int Status) {
    return Status == 200 || Status == 206;
}

} // namespace

std::unique_ptr<TPartHttp> THttpDownload::NewPart() {
    auto Part = std::make_unique<TPartHttp>();
    Part->Agent = Agent;
    Part->Proxy = Proxy;
    Part->RequestVer = "1.1";
    Part->OnDocBegin = [this](THttpCli* Sender) { PartDocBegin(static_cast<TPartHttp*>(Sender)); };
    Part->OnDocData = [this](THttpCli* Sender, const void* Buffer, int Len) {
        PartDocData(static_cast<TPartHttp*>(Sender), Buffer, Len);
    };
    Part->OnRequestDone = [this](THttpCli* Sender, THttpRequest, std::uint16_t ErrCode) {
        PartRequestDone(static_cast<TPartHttp*>(Sender), ErrCode);
    };
    FRetry.DataArrived(Part->Tries);
    return Part;
}

void THttpDownload::IssueRequest(TPartHttp* Part) {
    assert(FPhase == TRunPhase::Fetching && FHttpParts.Holds(Part));
    TDownloadSource* Source = SourceFor(Part);
    // No source serves now, or the range is kept for one whose answer is due: it waits for
    // a source to join.
    if (!Source || !Source->Serving()) {
        Part->Source = Source;
        Part->Park();
        return;
    }
    MovePart(Part, Source);
    // Every request asks the address as given, not where the probe's redirects led, so that
    // it follows the redirects afresh and gets a link that has not expired.
    Part->URL = Source->Address;
    Part->IfRange = Source->Answers.IfRangeValue();
    UseOpenedConnection(Part, *Source);
    if (Part->OpenEnded()) {
        Part->BeginRequest(-1);
    } else {
        // The span planner sizes the request from the part's speed and what is left.
        Part->BeginRequest(TSpanPlanner::RequestEnd(Part->NextByte(), Part->EndOffset(),
                                                    Part->Speed(std::chrono::steady_clock::now()),
                                                    FFileSize - FTotalRcvdSize, SpanShares()));
    }
    // A request never ends inside IssueRequest: its outcome comes from the loop.
    assert(Part->Phase() == TPartPhase::Asking);
}

void THttpDownload::PartDocData(TPartHttp* Part, const void* Buffer, int Len) {
    assert(FThread.IsCurrent());
    if (Len < 1 || FPhase != TRunPhase::Fetching || !Part->Accepting()) return;
    Part->TimeoutSign = 0;
    FRetry.DataArrived(Part->Tries);
    // Nothing past the part's end: those bytes are another part's, or no one's.
    const std::int64_t Count = Part->Room(Len);
    if (Count <= 0) return;
    if (!FWriter->Write(Part->NextByte(), Buffer, static_cast<std::uint32_t>(Count))) {
        FailRun(FWriter->ErrorText());
        return;
    }
    Part->AddReceived(Count);
    Part->Source->BytesServed += Count;
    FTotalRcvdSize += Count;
    Part->CutPastEnd();
    OpenAheadFor(Part);
}

// A part of a run that is over, or one that was let go, has nothing more to do here.
void THttpDownload::PartRequestDone(TPartHttp* Part, std::uint16_t ErrCode) {
    assert(FThread.IsCurrent());
    if (!FHttpParts.Holds(Part)) return;
    Part->CancelRetry();
    Part->RequestEnded();
    const bool ByWatchdog = Part->TakeWatchdogAbort();
    switch (FPhase) {
    case TRunPhase::Fetching:
        if (AskAgain(Part, ErrCode, ByWatchdog)) return;
        break;
    case TRunPhase::Ending:
        break; // the part ends with the run
    default:
        return; // no request of a run ends after its parts
    }
    if (Part->Complete()) FResume.Changed(); // saved at the next tick, if the run goes on
    Part->SetDone();
    if (Part->Complete()) HandOver(*Part);
    RunMayEnd();
}

// Whether the part asks again after its request: a failed request is asked again, at once
// after the watchdog's abort, else after a pause or when a capping server has a connection
// for it; a delivered span is followed by the next one of its range. An answer may also end,
// well formed, before the bytes asked for (some servers cap the bytes of one answer): the
// rest is asked for next, and only an answer that brought nothing counts as a failure. A
// complete range is never asked again, whatever became of the request: a range past the end
// is never asked.
bool THttpDownload::AskAgain(TPartHttp* Part, std::uint16_t ErrCode, bool ByWatchdog) {
    // A body without a size cannot be continued: the run ends with its one request, which
    // only a 200 ends well (nothing else was asked for).
    if (Part->OpenEnded()) {
        if (ErrCode == 0 && Part->StatusCode() == 200)
            Part->WholeArrived();
        else
            FOutcome.Note(ErrCode ? Part->ErrorText() : Part->StatusText());
        return false;
    }
    if (Part->Complete()) return false;
    if (ErrCode != 0 || Part->Rejected() || !IsAcceptedStatus(Part->StatusCode()) ||
        Part->RequestRcvd() == 0) {
        // Its source was dropped or set aside meanwhile: the range asks another at once.
        if (!Part->Source->Serving()) {
            ResumePart(Part);
            return true;
        }
        if (WaitForConnection(Part, ErrCode) || TriesUsedUp(Part, ErrCode)) return true;
        ++FOutcome.Counts.Retries;
        if (ByWatchdog)
            ResumePart(Part);
        else
            ScheduleRetry(Part, ErrCode);
        return true;
    }
    ResumePart(Part);
    return true;
}

void THttpDownload::ResumePart(TPartHttp* Part) {
    // A pause may end after the run began to end: the part waits then to be wound down.
    if (FPhase != TRunPhase::Fetching) return;
    IssueRequest(Part);
}
