/*
 * Turns HTTP/1.1 response bytes into parse events. Next gathers whole lines through TakeLine while
 * the status line and headers are read, and passes each finished line to OnHeadLine. Once
 * HeadComplete picks a body framing, the rest of the input goes to NextLength, NextChunked or a
 * read-to-close pass. Chunked bodies reuse NextLength for each chunk's data and ChunkLine for the
 * size, chunk-end and trailer lines. FLine carries a partial line across calls, and FRemaining
 * counts the bytes left of the body or current chunk.
 */
#include "http/HttpParser.h"

#include <cstring>
#include <string_view>

#include "platform/Text.h"

namespace {

// A chunk-size line is a number and perhaps extensions; anything longer is not a chunk.
constexpr std::size_t ChunkLineLimit = 4096;

// A decimal number with blanks around it; -1 for anything else. Lengths stop at 18 digits
// so that an offset plus a length can never overflow.
std::int64_t ParseLength(const std::string& Text) {
    // For example " 12 " gives 12. Eighteen digits stay below 10^18, well under the int64 maximum,
    // so a longer text gives -1 before it is parsed.
    const std::string Digits = TrimBlanks(Text);
    std::int64_t Value = -1;
    if (Digits.size() > 18 || !ParseInt(Digits, Value)) return -1;
    return Value;
}

// Whether the last transfer coding of a Transfer-Encoding value is "chunked".
bool EndsInChunked(const std::string& Value) {
    // For example "gzip, chunked" gives true, while "chunked, gzip" gives false because only the
    // item after the last comma counts.
    const std::size_t Comma = Value.rfind(',');
    const std::string Last =
        TrimBlanks(Comma == std::string::npos ? Value : Value.substr(Comma + 1));
    return SameTextAscii(Last, "chunked");
}

// These statuses carry no body whatever their headers say.
bool HasNoBody(int Status) {
    return Status == 204 || Status == 304;
}

THttpParseStep StepOf(THttpParseEvent Event, std::size_t Used) {
    THttpParseStep Step;
    Step.Event = Event;
    Step.Used = Used;
    return Step;
}

} // namespace

// Assigning a fresh object clears every field, including FLine, FHeaders and the interim count,
// before NoBody is set.
void THttpResponseParser::Reset(bool NoBody) {
    *this = THttpResponseParser();
    FNoBody = NoBody;
}

// A linear search in arrival order, so a repeated field yields its first value.
bool THttpResponseParser::Header(const std::string& Name, std::string& Value) const {
    for (const auto& Field : FHeaders)
        if (SameTextAscii(Field.first, Name)) {
            Value = Field.second;
            return true;
        }
    return false;
}

THttpParseStep THttpResponseParser::Fail(THttpParseFailure Failure, std::size_t Used) {
    FState = TState::Error;
    FFailure = Failure;
    return StepOf(THttpParseEvent::Error, Used);
}

THttpParseStep THttpResponseParser::Complete(std::size_t Used) {
    FState = TState::Done;
    return StepOf(THttpParseEvent::Done, Used);
}

// Returns the bytes consumed, including the LF. For example "ab\r\ncd" takes 4 bytes and leaves
// FLine as "ab". A CR left at the end of FLine by an earlier piece is also dropped, so a CRLF
// split across two calls still ends the line.
std::size_t THttpResponseParser::TakeLine(const char* Data, std::size_t Size, bool& Ended) {
    const void* Lf = std::memchr(Data, '\n', Size);
    Ended = Lf != nullptr;
    const std::size_t Take =
        Ended ? static_cast<std::size_t>(static_cast<const char*>(Lf) - Data) + 1 : Size;
    FLine.append(Data, Ended ? Take - 1 : Take);
    if (Ended && !FLine.empty() && FLine.back() == '\r') FLine.pop_back();
    return Take;
}

THttpParseStep THttpResponseParser::Next(const char* Data, std::size_t Size) {
    std::size_t Used = 0;
    while (FState == TState::StatusLine || FState == TState::Headers) {
        if (Used == Size) return StepOf(THttpParseEvent::NeedMore, Used);
        bool Ended = false;
        const std::size_t Take = TakeLine(Data + Used, Size - Used, Ended);
        Used += Take;
        FHeadSize += Take;
        // The limit is checked before the line ends, so a line without an LF cannot grow past it.
        // Before a status line is parsed (or again after an interim answer) the failure is
        // NoStatusLine.
        if (FHeadSize > HeadLimit)
            return Fail(FStatusCode ? THttpParseFailure::HeadTooLarge
                                    : THttpParseFailure::NoStatusLine,
                        Used);
        if (!Ended) continue;
        std::string Line;
        Line.swap(FLine);
        // A NeedMore step from OnHeadLine only means the line was absorbed; Head and Error steps
        // return at once, with Used counting through that line.
        const THttpParseStep Step = OnHeadLine(Line, Used);
        if (Step.Event != THttpParseEvent::NeedMore) return Step;
    }
    THttpParseStep Step;
    // Only one event comes out per call. The body functions count from Data + Used, so their Used
    // is shifted back to the caller's Data below.
    switch (FState) {
    case TState::Length:
        Step = NextLength(Data + Used, Size - Used);
        break;
    case TState::Chunked:
        Step = NextChunked(Data + Used, Size - Used);
        break;
    // Every remaining byte is body. With no bytes left the step stays NeedMore with nothing used.
    case TState::ToClose:
        Step.Used = Size - Used;
        if (Step.Used > 0) {
            Step.Event = THttpParseEvent::Body;
            Step.Data = Data + Used;
            Step.Size = Step.Used;
            FBodyBytes += static_cast<std::int64_t>(Step.Size);
        }
        break;
    default: // Done or Error: the rest is not ours
        Step.Used = Size - Used;
        break;
    }
    Step.Used += Used;
    return Step;
}

