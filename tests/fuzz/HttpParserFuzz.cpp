// Fuzzes the response parser. The first byte picks HEAD or GET and a piece size; the rest
// is the stream. The stream is parsed whole and in pieces, and the two must agree: what
// the parser makes of a response may not depend on how the bytes arrive.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/HttpParser.h"

namespace {

struct TOutcome {
    std::string Events;
    std::string Body;
    int Status = 0;
    std::int64_t Length = 0;
};

void Check(bool Condition) {
    if (!Condition)
        std::abort();
}

TOutcome Run(const std::uint8_t* Data, std::size_t Size, bool NoBody, std::size_t Piece) {
    THttpResponseParser Parser;
    Parser.Reset(NoBody);
    TOutcome Out;
    bool Over = false;
    auto Take = [&](const THttpParseStep& Step, const char* Begin, std::size_t Left) {
        switch (Step.Event) {
        case THttpParseEvent::Head:
            Out.Events += 'H';
            Out.Status = Parser.StatusCode();
            Out.Length = Parser.ContentLength();
            Check(Out.Status >= 200 && Out.Status <= 999);
            break;
        case THttpParseEvent::Body:
            Check(Step.Size > 0 && Step.Data >= Begin && Step.Data + Step.Size <= Begin + Left);
            Check(!NoBody);
            Out.Body.append(Step.Data, Step.Size);
            break;
        case THttpParseEvent::Done:
            Out.Events += 'D';
            Over = true;
            break;
        case THttpParseEvent::Error:
            Out.Events += 'E';
            Over = true;
            break;
        case THttpParseEvent::NeedMore:
            Check(Step.Used == Left);
            break;
        }
    };
    for (std::size_t Pos = 0; Pos < Size && !Over; Pos += Piece) {
        const char* P = reinterpret_cast<const char*>(Data) + Pos;
        std::size_t Left = Size - Pos < Piece ? Size - Pos : Piece;
        while (!Over) {
            const THttpParseStep Step = Parser.Next(P, Left);
            Check(Step.Used <= Left);
            Take(Step, P, Left);
            P += Step.Used;
            Left -= Step.Used;
            if (Step.Event == THttpParseEvent::NeedMore)
                break;
        }
    }
    if (!Over)
        Take(Parser.Finish(), nullptr, 0);
    Check(Out.Body.size() <= Size);
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 1)
        return 0;
    const bool NoBody = Data[0] & 1;
    const std::size_t Piece = 1 + (Data[0] >> 1) % 17;
    const TOutcome Whole = Run(Data + 1, Size - 1, NoBody, Size);
    const TOutcome Pieces = Run(Data + 1, Size - 1, NoBody, Piece);
    Check(Whole.Events == Pieces.Events && Whole.Body == Pieces.Body &&
          Whole.Status == Pieces.Status && Whole.Length == Pieces.Length);
    return 0;
}
