// A server that refuses a request for a while (503, 429) may say when to come back: after a
// number of seconds, or at a date. Dates come in HTTP's current form and in two older ones;
// all three carry the same pieces (a month's name, a day, a year, a time), only in another
// order, so they are read as a set of pieces.

#include "download/RetryAfter.h"

#include <cctype>
#include <chrono>
#include <vector>

#include "platform/Text.h"

namespace {

const char* const MonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};

std::vector<std::string> Pieces(const std::string& Value) {
    std::vector<std::string> Result;
    std::string Piece;
    for (char C : Value + " ") {
        if (C == ' ' || C == ',' || C == '-' || C == '\t') {
            if (!Piece.empty()) Result.push_back(Piece);
            Piece.clear();
        } else
            Piece += C;
    }
    return Result;
}

bool AllDigits(const std::string& Text) {
    if (Text.empty()) return false;
    for (char C : Text)
        if (!std::isdigit(static_cast<unsigned char>(C))) return false;
    return true;
}

int MonthOf(const std::string& Piece) {
    if (Piece.size() < 3) return 0;
    for (int M = 0; M < 12; ++M)
        if (SameTextAscii(Piece.substr(0, 3), MonthNames[M])) return M + 1;
    return 0;
}

// "08:49:37"
bool ReadTime(const std::string& Piece, int& Hour, int& Minute, int& Second) {
    if (Piece.size() != 8 || Piece[2] != ':' || Piece[5] != ':') return false;
    std::int64_t H = 0, M = 0, S = 0;
    if (!AllDigits(Piece.substr(0, 2)) || !AllDigits(Piece.substr(3, 2)) ||
        !AllDigits(Piece.substr(6, 2)) || !ParseInt(Piece.substr(0, 2), H) ||
        !ParseInt(Piece.substr(3, 2), M) || !ParseInt(Piece.substr(6, 2), S))
        return false;
    if (H > 23 || M > 59 || S > 60) return false;
    Hour = static_cast<int>(H);
    Minute = static_cast<int>(M);
    Second = static_cast<int>(S);
    return true;
}

// A two-digit year of the old form: the one nearest to now that is not more than 50 years
// ahead.
int FullYear(std::int64_t Year, std::int64_t NowUnix) {
    if (Year >= 100) return static_cast<int>(Year);
    const int ThisYear = static_cast<int>(1970 + NowUnix / 31556952);
    int Full = ThisYear / 100 * 100 + static_cast<int>(Year);
    if (Full > ThisYear + 50) Full -= 100;
    return Full;
}

// In all three forms the day comes before the year.
bool ReadDate(const std::string& Value, std::int64_t NowUnix, std::int64_t& Unix) {
    int Month = 0, Hour = -1, Minute = 0, Second = 0;
    std::vector<std::int64_t> Numbers; // the day, then the year
    for (const std::string& Piece : Pieces(Value)) {
        if (Month == 0 && MonthOf(Piece)) {
            Month = MonthOf(Piece);
        } else if (Hour < 0 && Piece.find(':') != std::string::npos) {
            if (!ReadTime(Piece, Hour, Minute, Second)) return false;
        } else if (AllDigits(Piece)) {
            std::int64_t Number = 0;
            if (Piece.size() > 4 || !ParseInt(Piece, Number)) return false;
            Numbers.push_back(Number);
        }
        // Names of weekdays and of the zone (always GMT) say nothing more.
    }
    if (Month == 0 || Hour < 0 || Numbers.size() != 2 || Numbers[0] < 1 || Numbers[0] > 31)
        return false;
    Unix = UnixTimeOf(FullYear(Numbers[1], NowUnix), Month, static_cast<int>(Numbers[0]), Hour,
                      Minute, Second);
    return true;
}

} // namespace

std::int64_t UnixTimeOf(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    // Days since 1970-01-01, counting years from March so that the leap day comes last.
    const int Y = Year - (Month <= 2 ? 1 : 0);
    const int Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int YearOfEra = Y - Era * 400;
    const int DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    const std::int64_t Days = static_cast<std::int64_t>(Era) * 146097 + DayOfEra - 719468;
    return Days * 86400 + Hour * 3600 + Minute * 60 + Second;
}

// From the library's clock: the C library's time() is not among what the 32-bit program may
// import.
std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool HttpDateUnix(const std::string& Value, std::int64_t NowUnix, std::int64_t& Unix) {
    return ReadDate(TrimBlanks(Value), NowUnix, Unix);
}

bool RetryAfterDelayMs(const std::string& Value, std::int64_t NowUnix, std::int64_t& DelayMs) {
    const std::string Text = TrimBlanks(Value);
    if (AllDigits(Text)) {
        std::int64_t Seconds = 0;
        // Beyond any cap the caller applies: a number too long to read is still "later".
        if (!ParseInt(Text, Seconds) || Seconds > 86400 * 365) Seconds = 86400 * 365;
        DelayMs = Seconds * 1000;
        return true;
    }
    std::int64_t At = 0;
    if (!ReadDate(Text, NowUnix, At)) return false;
    DelayMs = At > NowUnix ? (At - NowUnix) * 1000 : 0;
    return true;
}
