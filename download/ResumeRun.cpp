// The job's side of the resume state (download/ResumeState.h): the parts a saved state
// restores, and the ranges the job records once the data they describe is on the disk.

#include <cassert>
#include <vector>

#include "download/HttpDownload.h"
#include "download/RunWriter.h"

bool THttpDownload::LoadState() {
    std::vector<TSavedRange> Ranges;
    if (!FResume.Load(FTempFileName, FFileSize, FileAnswers().ETag(), FileAnswers().LastModified(),
                      Ranges))
        return false;
    for (const TSavedRange& Range : Ranges) {
        TPartHttp* Part = FHttpParts.Add(NewPart());
        Part->SetStartOffset(Range.StartOffset);
        Part->SetEndOffset(Range.EndOffset);
        // Only the missing bytes are asked for; the range itself stays as it was made.
        Part->RcvdSize = Range.RcvdSize;
        if (Part->Complete()) Part->SetDone();
        FTotalRcvdSize += Range.RcvdSize;
    }
    FPrevRcvdSize = FTotalRcvdSize;
    return true;
}

void THttpDownload::SaveState() {
    assert(FHttpParts.TileFile(FFileSize));
    std::vector<TSavedRange> Ranges;
    for (const auto& Part : FHttpParts)
        Ranges.push_back({Part->StartOffset(), Part->EndOffset(), Part->RcvdSize});
    std::string Why;
    if (!FResume.Save(Ranges, FileAnswers().ETag(), FileAnswers().LastModified(), Why))
        FOutcome.Note(Why);
}

// The state claims only bytes that are on the disk: the file is flushed first. Done from
// the tick, never from inside a part's handler.
void THttpDownload::SaveProgress() {
    FResume.Saved(std::chrono::steady_clock::now());
    if (!FWriter || !FWriter->Resumable() || FHttpParts.empty()) return;
    if (!FWriter->Flush()) {
        FailRun(FWriter->ErrorText());
        return;
    }
    SaveState();
}
