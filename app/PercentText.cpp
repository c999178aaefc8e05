#include "app/PercentText.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Text.h"

namespace {

// The exact decimal digits of a whole number held in a double (every double from 2^53 on is
// one): its 53-bit significand doubled as often as the exponent says, in base 10^9 limbs.
// Infinity has no digits and reads "inf".
std::string WholeNumberText(double Value) {
    if (std::isinf(Value)) return "inf";
    int Exponent = 0;
    const double Fraction = std::frexp(Value, &Exponent);
    std::vector<std::uint32_t> Limbs; // least significant first
    std::uint64_t Significand = static_cast<std::uint64_t>(std::ldexp(Fraction, 53));
    for (; Significand != 0; Significand /= 1000000000)
        Limbs.push_back(static_cast<std::uint32_t>(Significand % 1000000000));
    for (int I = 53; I < Exponent; ++I) {
        std::uint32_t Carry = 0;
        for (std::uint32_t& Limb : Limbs) {
            const std::uint32_t Doubled = Limb * 2 + Carry;
            Carry = Doubled / 1000000000;
            Limb = Doubled % 1000000000;
        }
        if (Carry != 0) Limbs.push_back(Carry);
    }
    std::string Text = IntToStr(Limbs.back());
    for (std::size_t I = Limbs.size() - 1; I-- > 0;) {
        const std::string Part = IntToStr(Limbs[I]);
        Text += std::string(9 - Part.size(), '0') + Part;
    }
    return Text;
}

} // namespace

std::string FormatPercent(float Percent, const std::string& DecimalSeparator) {
    if (std::isnan(Percent)) return "0 %";
    // A float has 24 significant bits, so ten times it is exact in a double; rounding that
    // to an integer rounds on the value's exact decimal expansion (99.96f is 99.9599990...).
    const double Tenths = std::round(std::fabs(static_cast<double>(Percent)) * 10.0);
    std::string Digits;
    int Decimal = 0;
    if (Tenths < 1e18) {
        const auto Whole = static_cast<std::uint64_t>(Tenths);
        Digits = IntToStr(Whole / 10);
        Decimal = static_cast<int>(Whole % 10);
    } else { // far beyond any progress value; only the integer part can be told apart
        Digits = WholeNumberText(std::fabs(static_cast<double>(Percent)));
    }
    std::string Text = (Percent < 0 && Tenths != 0) ? "-" : "";
    Text += Digits;
    if (Decimal != 0) Text += DecimalSeparator + IntToStr(Decimal);
    return Text + " %";
}
