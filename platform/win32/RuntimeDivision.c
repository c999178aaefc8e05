// For the size of Setup.exe (README, "Size tactics"): 64-bit division on the 32-bit target.
//
// A 32-bit processor divides 64-bit numbers through helper routines that the compiler calls
// for every `/` and `%` of such numbers. The library has one for each of five flavours,
// each tuned for speed (about 2.4 KB). Here they share one routine: two hardware divisions
// when the divisor fits in 32 bits (all the program's divisors: units, bases, the counter's
// frequency), otherwise at most 32 steps of shift and subtract. A divisor of 0 traps as the
// library's does. Built without link-time optimisation, as the library's are: the compiler
// emits calls to these names only while it writes the code.

typedef unsigned long long TU64;
typedef long long TS64;

TU64 __udivmoddi4(TU64 Numerator, TU64 Divisor, TU64* Remainder) {
    TU64 Quotient = 0;
    if ((Divisor >> 32) == 0) {
        // The high half first, then the remainder with the low half: each quotient fits in
        // 32 bits, so each is one hardware division (which traps on 0).
        const unsigned Low = (unsigned)Divisor;
        unsigned High, Rest, Next;
        __asm__("divl %4"
                : "=a"(High), "=d"(Rest)
                : "a"((unsigned)(Numerator >> 32)), "d"(0u), "rm"(Low));
        __asm__("divl %4"
                : "=a"(Next), "=d"(Rest)
                : "a"((unsigned)Numerator), "d"(Rest), "rm"(Low));
        Quotient = (TU64)High << 32 | Next;
        Numerator = Rest;
    } else {
        // The quotient fits in 32 bits: the divisor is shifted up to the numerator, then
        // subtracted down bit by bit.
        TU64 Bit = 1;
        while (Divisor < Numerator && (Divisor >> 63) == 0) {
            Divisor <<= 1;
            Bit <<= 1;
        }
        for (; Bit != 0; Bit >>= 1, Divisor >>= 1) {
            if (Numerator >= Divisor) {
                Numerator -= Divisor;
                Quotient |= Bit;
            }
        }
    }
    if (Remainder) *Remainder = Numerator;
    return Quotient;
}

TU64 __udivdi3(TU64 Numerator, TU64 Divisor) {
    return __udivmoddi4(Numerator, Divisor, 0);
}

TU64 __umoddi3(TU64 Numerator, TU64 Divisor) {
    TU64 Remainder;
    __udivmoddi4(Numerator, Divisor, &Remainder);
    return Remainder;
}

static TU64 Magnitude(TS64 Value) {
    return Value < 0 ? 0 - (TU64)Value : (TU64)Value;
}

// The quotient rounds toward zero; the remainder has the numerator's sign.
TS64 __divmoddi4(TS64 Numerator, TS64 Divisor, TS64* Remainder) {
    TU64 Rest;
    TU64 Quotient = __udivmoddi4(Magnitude(Numerator), Magnitude(Divisor), &Rest);
    if (Numerator < 0) Rest = 0 - Rest;
    if ((Numerator ^ Divisor) < 0) Quotient = 0 - Quotient;
    if (Remainder) *Remainder = (TS64)Rest;
    return (TS64)Quotient;
}

TS64 __divdi3(TS64 Numerator, TS64 Divisor) {
    return __divmoddi4(Numerator, Divisor, 0);
}

TS64 __moddi3(TS64 Numerator, TS64 Divisor) {
    TS64 Remainder;
    __divmoddi4(Numerator, Divisor, &Remainder);
    return Remainder;
}
