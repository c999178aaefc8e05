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
    TDownloadSource& Source = *Part->Source;
    const TAnswerVerdict Verdict =
        Part->OpenEnded()
            ? Source.Answers.JudgeWithoutSize(Head)
            : Source.Answers.Judge(Head, Part->RequestedBegin(), !Part->IfRange.empty());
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
        // Other sources serve ranges: this one is not asked for them, and nothing of its
        // whole file is taken.
        if (Spreading() && FSources.ServingCount() > 1) {
            TSourceList::SetAside(Source, TSourceState::NoRanges,
                                  "not used for ranges: it answered one with the whole file");
            Part->Reject();
            Part->Abort();
            return;
        }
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
        // One source of several holds another file, or sends it otherwise: it goes, the run
        // goes on with the others.
        if (FSources.size() > 1) {
            Part->Reject();
            Part->Abort();
            DropSource(Source, Verdict.FailText);
            return;
        }
        FailRun(Verdict.FailText, Verdict.DropFiles);
        return;
    }
}
