#include "app/StatusText.h"

#include <algorithm>

#include "platform/Text.h"

const char* const RowDoneText = "完成";
const char* const RowFailedText = "失败";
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

std::int64_t PercentTenths(std::int64_t Received, std::int64_t Size) {
    if (Received <= 0 || Size <= 0) return 0;
    // Integer arithmetic, as for the amounts: whole shares first, then the rest a digit at a
    // time, so that ten times the rest stays below the limit. A size claimed that large
    // (over 800 PB) loses its low bits, which no tenth of a percent can show.
    while (Size > INT64_MAX / 10) {
        Size >>= 1;
        Received >>= 1;
    }
    std::int64_t Tenths = Received / Size, Rest = Received % Size;
    for (int Digit = 0; Digit < 3; ++Digit) {
        Rest *= 10;
        Tenths = Tenths * 10 + Rest / Size;
        Rest %= Size;
    }
    return Rest >= Size - Rest ? Tenths + 1 : Tenths;
}

std::string PercentText(std::int64_t Tenths, const std::string& DecimalSeparator) {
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
