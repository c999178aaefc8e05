/*
 * Formats what segdl shows on the terminal. HumanBytes scales a byte count to binary units up to
 * TiB. ShowProgress redraws a single stderr line with the percentage, sizes, speed and time left.
 * SummaryLine builds the closing line from a byte count and the seconds taken.
 */
#include "tools/SegdlReport.h"

#include <cinttypes>
#include <cstdio>

std::string HumanBytes(std::int64_t Bytes) {
    const char* Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double V = static_cast<double>(Bytes);
    int U = 0;
    // The U < 4 bound stops at TiB, so 5 PiB shows as "5120.0 TiB".
    while (V >= 1024 && U < 4) {
        V /= 1024;
        ++U;
    }
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, U == 0 ? "%.0f %s" : "%.1f %s", V, Units[U]);
    return Buffer;
}

void ShowProgress(std::int64_t FileSize, std::int64_t Total, std::int64_t Speed, float Percent) {
    std::string Left = "--:--";
    if (Speed > 0 && FileSize > Total) {
        // Shown only when there is speed and bytes remain: 3 MiB left at 1 MiB/s gives "0:03";
        // otherwise "--:--" stays.
        const std::int64_t Seconds = (FileSize - Total) / Speed;
        char Buffer[32];
        std::snprintf(Buffer, sizeof Buffer, "%" PRId64 ":%02" PRId64, Seconds / 60, Seconds % 60);
        Left = Buffer;
    }
    // The \r returns to the start of the line, and the trailing blanks cover what a longer earlier
    // line left behind. A negative FileSize prints as "?".
    std::fprintf(stderr, "\r%5.1f %%  %s / %s  %s/s  %s left   ", Percent,
                 HumanBytes(Total).c_str(), FileSize >= 0 ? HumanBytes(FileSize).c_str() : "?",
                 HumanBytes(Speed).c_str(), Left.c_str());
    std::fflush(stderr);
}

std::string SummaryLine(std::int64_t Bytes, double Seconds) {
    // A run shorter than the clock's grain still took some time.
    const double Taken = Seconds < 0.001 ? 0.001 : Seconds;
    // 1 MiB in 2 s gives "1.0 MiB in 2.00 s, 512.0 KiB/s".
    const auto Speed = static_cast<std::int64_t>(static_cast<double>(Bytes) / Taken);
    char Time[32];
    std::snprintf(Time, sizeof Time, Taken < 10 ? "%.2f s" : "%.0f s", Taken);
    return HumanBytes(Bytes) + " in " + Time + ", " + HumanBytes(Speed) + "/s";
}
