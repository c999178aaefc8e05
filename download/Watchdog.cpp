// Progress once a tick, and the watchdog that aborts ranges that stopped receiving data.
// The watchdog counts ticks rather than keeping timestamps: a cycle is Timeout counting
// ticks and one check tick, and a part's count of silent ticks carries over between cycles.

#include "download/HttpDownload.h"

void THttpDownload::DoDownloadState() {
    try {
        float Percent = 0;
        const std::int64_t Speed = FTotalRcvdSize - FPrevRcvdSize;
        if (FTotalRcvdSize != 0 && FFileSize > 0)
            Percent = static_cast<float>(static_cast<double>(FTotalRcvdSize) /
                                         static_cast<double>(FFileSize) * 100.0);
        FPrevRcvdSize = FTotalRcvdSize;
        if (OnDownloadState)
            OnDownloadState(FFileSize, FTotalRcvdSize, Speed, Percent);
    } catch (...) {
        // A receiver's failure must not end the download.
    }
}

void THttpDownload::TimerTick() {
    const auto Alive = FAlive;
    DoDownloadState();
    if (!*Alive || !FRunning)
        return; // the receiver released or stopped the job
    if (Timer1.Tag < FTimeout) {
        ++Timer1.Tag;
        for (const auto& Part : FHttpParts)
            if (!Part->Done && !Part->FRetryPending && Part->TimeoutSign < FTimeout)
                ++Part->TimeoutSign;
        return;
    }
    Timer1.Tag = 0;
    for (TPartHttp* Part : PartSnapshot()) {
        if (!*Alive || !IsCurrentPart(Part))
            return;
        if (!Part->Done && !Part->FRetryPending && Part->TimeoutSign >= FTimeout) {
            Part->FAbortedByWatchdog = true;
            Part->Abort();
        }
    }
}
