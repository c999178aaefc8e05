// Progress once a tick, and the watchdog that aborts ranges that stopped receiving data.
// The watchdog counts ticks rather than keeping timestamps: a cycle is Timeout counting
// ticks and one check tick, and a part's count of silent ticks carries over between cycles.

#include <cassert>

#include "download/HttpDownload.h"

float DownloadPercent(std::int64_t TotalRcvd, std::int64_t FileSize) {
    if (TotalRcvd == 0 || FileSize <= 0) return 0;
    return static_cast<float>(static_cast<double>(TotalRcvd) / static_cast<double>(FileSize) *
                              100.0);
}

void THttpDownload::DoDownloadState() {
    try {
        const float Percent = DownloadPercent(FTotalRcvdSize, FFileSize);
        const std::int64_t Speed = FTotalRcvdSize - FPrevRcvdSize;
        FPrevRcvdSize = FTotalRcvdSize;
        if (OnDownloadState) OnDownloadState(FFileSize, FTotalRcvdSize, Speed, Percent);
    } catch (...) {
        // A receiver's failure must not end the download.
    }
}

void THttpDownload::TimerTick() {
    assert(FThread.IsCurrent());
    const TLifeWatch Life = FLife.Watch();
    DoDownloadState();
    if (!Life.Alive() || !Running()) return; // the receiver released or stopped the job
    if (FResume.SaveNow(std::chrono::steady_clock::now(), FTotalRcvdSize, FFileSize,
                        FTick.Interval()))
        SaveProgress();
    WatchConnections();
    ProbeAgain();
    if (FWatchdogTicks < Timeout) {
        ++FWatchdogTicks;
        for (const auto& Part : FHttpParts)
            if (Part->RequestOut() && Part->TimeoutSign < Timeout) ++Part->TimeoutSign;
        return;
    }
    FWatchdogTicks = 0;
    for (TPartHttp* Part : FHttpParts.Snapshot()) {
        if (!Life.Alive() || !FHttpParts.Holds(Part)) return;
        if (Part->RequestOut() && Part->TimeoutSign >= Timeout) {
            Part->AbortByWatchdog();
        }
    }
}
