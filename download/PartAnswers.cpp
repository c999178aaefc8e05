// The job's side of the check of an answer: TAnswerCheck decides, once per answer and before
// anything of it is written, whether its body belongs in the file; the job takes it, drops
// it, begins the run again or ends it.

#include <cassert>

#include "download/HttpDownload.h"
#include "download/RangedFile.h"

void THttpDownload::PartDocBegin(TPartHttp* Part) {
    if (FPhase != TRunPhase::Fetching) return;
    const TAnswerHead Head = Part->AnswerHead();
    if (Head.Status == 206 && !Part->OpenEnded()) FOutcome.Counts.RangesServed = true;
    const TAnswerVerdict Verdict =
        Part->OpenEnded() ? FAnswers.JudgeWithoutSize(Head)
                          : FAnswers.Judge(Head, Part->RequestedBegin(), !Part->IfRange.empty());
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
        // The part becomes the only part: the whole file from byte 0, which its answer is
        // carrying.
        Part->AcceptWhole(FFileSize - 1);
        FHttpParts.KeepOnly(Part);
        Part->TakeWholeFile(FFileSize);
        FTotalRcvdSize = 0;
        FPrevRcvdSize = 0;
        assert(FHttpParts.TileFile(FFileSize));
        return;
    case TAnswerTake::Restart:
        // The file was replaced by one of the same size: the run begins again from byte 0,
        // split afresh, with the new file's validators (which the check has taken); nothing
        // of the answer that showed it is written.
        FHttpParts.Discard(true);
        FWriter = std::make_unique<TRangedFile>(FTempFileName);
        StartFresh();
        return;
    case TAnswerTake::Fail:
        FailRun(Verdict.FailText, Verdict.DropFiles);
        return;
    }
}