THttpParseStep THttpResponseParser::OnHeadLine(const std::string& Line, std::size_t Used) {
    // Only LF ends a line here; a CR anywhere else would be read as a line end by some
    // readers and not by others, so the same bytes could mean two different answers.
    if (Line.find('\r') != std::string::npos) return Fail(THttpParseFailure::BareCR, Used);
    if (FState == TState::StatusLine) {
        // Blank lines before a status line are tolerated (some servers send one after a
        // body); anything else that is not a status line ends the response.
        if (Line.empty()) return THttpParseStep();
        if (!ParseStatusLine(Line)) return Fail(THttpParseFailure::NoStatusLine, Used);
        FState = TState::Headers;
        return THttpParseStep();
    }
    if (!Line.empty()) {
        AddHeaderLine(Line);
        return THttpParseStep();
    }
    return HeadComplete(Used);
}

bool THttpResponseParser::ParseStatusLine(const std::string& Line) {
    // "HTTP/1.1 200 OK": the version, a blank, three digits, then anything.
    if (Line.compare(0, 5, "HTTP/") != 0) return false;
    // The version ends at the first blank and further blanks are skipped. For "HTTP/1.1  404 Not
    // Found", Blank is 8, Pos is 10 and the code is 404. A fourth digit, as in "2000", fails the
    // check on the character after the code.
    const std::size_t Blank = Line.find(' ');
    if (Blank == std::string::npos) return false;
    std::size_t Pos = Blank;
    while (Pos < Line.size() && Line[Pos] == ' ')
        ++Pos;
    std::int64_t Status = 0;
    if (!ParseInt(std::string_view(Line).substr(Pos, 3), Status) || Status < 100 || Status > 999 ||
        (Pos + 3 < Line.size() && Line[Pos + 3] != ' '))
        return false;
    FStatusCode = static_cast<int>(Status);
    FReasonPhrase = Pos + 4 < Line.size() ? TrimBlanks(Line.substr(Pos + 4)) : std::string();
    return true;
}

void THttpResponseParser::AddHeaderLine(const std::string& Line) {
    // A folded line joins the last value with one blank. Before any header exists it falls through
    // to the colon search instead.
    if ((Line[0] == ' ' || Line[0] == '\t') && !FHeaders.empty()) {
        FHeaders.back().second += " " + TrimBlanks(Line); // a folded continuation
        return;
    }
    const std::size_t Colon = Line.find(':');
    if (Colon == std::string::npos || Colon == 0) return; // not a header; a lenient reader skips it
    // Duplicate names are all kept, in order.
    FHeaders.emplace_back(TrimBlanks(Line.substr(0, Colon)), TrimBlanks(Line.substr(Colon + 1)));
}

THttpParseStep THttpResponseParser::HeadComplete(std::size_t Used) {
    // The 11th interim answer fails. FStatusCode is set back to 0, so StatusLineSeen turns false
    // again until the next status line.
    if (FStatusCode < 200) {
        // An interim answer (100 Continue and the like): the real one follows.
        if (++FInterims > InterimLimit) return Fail(THttpParseFailure::TooManyInterim, Used);
        FStatusCode = 0;
        FHeaders.clear();
        FHeadSize = 0;
        FState = TState::StatusLine;
        return THttpParseStep();
    }
    // This runs before the framing is chosen, so disagreeing lengths fail even on a HEAD, a 204 or
    // a chunked answer.
    if (!ReadContentLength()) return Fail(THttpParseFailure::ConflictingLength, Used);
    std::string Value;
    // The order decides the framing. No-body answers come first, then a last coding of chunked
    // (which overrides Content-Length), then a valid length. Without any of these, the body runs
    // until the connection closes.
    if (FNoBody || HasNoBody(FStatusCode)) {
        FState = TState::Length;
        FRemaining = 0;
    } else if (Header("Transfer-Encoding", Value) && EndsInChunked(Value)) {
        FState = TState::Chunked;
        FChunkState = TChunkState::Size;
    } else if (FContentLength >= 0) {
        FState = TState::Length;
        FRemaining = FContentLength;
    } else {
        FState = TState::ToClose;
    }
    return StepOf(THttpParseEvent::Head, Used);
}

