// Progress once a tick, and the watchdog that aborts ranges that stopped receiving data.
// The watchdog counts ticks rather than keeping timestamps: a cycle is Timeout counting
// ticks and one check tick, and a part's count of silent ticks carries over between cycles.

#include <cassert>

#include "download/HttpDownload.h"

namespace {

// A crash loses at most the data of this long (and of the part ended since the last save).
constexpr std::chrono::seconds SaveInterval{10};

} // namespace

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

// A part that ended is recorded at once, unless the whole file arrives before the next
// regular save anyway at the recent speed (the ticks' speeds, each weighing half of what
// came before): the flush would then only hold up the end of a fast download (it must write
// all the cached data), for nothing a crash could lose.
bool THttpDownload::SavePartEndNow() {
    const std::int64_t Interval = Timer1.Interval() > 0 ? Timer1.Interval() : 1;
    const std::int64_t TickSpeed = (FTotalRcvdSize - FTickRcvdSize) * 1000 / Interval;
    FTickRcvdSize = FTotalRcvdSize;
    FRecentSpeed = (FRecentSpeed + TickSpeed) / 2;
    if (!FSaveDue) return false;
    return FFileSize - FTotalRcvdSize > FRecentSpeed * SaveInterval.count();
}

void THttpDownload::TimerTick() {
    assert(OnJobThread());
    const TLifeWatch Life = FLife.Watch();
    DoDownloadState();
    if (!Life.Alive() || !Running()) return; // the receiver released or stopped the job
    if (std::chrono::steady_clock::now() - FLastSave >= SaveInterval || SavePartEndNow())
        SaveProgress();
    WatchConnections();
    if (FWatchdogTicks < FTimeout) {
        ++FWatchdogTicks;
        for (const auto& Part : FHttpParts)
            if (Part->RequestOut() && Part->TimeoutSign < FTimeout) ++Part->TimeoutSign;
        return;
    }
    FWatchdogTicks = 0;
    for (TPartHttp* Part : PartSnapshot()) {
        if (!Life.Alive() || !IsCurrentPart(Part)) return;
        if (Part->RequestOut() && Part->TimeoutSign >= FTimeout) {
            Part->AbortByWatchdog();
        }
    }
}
