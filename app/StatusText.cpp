#include "app/StatusText.h"

#include <algorithm>

#include "platform/Text.h"

const char* const RowDoneText = "完成";
const char* const RowFailedText = "失败";
const char* const RowHereText = "已下载";
const char* const QuitDuringDownloadText = "下载尚未完成，下次运行时将继续。确定退出吗？";
const char* const QuitAfterInstallerText = "当前组件安装完成后退出？";
const char* const WaitingToQuitText = "正在等待当前组件安装完成，然后退出";
const char* const NotStartedText = "the installer could not be started";

namespace {

struct TUnit {
    const char* Name;
    int Shift; // the unit is 2^Shift bytes
};

constexpr TUnit Kilo{"KB", 10}, Mega{"MB", 20}, Giga{"GB", 30};

TUnit UnitFor(std::int64_t Bytes) {
    if (Bytes >= std::int64_t{1} << Giga.Shift) return Giga;
    if (Bytes >= std::int64_t{1} << Mega.Shift) return Mega;
    return Kilo;
}

// One decimal, with the user's separator.
std::string Amount(std::int64_t Bytes, const TUnit& Unit, const std::string& Separator) {
    // Integer digits and integer rounding (half up), not printf or floating point: the C
    // library's formatter and rounding helpers would weigh on the size of the Windows
    // program. Whole units and the rest apart, so that ten times the bytes cannot overflow.
    const std::int64_t Whole = Bytes < 0 ? 0 : Bytes;
    const std::int64_t Rest = Whole & ((std::int64_t{1} << Unit.Shift) - 1);
    const std::int64_t Tenths = (Whole >> Unit.Shift) * 10 +
                                ((Rest * 10 + (std::int64_t{1} << (Unit.Shift - 1))) >> Unit.Shift);
    return IntToStr(Tenths / 10) + Separator + IntToStr(Tenths % 10);
}

} // namespace

std::int32_t PercentTenths(float Percent) {
    // Ten times a float is exact in a double (24 bits of mantissa and the 4 of ten fit in
    // 53), and so is adding a half, so the rounding sees the value's exact decimal expansion
    // and never rounds twice. Truncating a non-negative value is its floor.
    const double Size = Percent < 0 ? -static_cast<double>(Percent) : Percent;
    const double Tenths = Size * 10 + 0.5;
    // The job reports a share of at most a little over 100; a value it never reports, beyond
    // a hundred million percent (or not a number), is shown at that limit.
    constexpr std::int32_t Limit = 1000000000;
    const std::int32_t Whole = Tenths < Limit ? static_cast<std::int32_t>(Tenths) : Limit;
    return Percent < 0 ? -Whole : Whole;
}

std::string PercentText(std::int32_t Tenths, const std::string& DecimalSeparator) {
    if (Tenths < 0) return "-" + PercentText(-Tenths, DecimalSeparator);
    std::string Text = IntToStr(Tenths / 10);
    if (Tenths % 10 != 0) Text += DecimalSeparator + IntToStr(Tenths % 10);
    return Text + " %";
}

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

std::string FailureHintText(const std::string& Cause, const std::string& Detail) {
    std::string Text = "失败原因：" + Cause;
    if (!Detail.empty()) Text += "\n" + Detail;
    return Text;
}

std::string RowTipText(const std::string& CutName, const std::string& Hint) {
    if (CutName.empty() || Hint.empty()) return CutName + Hint;
    return CutName + "\n" + Hint;
}

std::string FailedStatusText(const std::string& Name, const std::string& Cause, int Count) {
    std::string Text = Name + "：" + Cause;
    if (Count > 1) Text += "（共 " + IntToStr(Count) + " 个组件安装失败）";
    return Text;
}

std::string NoSetupIniText(const std::string& Folder) {
    return "找不到 Setup.ini。\n查找的文件夹：" + Folder;
}

std::string NoComponentsText(const std::string& OSName) {
    return "没有适合本系统（" + OSName + "）的组件。";
}
