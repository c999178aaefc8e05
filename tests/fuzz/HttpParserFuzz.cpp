// Fuzzes the response parser. The first byte picks HEAD or GET and a piece size; the rest
// is the stream. The stream is parsed whole and in pieces: the parser must keep its
// interface, and what it makes of a response may not depend on how the bytes arrive.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ParserDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 1) return 0;
    const bool NoBody = Data[0] & 1;
    const std::size_t Piece = 1 + (Data[0] >> 1) % 17;
    const std::string_view Stream(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    const TParsed Whole = DriveParser({Stream}, NoBody);
    const TParsed Pieces = DriveParser(CutInto(Stream, Piece), NoBody);
    if (!Whole.Problem.empty() || !(Whole == Pieces) || Whole.Body.size() > Stream.size() ||
        (NoBody && !Whole.Body.empty()))
        std::abort();
    return 0;
}
