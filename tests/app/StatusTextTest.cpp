#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/StatusText.h"

namespace {

TEST(StatusText, RowTipHasTheCutNameAboveTheHint) {
    const struct {
        const char *CutName, *Hint, *Tip;
    } Cases[] = {
        {"", "", ""},
        {"一个很长的组件名", "", "一个很长的组件名"},
        {"", "失败原因：timeout", "失败原因：timeout"},
        {"一个很长的组件名", "失败原因：timeout", "一个很长的组件名\n失败原因：timeout"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(RowTipText(C.CutName, C.Hint), C.Tip) << C.Tip;
}

TEST(StatusText, DownloadProgressInOneUnitWithTheSpeed) {
    constexpr std::int64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
    const struct {
        std::int64_t Size, Rcvd, Speed;
        const char* Separator;
        const char* Text;
    } Cases[] = {
        {95 * MB, 12 * MB + 300 * KB, 2 * MB + 100 * KB, ".",
         "正在下载 组件  12.3 / 95.0 MB  2.1 MB/s"},
        // the unit follows the file's size, not what has arrived
        {3 * GB, 512 * KB, 0, ".", "正在下载 组件  0.0 / 3.0 GB  0.0 KB/s"},
        {900 * KB, 450 * KB, 1000, ",", "正在下载 组件  450,0 / 900,0 KB  1,0 KB/s"},
        // rounding carries into the integer part
        {MB - 1, MB - 1, MB - 20, ".", "正在下载 组件  1024.0 / 1024.0 KB  1024.0 KB/s"},
        // no size known: only what has arrived
        {-1, 5 * MB + 512 * KB, 64 * KB, ".", "正在下载 组件  5.5 MB  64.0 KB/s"},
        {0, 0, 0, ".", "正在下载 组件  0.0 KB  0.0 KB/s"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DownloadStatusText("组件", C.Size, C.Rcvd, C.Speed, C.Separator), C.Text);
}

TEST(StatusText, PercentCellFromTheByteCounts) {
    constexpr std::int64_t Max = INT64_MAX;
    const struct {
        std::int64_t Rcvd, Size;
        const char* Separator;
        const char* Text;
    } Cases[] = {
        {0, 100, ".", "0 %"},
        {4, 10000, ".", "0 %"},         // 0.04
        {5, 10000, ".", "0.1 %"},       // an exact half rounds up
        {525, 10000, ".", "5.3 %"},     // 5.25
        {1250, 10000, ",", "12,5 %"},   // the user's separator
        {1, 3, ".", "33.3 %"},          // 33.333...
        {2, 3, ".", "66.7 %"},          // 66.666...
        {9996, 10000, ".", "100 %"},    // rounding carries into the integer part
        {102400, 102401, ".", "100 %"}, // 99.999...
        {100, 100, ".", "100 %"},
        {150, 100, ".", "150 %"}, // more than the size said
        // the size not known
        {100, 0, ".", "0 %"},
        {100, -1, ".", "0 %"},
        // sizes where ten times the rest would overflow
        {Max / 2, Max, ".", "50 %"},
        {Max / 3, Max, ".", "33.3 %"},
        {Max, Max, ".", "100 %"},
        {Max / 10 * 9, Max / 10, ".", "900 %"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PercentText(PercentTenths(C.Rcvd, C.Size), C.Separator), C.Text)
            << C.Rcvd << " of " << C.Size;
    EXPECT_EQ(PercentText(75, "٫"), "7٫5 %");
}

} // namespace
