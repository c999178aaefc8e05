#include "app/PercentText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

std::string FormatPercent(float Percent, const std::string& DecimalSeparator) {
    if (std::isnan(Percent)) return "0 %";
    // A float has 24 significant bits, so ten times it is exact in a double; rounding that
    // to an integer rounds on the value's exact decimal expansion (99.96f is 99.9599990...).
    const double Tenths = std::round(std::fabs(static_cast<double>(Percent)) * 10.0);
    std::string Digits;
    int Decimal = 0;
    if (Tenths < 1e18) {
        const auto Whole = static_cast<std::uint64_t>(Tenths);
        Digits = std::to_string(Whole / 10);
        Decimal = static_cast<int>(Whole % 10);
    } else { // far beyond any progress value; only the integer part can be told apart
        char Buffer[64];
        std::snprintf(Buffer, sizeof Buffer, "%.0f", std::fabs(static_cast<double>(Percent)));
        Digits = Buffer;
    }
    std::string Text = (Percent < 0 && Tenths != 0) ? "-" : "";
    Text += Digits;
    if (Decimal != 0) Text += DecimalSeparator + std::to_string(Decimal);
    return Text + " %";
}
