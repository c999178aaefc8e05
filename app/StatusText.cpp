#include "app/StatusText.h"

#include <algorithm>
#include <cmath>

#include "platform/Text.h"

const char* const RowDoneText = "完成";
const char* const RowFailedText = "失败";
const char* const QuitDuringDownloadText = "下载尚未完成，下次运行时将继续。确定退出吗？";
const char* const NotStartedText = "the installer could not be started";

namespace {

struct TUnit {
    const char* Name;
    double Bytes;
};

constexpr TUnit Kilo{"KB", 1024.0}, Mega{"MB", 1024.0 * 1024}, Giga{"GB", 1024.0 * 1024 * 1024};

TUnit UnitFor(std::int64_t Bytes) {
    if (Bytes >= static_cast<std::int64_t>(Giga.Bytes)) return Giga;
    if (Bytes >= static_cast<std::int64_t>(Mega.Bytes)) return Mega;
    return Kilo;
}

// One decimal, with the user's separator.
std::string Amount(std::int64_t Bytes, const TUnit& Unit, const std::string& Separator) {
    // Integer digits, not printf: the C library's formatter would more than double the
    // size of the Windows program.
    const auto Tenths = static_cast<std::int64_t>(
        std::llround(static_cast<double>(Bytes < 0 ? 0 : Bytes) / Unit.Bytes * 10));
    return IntToStr(Tenths / 10) + Separator + IntToStr(Tenths % 10);
}

} // namespace

std::string DownloadStatusText(const std::string& Name, std::int64_t FileSize,
                               std::int64_t TotalRcvd, std::int64_t Speed,
                               const std::string& DecimalSeparator) {
    const bool SizeKnown = FileSize > 0;
    const TUnit Unit = UnitFor(SizeKnown ? std::max(FileSize, TotalRcvd) : TotalRcvd);
    std::string Text = "正在下载 " + Name + "  " + Amount(TotalRcvd, Unit, DecimalSeparator);
    if (SizeKnown) Text += " / " + Amount(FileSize, Unit, DecimalSeparator);
    Text += std::string(" ") + Unit.Name;
    const TUnit SpeedUnit = UnitFor(Speed);
    return Text + "  " + Amount(Speed, SpeedUnit, DecimalSeparator) + " " + SpeedUnit.Name + "/s";
}

std::string FailureHintText(const std::string& Cause) {
    return "失败原因：" + Cause;
}

std::string RowTipText(const std::string& CutName, const std::string& Hint) {
    if (CutName.empty() || Hint.empty()) return CutName + Hint;
    return CutName + "\n" + Hint;
}

std::string FailedCountText(int Count) {
    return "有 " + IntToStr(Count) + " 个组件安装失败";
}

std::string NoSetupIniText(const std::string& Folder) {
    return "找不到 Setup.ini。\n查找的文件夹：" + Folder;
}

std::string NoComponentsText(const std::string& OSName) {
    return "没有适合本系统（" + OSName + "）的组件。";
}
