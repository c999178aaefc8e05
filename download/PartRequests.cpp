// The parts' requests: each asks for the bytes its range still lacks, writes what arrives at
// its place in the file, and is asked again when its request fails.

#include <algorithm>
#include <cassert>

#include "download/FastFileStream.h"
#include "download/HttpDownload.h"

namespace {

bool IsAcceptedStatus(int Status) {
    return Status == 200 || Status == 206;
}

} // namespace

TPartHttp* THttpDownload::AddPart() {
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
    FHttpParts.push_back(std::move(Part));
    return FHttpParts.back().get();
}

void THttpDownload::IssueRequest(TPartHttp* Part) {
    assert(FPhase == TRunPhase::Fetching && IsCurrentPart(Part));
    Part->IfRange = FAnswers.IfRangeValue();
    Part->BeginRequest(Part->OpenEnded() ? -1 : RequestEnd(*Part));
    // A request never ends inside IssueRequest: its outcome comes from the loop.
    assert(Part->Phase() == TPartPhase::Asking);
}

// Part becomes the only part: the whole file from byte 0, which its answer is carrying.
void THttpDownload::FallBackToOnePart(TPartHttp* Keeper) {
    std::vector<std::unique_ptr<TPartHttp>> Others;
    for (auto& Part : FHttpParts)
        if (Part.get() != Keeper) Others.push_back(std::move(Part));
    FHttpParts.erase(std::remove(FHttpParts.begin(), FHttpParts.end(), nullptr), FHttpParts.end());
    for (auto& Part : Others)
        Part->Silence();
    ReleaseLater(std::move(Others));
    Keeper->TakeWholeFile(FFileSize);
    FTotalRcvdSize = 0;
    FPrevRcvdSize = 0;
    assert(RangesTileFile());
}

void THttpDownload::PartDocData(TPartHttp* Part, const void* Buffer, int Len) {
    assert(OnJobThread());
    if (Len < 1 || FPhase != TRunPhase::Fetching || !Part->Accepting()) return;
    Part->TimeoutSign = 0;
    FRetry.DataArrived(Part->Tries);
    // Nothing past the part's end: those bytes are another part's, or no one's.
    const std::int64_t Count = std::min<std::int64_t>(Len, Part->Length() - Part->RcvdSize);
    if (Count <= 0) return;
    if (!FFileStream->WriteBuffer(Part->StartOffset() + Part->RcvdSize, Buffer,
                                  static_cast<std::uint32_t>(Count))) {
        FailRun(FFileStream->ErrorText());
        return;
    }
    Part->AddReceived(Count);
    FTotalRcvdSize += Count;
    CutPastEnd(Part);
}

// A part of a run that is over, or one that was let go, has nothing more to do here.
void THttpDownload::PartRequestDone(TPartHttp* Part, std::uint16_t ErrCode) {
    assert(OnJobThread());
    if (!IsCurrentPart(Part)) return;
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
    if (Part->Complete()) return false;
    if (ErrCode != 0 || Part->Rejected() || !IsAcceptedStatus(Part->StatusCode()) ||
        Part->RequestRcvd() == 0) {
        if (WaitForConnection(Part, ErrCode) || TriesUsedUp(Part, ErrCode)) return true;
        ++FRunCounts.Retries;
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

bool THttpDownload::IsCurrentPart(const TPartHttp* Part) const {
    for (const auto& P : FHttpParts)
        if (P.get() == Part) return true;
    return false;
}

bool THttpDownload::RangesTileFile() const {
    std::int64_t Next = 0;
    for (const auto& Part : FHttpParts) {
        if (Part->StartOffset() != Next || Part->Length() < 1 || Part->RcvdSize < 0 ||
            Part->RcvdSize > Part->Length())
            return false;
        Next = Part->EndOffset() + 1;
    }
    return FHttpParts.empty() || Next == FFileSize;
}

std::vector<TPartHttp*> THttpDownload::PartSnapshot() const {
    std::vector<TPartHttp*> Parts;
    for (const auto& Part : FHttpParts)
        Parts.push_back(Part.get());
    return Parts;
}

// Parts let go are released later: one of them may be the very client whose handler is
// running.
void THttpDownload::DiscardParts() {
    ReleaseLater(std::move(FHttpParts));
    FHttpParts.clear();
}
