#pragma once
// Drives the response parser over a stream that arrives in pieces and records what came
// out, together with any broken promise of the parser's interface. Shared by the parser's
// tests and its fuzz target, which both compare the outcomes of different splits.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpParser.h"

struct TParsed {
    std::string Events; // H head, D done, E error
    std::string Body;
    int Status = 0;
    std::int64_t ContentLength = -2; // -2: no head was reported
    bool Truncated = false;
    THttpParseFailure Failure = THttpParseFailure::None;
    std::string Problem; // empty while the parser kept its interface

    bool operator==(const TParsed& O) const {
        return Events == O.Events && Body == O.Body && Status == O.Status &&
               ContentLength == O.ContentLength && Truncated == O.Truncated &&
               Failure == O.Failure && Problem == O.Problem;
    }
};

inline std::ostream& operator<<(std::ostream& Out, const TParsed& P) {
    return Out << "events " << P.Events << ", status " << P.Status << ", length " << P.ContentLength
               << ", body \"" << P.Body << "\", truncated " << P.Truncated << ", failure "
               << static_cast<int>(P.Failure) << ", problems: " << P.Problem;
}

// Feeds Pieces in order, then the end of the stream unless the response ended before.
inline TParsed DriveParser(const std::vector<std::string_view>& Pieces, bool NoBody) {
    THttpResponseParser Parser;
    Parser.Reset(NoBody);
    TParsed Out;
    bool Over = false;
    auto Take = [&](const THttpParseStep& Step, const char* Begin, std::size_t Size) {
        if (Step.Used > Size) Out.Problem += "took more than it was given; ";
        switch (Step.Event) {
        case THttpParseEvent::Head:
            Out.Events += 'H';
            Out.Status = Parser.StatusCode();
            Out.ContentLength = Parser.ContentLength();
            break;
        case THttpParseEvent::Body:
            if (Step.Size == 0 || Step.Data < Begin || Step.Data + Step.Size > Begin + Size)
                Out.Problem += "body piece empty or outside the input; ";
            Out.Body.append(Step.Data, Step.Size);
            break;
        case THttpParseEvent::Done:
        case THttpParseEvent::Error:
            Out.Events += Step.Event == THttpParseEvent::Done ? 'D' : 'E';
            Over = true;
            break;
        case THttpParseEvent::NeedMore:
            if (Step.Used != Size) Out.Problem += "NeedMore left bytes untaken; ";
            break;
        }
    };
    for (const std::string_view Piece : Pieces) {
        const char* Data = Piece.data();
        std::size_t Size = Piece.size();
        while (!Over) {
            const THttpParseStep Step = Parser.Next(Data, Size);
            Take(Step, Data, Size);
            if (Step.Event == THttpParseEvent::NeedMore || Step.Used > Size) break;
            Data += Step.Used;
            Size -= Step.Used;
        }
    }
    if (!Over) Take(Parser.Finish(), nullptr, 0);
    Out.Truncated = Parser.Truncated();
    Out.Failure = Parser.Failure();
    return Out;
}

// Stream cut into pieces of Piece bytes (the last may be shorter).
inline std::vector<std::string_view> CutInto(std::string_view Stream, std::size_t Piece) {
    std::vector<std::string_view> Out;
    for (std::size_t Pos = 0; Pos < Stream.size(); Pos += Piece)
        Out.push_back(Stream.substr(Pos, Piece));
    return Out;
}
