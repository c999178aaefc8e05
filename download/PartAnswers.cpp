// The job's side of the check of an answer: TAnswerCheck decides, once per answer and before
// anything of it is written, whether its body belongs in the file; the job takes it, drops
// it, begins the run again or ends it.

#include "download/HttpDownload.h"
#include "download/RangedFile.h"

void THttpDownload::PartDocBegin(TPartHttp* Part) {
    if (FPhase != TRunPhase::Fetching) return;
    const TAnswerHead Head = Part->AnswerHead();
    if (Part->OpenEnded()) {
        TakeVerdict(Part, FAnswers.JudgeWithoutSize(Head));
        return;
    }
    if (Head.Status == 206) FRunCounts.RangesServed = true;
    TakeVerdict(Part, FAnswers.Judge(Head, Part->RequestedBegin(), !Part->IfRange.empty()));
}

void THttpDownload::TakeVerdict(TPartHttp* Part, const TAnswerVerdict& Verdict) {
    switch (Verdict.Take) {
    case TAnswerTake::Nothing:
        return;
    case TAnswerTake::Partial:
        Part->Accept();
        return;
    case TAnswerTake::Elsewhere:
        Part->Reject();
        return;
    case TAnswerTake::Whole:
        if (Part->OpenEnded())
            Part->Accept(); // its end is wherever the answer ends
        else
            Part->AcceptWhole(FFileSize - 1);
        return;
    case TAnswerTake::OnlyPart:
        Part->AcceptWhole(FFileSize - 1);
        FallBackToOnePart(Part);
        return;
    case TAnswerTake::Restart:
        RestartRun();
        return;
    case TAnswerTake::Fail:
        FailRun(Verdict.FailText, Verdict.DropFiles);
        return;
    }
}

// The file was replaced by one of the same size: the run begins again from byte 0, split
// afresh, with the new file's validators (which the check has taken); nothing of the answer
// that showed it is written.
void THttpDownload::RestartRun() {
    FHttpParts.Discard(true);
    FWriter = std::make_unique<TRangedFile>(FTempFileName);
    StartFresh();
}
