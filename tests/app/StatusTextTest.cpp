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

TEST(StatusText, PercentCellWithOneOptionalDecimal) {
    const struct {
        float Percent;
        const char* Separator;
        const char* Text;
    } Cases[] = {
        {0.0f, ".", "0 %"},
        {0.04f, ".", "0 %"},
        {0.05f, ".", "0.1 %"}, // a little above the half as a float
        {0.25f, ".", "0.3 %"}, // an exact half goes away from zero
        {0.35f, ".", "0.3 %"}, // a little below the half as a float
        {0.95f, ".", "0.9 %"},
        {5.25f, ".", "5.3 %"},
        {12.5f, ",", "12,5 %"}, // the user's separator
        {12.0f, ",", "12 %"},
        {7.5f, "٫", "7٫5 %"},
        {33.3333f, ".", "33.3 %"},
        {99.94f, ".", "99.9 %"},
        {99.96f, ".", "100 %"}, // rounding carries into the integer part
        {100.0f, ".", "100 %"},
        {150.0f, ".", "150 %"},
        {1234.56f, ".", "1234.6 %"},
        {16777216.0f, ".", "16777216 %"},
        {-5.25f, ".", "-5.3 %"},
        {-0.04f, ".", "0 %"},
        // beyond anything the job reports: shown at the limit
        {1e20f, ".", "100000000 %"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PercentText(PercentTenths(C.Percent), C.Separator), C.Text) << C.Percent;
}

} // namespace
