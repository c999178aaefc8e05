/*
 * Maps an installer's exit code to its row's outcome and formats codes for display.
 * OutcomeOfExitCode builds its error text with ExitCodeFailureText, which uses ExitCodeText;
 * ExitCodeText adds HexText for codes with the top bit set.
 */
#include "app/ExitCodes.h"

#include "platform/Text.h"

const char* const CancelledText = "安装已取消";
const char* const RestartNeededText = "需要重新启动计算机才能完成安装";
const char* const RestartBoxText = "部分组件需要重新启动计算机才能完成安装。";

namespace {

constexpr std::uint32_t ErrorInstallUserExit = 1602;
constexpr std::uint32_t ErrorProductVersion = 1638;
constexpr std::uint32_t ErrorSuccessRebootInitiated = 1641;
constexpr std::uint32_t ErrorSuccessRebootRequired = 3010;

std::string HexText(std::uint32_t Code) {
    const char* const Digits = "0123456789ABCDEF";
    std::string Text = "0x00000000";
    // Fills the eight hex digits from the right, one nibble per step, so 0x80070005 comes out as
    // "0x80070005".
    for (int I = 9; I >= 2; --I, Code >>= 4)
        Text[static_cast<std::size_t>(I)] = Digits[Code & 0xF];
    return Text;
}

} // namespace

std::string ExitCodeText(std::uint32_t Code) {
    std::string Text = IntToStr(Code);
    // Only codes with the top bit set get the hex form; 1603 stays "1603".
    if (Code & 0x80000000u) Text += " (" + HexText(Code) + ")";
    return Text;
}

std::string ExitCodeFailureText(std::uint32_t Code) {
    return "安装程序返回错误代码 " + ExitCodeText(Code);
}

TExitOutcome OutcomeOfExitCode(std::uint32_t Code) {
    TExitOutcome Outcome;
    switch (Code) {
    case 0:
    case ErrorProductVersion:
        Outcome.Done = true;
        break;
    case ErrorSuccessRebootInitiated:
    case ErrorSuccessRebootRequired:
        Outcome.Done = Outcome.RestartNeeded = true;
        break;
    // A user cancel gets its own text rather than the numeric code.
    case ErrorInstallUserExit:
        Outcome.FailureText = CancelledText;
        break;
    default:
        Outcome.FailureText = ExitCodeFailureText(Code);
    }
    return Outcome;
}
