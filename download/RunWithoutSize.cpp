// The run of a file of unknown size (TUnknownSizeRun keeps its file): the job's handlers
// for its one request.

#include <cassert>

#include "download/HttpDownload.h"
#include "download/UnknownSizeRun.h"
#include "platform/Files.h"

int THttpDownload::StartWithoutSize() {
    DiscardParts();
    if (!FUnknownSizeRun->Create()) {
        FailRun(LastFileErrorText("create", FTempFileName));
        return 200;
    }
    FWatchdogTicks = 0;
    Timer1.SetEnabled(true);
    TPartHttp* Part = AddPart();
    Part->OnDocBegin = [this](THttpCli* Sender) {
        GrowingDocBegin(static_cast<TPartHttp*>(Sender));
    };
    Part->OnDocData = [this](THttpCli* Sender, const void* Buffer, int Len) {
        GrowingDocData(static_cast<TPartHttp*>(Sender), Buffer, Len);
    };
    Part->OnRequestDone = [this](THttpCli* Sender, THttpRequest, std::uint16_t ErrCode) {
        GrowingRequestDone(static_cast<TPartHttp*>(Sender), ErrCode);
    };
    Part->URL = FRealURL;
    Part->AskWholeDocument();
    IssueRequest(Part);
    return 200;
}

// No range was asked for: any 2xx that is the file's own bytes is taken whole.
void THttpDownload::GrowingDocBegin(TPartHttp* Part) {
    if (FPhase != TRunPhase::Fetching) return;
    const TAnswerVerdict Verdict = FAnswers.JudgeWithoutSize(Part->AnswerHead());
    if (Verdict.Take == TAnswerTake::Fail)
        FailRun(Verdict.FailText, Verdict.DropFiles);
    else if (Verdict.Take == TAnswerTake::Whole)
        Part->Accept();
}

void THttpDownload::GrowingDocData(TPartHttp* Part, const void* Buffer, int Len) {
    if (Len < 1 || FPhase != TRunPhase::Fetching || !Part->Accepting()) return;
    assert(OnJobThread());
    Part->TimeoutSign = 0;
    if (!FUnknownSizeRun->Write(Buffer, static_cast<std::size_t>(Len))) {
        FailRun(LastFileErrorText("write", FTempFileName));
        return;
    }
    Part->AddReceived(Len);
    FTotalRcvdSize += Len;
}

// A failed request is not asked again: a body without a size cannot be continued. The run
// ends with its one request.
void THttpDownload::GrowingRequestDone(TPartHttp* Part, std::uint16_t ErrCode) {
    if (!IsCurrentPart(Part)) return; // one of a run that is over
    Part->RequestEnded();
    switch (FPhase) {
    case TRunPhase::Fetching:
        FUnknownSizeRun->RequestEnded(Part->StatusCode(), ErrCode);
        if (!FUnknownSizeRun->EndedWell())
            NoteFailure(ErrCode ? Part->ErrorText() : Part->StatusText());
        break;
    case TRunPhase::Ending:
        break;
    default:
        return;
    }
    Part->SetDone();
    RunMayEnd();
}
