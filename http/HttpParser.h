#pragma once
// The response side of HTTP/1.1 as a push parser: bytes go in as they arrive, in pieces of
// any size, and events come out one at a time. It owns no socket and calls nobody, so a
// caller may stop between any two events, and the parser can be fed every split of a
// message in a test and arbitrary bytes in a fuzzer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class THttpParseEvent {
    NeedMore, // all given bytes were taken; feed more (or call Finish at the end of stream)
    Head,     // a final status line and its headers are complete
    Body,     // Data/Size: a piece of the decoded body, pointing into the caller's bytes
    Done,     // the response is complete
    Error,    // the response cannot be read; see Failure()
};

enum class THttpParseFailure {
    None,
    NoStatusLine,      // the stream ended, or held something else, before a status line
    HeadTooLarge,      // the header block of one response passed HeadLimit bytes
    BadHead,           // a header block that ended early or cannot be read
    BadChunk,          // a malformed chunk size or chunk end
    BareCR,            // a CR that does not end a line in the head: lines cannot be told apart
    ConflictingLength, // Content-Length values that disagree: the body's end is unknown
    TooManyInterim,    // more interim (1xx) answers than InterimLimit before the final one
};

struct THttpParseStep {
    THttpParseEvent Event = THttpParseEvent::NeedMore;
    std::size_t Used = 0; // bytes of the input taken, up to and including this event
    const char* Data = nullptr;
    std::size_t Size = 0;
};

class THttpResponseParser {
public:
    static constexpr std::size_t HeadLimit = 64 * 1024;
    // Interim answers allowed before the final one; a server that sends them forever would
    // otherwise hold the request open for as long as it likes.
    static constexpr int InterimLimit = 10;

    // NoBody: the request was a HEAD, so no answer carries a body.
    void Reset(bool NoBody);

    // Takes bytes from Data up to the next event. Call again with the rest (Data + Used)
    // until NeedMore. After Done or Error further bytes are ignored.
    THttpParseStep Next(const char* Data, std::size_t Size);
    // The end of the stream: Done when the body runs to the close or was cut short by it
    // (Truncated() tells), Error when no complete head arrived.
    THttpParseStep Finish();

    int StatusCode() const { return FStatusCode; }
    bool StatusLineSeen() const { return FStatusCode != 0; }
    // The words after the status code ("Not Found"), as the server sent them.
    const std::string& ReasonPhrase() const { return FReasonPhrase; }
    // The first header of that name (ASCII case ignored), blanks around the value removed.
    bool Header(const std::string& Name, std::string& Value) const;
    // -1 when missing or not a number.
    std::int64_t ContentLength() const { return FContentLength; }
    // Bytes of the decoded body delivered so far.
    std::int64_t BodyBytes() const { return FBodyBytes; }
    bool Truncated() const { return FTruncated; }
    THttpParseFailure Failure() const { return FFailure; }

private:
    enum class TState { StatusLine, Headers, Length, Chunked, ToClose, Done, Error };
    enum class TChunkState { Size, Data, DataEnd, Trailer };

    std::size_t TakeLine(const char* Data, std::size_t Size, bool& Ended);
    THttpParseStep OnHeadLine(const std::string& Line, std::size_t Used);
    THttpParseStep HeadComplete(std::size_t Used);
    THttpParseStep NextLength(const char* Data, std::size_t Size);
    THttpParseStep NextChunked(const char* Data, std::size_t Size);
    bool ChunkLine(const std::string& Line);
    bool ParseStatusLine(const std::string& Line);
    void AddHeaderLine(const std::string& Line);
    bool ReadContentLength();
    THttpParseStep Fail(THttpParseFailure Failure, std::size_t Used);
    THttpParseStep Complete(std::size_t Used);

    TState FState = TState::StatusLine;
    TChunkState FChunkState = TChunkState::Size;
    bool FNoBody = false;
    int FStatusCode = 0;
    std::string FReasonPhrase;
    std::int64_t FContentLength = -1;
    std::int64_t FRemaining = 0;
    std::int64_t FBodyBytes = 0;
    int FInterims = 0; // interim answers seen before the final one
    bool FTruncated = false;
    THttpParseFailure FFailure = THttpParseFailure::None;
    std::string FLine;         // the line being assembled
    std::size_t FHeadSize = 0; // bytes of the current header block so far
    std::vector<std::pair<std::string, std::string>> FHeaders;
};
