#include "app/PercentText.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Text.h"

namespace {

// A float as sign, significand and power of two (Value = Significand * 2^Exponent), read
// from its bits: integer arithmetic on these gives the exact texts without the C library's
// floating-point helpers in the Windows program.
struct TFloatParts {
    bool Negative;
    bool Infinite;
    bool NotANumber;
    std::uint32_t Significand;
    int Exponent;
};

TFloatParts SplitFloat(float Value) {
    std::uint32_t Bits = 0;
    std::memcpy(&Bits, &Value, sizeof Bits);
    const std::uint32_t Biased = (Bits >> 23) & 0xFF, Fraction = Bits & 0x7FFFFF;
    TFloatParts Parts{(Bits >> 31) != 0, Biased == 0xFF && Fraction == 0,
                      Biased == 0xFF && Fraction != 0, Fraction, -149};
    if (Biased != 0) { // a normal number has the leading 1 implied; a subnormal has not
        Parts.Significand |= 0x800000;
        Parts.Exponent = static_cast<int>(Biased) - 150;
    }
    return Parts;
}

// Ten times the value, rounded half away from zero, when that is below 10^18 (the exact
// decimal expansion decides: 99.96f is 99.9599990...); false when it is not.
bool RoundedTenths(const TFloatParts& Parts, std::uint64_t& Tenths) {
    const std::uint64_t Times10 = std::uint64_t{Parts.Significand} * 10; // below 2^28
    if (Parts.Exponent >= 0) {
        if (Parts.Exponent > 33) return false; // at least 2^34 from here on
        Tenths = Times10 << Parts.Exponent;
        return Tenths < 1000000000000000000ULL;
    }
    const int Shift = -Parts.Exponent;
    if (Shift > 40) { // less than 2^28 / 2^41: rounds to 0
        Tenths = 0;
        return true;
    }
    const std::uint64_t Half = std::uint64_t{1} << (Shift - 1);
    Tenths = (Times10 + Half) >> Shift;
    return true;
}

// The exact decimal digits of Significand * 2^Exponent (a whole number), the significand
// doubled as often as the exponent says, in base 10^9 limbs.
std::string WholeNumberText(std::uint32_t Significand, int Exponent) {
    std::vector<std::uint32_t> Limbs; // least significant first
    for (; Significand != 0; Significand /= 1000000000)
        Limbs.push_back(Significand % 1000000000);
    for (int I = 0; I < Exponent; ++I) {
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
    const TFloatParts Parts = SplitFloat(Percent);
    if (Parts.NotANumber) return "0 %";
    std::uint64_t Tenths = 1; // anything but 0 keeps the sign
    std::string Digits;
    int Decimal = 0;
    if (Parts.Infinite) { // infinity has no digits
        Digits = "inf";
    } else if (RoundedTenths(Parts, Tenths)) {
        Digits = IntToStr(static_cast<long long>(Tenths / 10));
        Decimal = static_cast<int>(Tenths % 10);
    } else { // far beyond any progress value; only the integer part can be told apart
        Digits = WholeNumberText(Parts.Significand, Parts.Exponent);
    }
    std::string Text = (Parts.Negative && Tenths != 0) ? "-" : "";
    Text += Digits;
    if (Decimal != 0) Text += DecimalSeparator + IntToStr(Decimal);
    return Text + " %";
}