// Every Content-Length field, and every item of a comma list in one, must name the same
// length: with two different ones there is no telling where the body ends. False then.
bool THttpResponseParser::ReadContentLength() {
    bool Seen = false;
    std::string First;
    for (const auto& Field : FHeaders) {
        if (!SameTextAscii(Field.first, "Content-Length")) continue;
        const std::string_view Value = Field.second;
        // The "<=" lets the item after the last comma be read. Empty items, as in "5,,5", are
        // skipped.
        for (std::size_t Pos = 0; Pos <= Value.size();) {
            std::size_t Comma = Value.find(',', Pos);
            if (Comma == std::string_view::npos) Comma = Value.size();
            const std::string Item = TrimBlanks(Value.substr(Pos, Comma - Pos));
            Pos = Comma + 1;
            if (Item.empty()) continue;
            if (!Seen) {
                First = Item;
                Seen = true;
            } else if (ParseLength(First) >= 0 ? ParseLength(Item) != ParseLength(First)
                                               : Item != First) {
                return false;
            }
        }
    }
    FContentLength = Seen ? ParseLength(First) : -1;
    return true;
}

THttpParseStep THttpResponseParser::NextLength(const char* Data, std::size_t Size) {
    // No bytes are consumed here. After the last Body event, the following call yields Done with
    // Used 0; for Content-Length 3 and "abcXYZ", the first call gives Body "abc" and the next
    // gives Done.
    if (FRemaining == 0) return Complete(0);
    THttpParseStep Step;
    const std::size_t Take =
        static_cast<std::uint64_t>(FRemaining) < Size ? static_cast<std::size_t>(FRemaining) : Size;
    Step.Used = Take;
    if (Take > 0) {
        Step.Event = THttpParseEvent::Body;
        Step.Data = Data;
        Step.Size = Take;
        FRemaining -= static_cast<std::int64_t>(Take);
        FBodyBytes += static_cast<std::int64_t>(Take);
    }
    return Step;
}

THttpParseStep THttpResponseParser::NextChunked(const char* Data, std::size_t Size) {
    std::size_t Used = 0;
    for (;;) {
        // The empty line after a chunk's data is awaited only once the data is all delivered.
        if (FChunkState == TChunkState::Data && FRemaining == 0) FChunkState = TChunkState::DataEnd;
        if (FChunkState == TChunkState::Data) {
            THttpParseStep Step = NextLength(Data + Used, Size - Used);
            Step.Used += Used;
            return Step;
        }
        if (Used == Size) return StepOf(THttpParseEvent::NeedMore, Used);
        bool Ended = false;
        const std::size_t Take = TakeLine(Data + Used, Size - Used, Ended);
        Used += Take;
        // Trailer lines count toward HeadLimit from zero, while size and chunk-end lines are each
        // held to ChunkLineLimit.
        const bool InTrailer = FChunkState == TChunkState::Trailer;
        if (InTrailer) FHeadSize += Take;
        if (InTrailer ? FHeadSize > HeadLimit : FLine.size() > ChunkLineLimit)
            return Fail(InTrailer ? THttpParseFailure::HeadTooLarge : THttpParseFailure::BadChunk,
                        Used);
        if (!Ended) continue;
        std::string Line;
        Line.swap(FLine);
        if (!ChunkLine(Line)) return Fail(THttpParseFailure::BadChunk, Used);
        if (FState == TState::Done) return Complete(Used);
    }
}

// One complete line of the chunked framing; false when it is malformed.
bool THttpResponseParser::ChunkLine(const std::string& Line) {
    switch (FChunkState) {
    case TChunkState::Size: {
        // Extensions after ';' are ignored. At most 15 digits are read in base 16, so for example
        // "1a;x=y" gives 26.
        const std::string Digits = TrimBlanks(Line.substr(0, Line.find(';')));
        std::int64_t Value = 0;
        if (Digits.size() > 15 || !ParseInt(Digits, Value, 16)) return false;
        FRemaining = Value;
        // A zero size begins the trailer. FHeadSize restarts so the trailer is measured apart from
        // the head.
        FChunkState = Value == 0 ? TChunkState::Trailer : TChunkState::Data;
        FHeadSize = 0;
        return true;
    }
    case TChunkState::DataEnd:
        FChunkState = TChunkState::Size;
        // The state returns to Size even when the line is not empty, but NextChunked then fails.
        return Line.empty();
    case TChunkState::Trailer:
        if (Line.empty()) FState = TState::Done;
        return true;
    // Data never reaches here, because NextChunked handles it before reading a line.
    case TChunkState::Data:
        break;
    }
    return false;
}

THttpParseStep THttpResponseParser::Finish() {
    switch (FState) {
    case TState::StatusLine:
        return Fail(THttpParseFailure::NoStatusLine, 0);
    case TState::Headers:
        return Fail(THttpParseFailure::BadHead, 0);
    case TState::Error:
        return StepOf(THttpParseEvent::Error, 0);
    case TState::ToClose:
    case TState::Done:
        break;
    default:
        // A cut-off body still completes, only marked. For example, with Content-Length 10 and 6
        // bytes received, FRemaining is 4 and Truncated is set. An unfinished chunked body is
        // always marked.
        FTruncated = FState == TState::Chunked || FRemaining > 0;
        break;
    }
    return Complete(0);
}
