// The run of a file of unknown size: one part asks for the whole document, without a range,
// and its answer goes into a file that grows (TGrowingFile); the part's handlers are the
// ranged run's, which ask a part of open end nothing again.

#include "download/HttpDownload.h"

int THttpDownload::StartWithoutSize() {
    FHttpParts.Discard();
    if (!OpenWriter()) return 200;
    FWatchdogTicks = 0;
    FTick.SetEnabled(true);
    TPartHttp* Part = FHttpParts.Add(NewPart());
    Part->AskWholeDocument();
    IssueRequest(Part);
    return 200;
}
