/*
 * Tests an incremental HTTP response parser by running each sample stream through DriveParser
 * whole, split in two at every position, and byte by byte, and requiring the same summary every
 * time. The summary holds the event string, status, reported length, collected body, truncation
 * flag and failure. A table of cases covers framing by length, chunked coding and read-to-close,
 * bodiless answers, skipped interim answers, bare CR and conflicting lengths. The remaining tests
 * call THttpResponseParser directly, with Reset before Next, to check header lookup, the header
 * block and interim limits, and that body pieces are not copied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParserDriver.h"
#include "http/HttpParser.h"

namespace {

// NoBody is true only in the cases named for HEAD answers, where the length is still reported but
// no body bytes are taken.
TParsed Parse(const std::vector<std::string_view>& Pieces, bool NoBody = false) {
    return DriveParser(Pieces, NoBody);
}

// Defaults describe a message that ends normally: not truncated and no failure, so most cases only
// give events, status, length and body.
TParsed Expect(const std::string& Events, int Status, std::int64_t Length, const std::string& Body,
               bool Truncated = false, THttpParseFailure Failure = THttpParseFailure::None) {
    TParsed P;
    P.Events = Events;
    P.Status = Status;
    P.ContentLength = Length;
    P.Body = Body;
    P.Truncated = Truncated;
    P.Failure = Failure;
    return P;
}

// Stream is every byte the peer sends; the cases treat the end of Stream as the connection
// closing, which is what ends read-to-close bodies and marks short bodies as truncated.
struct TCase {
    const char* Name;
    std::string Stream;
    bool NoBody;
    TParsed Expected;
};

// In these expectations a length of -1 means no usable length was given and -2 goes with status 0
// when the failure came before any head. Chunked framing decides the body even when a length is
// reported, as "abc" with length 2 shows. A chunk-size failure after the head keeps status 200 and
// the body bytes already seen. "10000000000000000" is 17 hex digits, which needs 65 bits.
std::vector<TCase> Cases() {
    using F = THttpParseFailure;
    return {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false,
         Expect("HD", 200, 5, "hello")},
        {"bytes after the length are not body",
         "HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\nabcdef", false,
         Expect("HD", 206, 3, "abc")},
        {"length with blanks, lower-case name, bare LF lines",
         "HTTP/1.0 200 OK\ncontent-length:  4 \n\nbody", false, Expect("HD", 200, 4, "body")},
        {"length not a number: body to the close",
         "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\nall of it", false,
         Expect("HD", 200, -1, "all of it")},
        {"no length: body to the close", "HTTP/1.1 200 OK\r\nServer: t\r\n\r\nto the end", false,
         Expect("HD", 200, -1, "to the end")},
        {"closed early: done, truncated", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",
         false, Expect("HD", 200, 10, "short", true)},
        {"chunked, with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;name=v\r\nhello\r\n1\r\n \r\nA\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
         false, Expect("HD", 200, -1, "hello 0123456789")},
        {"chunked wins over content length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n",
         false, Expect("HD", 200, 2, "abc")},
        {"chunked cut by the close: truncated",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false,
         Expect("HD", 200, -1, "hel", true)},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         Expect("HE", 200, -1, "", false, F::BadChunk)},
        {"chunk without its CRLF",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n\r\n", false,
         Expect("HE", 200, -1, "ab", false, F::BadChunk)},
        {"chunk size past 64 bits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", false,
         Expect("HE", 200, -1, "", false, F::BadChunk)},
        {"interim answers skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false, Expect("HD", 200, 2, "ok")},
        {"HEAD: no body despite the length", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n",
         true, Expect("HD", 200, 1234, "")},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nignored", false,
         Expect("HD", 204, -1, "")},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false,
         Expect("HD", 304, 50, "")},
        {"error page body is delivered", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
         false, Expect("HD", 404, 4, "nope")},
        {"empty stream", "", false, Expect("E", 0, -2, "", false, F::NoStatusLine)},
        {"half a status line", "HTTP/1.1 2", false, Expect("E", 0, -2, "", false, F::NoStatusLine)},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false,
         Expect("E", 0, -2, "", false, F::NoStatusLine)},
        {"status not three digits", "HTTP/1.1 20 OK\r\n\r\n", false,
         Expect("E", 0, -2, "", false, F::NoStatusLine)},
        {"head cut by the close", "HTTP/1.1 200 OK\r\nContent-Le", false,
         Expect("E", 0, -2, "", false, F::BadHead)},
        {"bare CR between status line and header",
         "HTTP/1.1 200 OK\rContent-Length: 5\r\n\r\nhello", false,
         Expect("E", 0, -2, "", false, F::BareCR)},
        {"bare CR inside a header line", "HTTP/1.1 200 OK\r\nX: a\rContent-Length: 3\r\n\r\nabc",
         false, Expect("E", 0, -2, "", false, F::BareCR)},
        {"CR CR LF", "HTTP/1.1 200 OK\r\r\nContent-Length: 1\r\n\r\nz", false,
         Expect("E", 0, -2, "", false, F::BareCR)},
        {"bare CR before the blank line", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\r\nz", false,
         Expect("E", 0, -2, "", false, F::BareCR)},
        {"bare CR in a HEAD answer", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\rX: y\r\n\r\n", true,
         Expect("E", 0, -2, "", false, F::BareCR)},
        {"CR in the body is data", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\rb", false,
         Expect("HD", 200, 3, "a\rb")},
        {"two equal lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 03\r\n\r\nabc", false,
         Expect("HD", 200, 3, "abc")},
        {"a list of equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3,\r\n\r\nabc", false,
         Expect("HD", 200, 3, "abc")},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", false,
         Expect("E", 0, -2, "", false, F::ConflictingLength)},
        {"a list that disagrees", "HTTP/1.1 200 OK\r\nContent-Length: 5, 3\r\n\r\nabcde", false,
         Expect("E", 0, -2, "", false, F::ConflictingLength)},
        {"a number and something else",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: five\r\n\r\nabcde", false,
         Expect("E", 0, -2, "", false, F::ConflictingLength)},
        {"different lengths beside chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n"
         "Content-Length: 2\r\n\r\n0\r\n\r\n",
         false, Expect("E", 0, -2, "", false, F::ConflictingLength)},
        {"different lengths in a HEAD answer",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 20\r\n\r\n", true,
         Expect("E", 0, -2, "", false, F::ConflictingLength)},
        {"folded header line", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 1\r\n\r\nz",
         false, Expect("HD", 200, 1, "z")},
    };
}

// ASSERT_EQ inside the split loop ends the whole test at the first split that differs, so the
// report names one failing cut instead of hundreds.
TEST(HttpParser, EverySplitOfEveryMessageGivesTheSameResult) {
    for (const TCase& Case : Cases()) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Parse({Case.Stream}, Case.NoBody), Case.Expected);
        // Cut runs through both ends, so the parser also gets an empty first piece (Cut 0) and an
        // empty second piece (Cut equal to the size).
        for (std::size_t Cut = 0; Cut <= Case.Stream.size(); ++Cut)
            ASSERT_EQ(Parse({std::string_view(Case.Stream).substr(0, Cut),
                             std::string_view(Case.Stream).substr(Cut)},
                            Case.NoBody),
                      Case.Expected)
                << "split at " << Cut;
        EXPECT_EQ(Parse(CutInto(Case.Stream, 1), Case.NoBody), Case.Expected) << "byte by byte";
    }
}

// Exactly InterimLimit interim answers before the final one are accepted; one more gives
// TooManyInterim, also when the bytes arrive one at a time.
TEST(HttpParser, InterimAnswersAreCapped) {
    std::string Interims;
    for (int I = 0; I < THttpResponseParser::InterimLimit; ++I)
        Interims += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string Final = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    EXPECT_EQ(Parse({Interims + Final}), Expect("HD", 200, 2, "ok"));
    const std::string OneTooMany = Interims + "HTTP/1.1 102 Processing\r\n\r\n" + Final;
    const TParsed Expected = Expect("E", 0, -2, "", false, THttpParseFailure::TooManyInterim);
    EXPECT_EQ(Parse({OneTooMany}), Expected);
    EXPECT_EQ(Parse(CutInto(OneTooMany, 1)), Expected) << "byte by byte";
    // The count is per response: a parser that is reset starts again.
    THttpResponseParser Parser;
    // Each round sends InterimLimit interim answers, so the second round only reaches Head if
    // Reset cleared the count from the first round.
    for (int Round = 0; Round < 2; ++Round) {
        Parser.Reset(false);
        const std::string Stream = Interims + Final;
        // Next on the full stream stops at the head event, so only the event is checked here and
        // no body is read.
        EXPECT_EQ(Parser.Next(Stream.data(), Stream.size()).Event, THttpParseEvent::Head);
    }
}

// The lookup ignores case, gives the first of two matching lines and trims blanks on both sides: "
// /next?a=1 " becomes "/next?a=1". An absent name returns false.
TEST(HttpParser, HeadersAreFoundByNameIgnoringCase) {
    THttpResponseParser Parser;
    Parser.Reset(false);
    const std::string Stream =
        "HTTP/1.1 302 Found\r\nlocation:  /next?a=1 \r\nLocation: /second\r\n\r\n";
    ASSERT_EQ(Parser.Next(Stream.data(), Stream.size()).Event, THttpParseEvent::Head);
    std::string Value;
    ASSERT_TRUE(Parser.Header("LOCATION", Value));
    EXPECT_EQ(Value, "/next?a=1");
    EXPECT_FALSE(Parser.Header("Content-Type", Value));
}

TEST(HttpParser, HeaderBlockIsBounded) {
    const std::string Filler(1000, 'x');
    std::string Stream = "HTTP/1.1 200 OK\r\n";
    // Each filler line adds 1012 bytes, so the loop stops as soon as the block is just past
    // HeadLimit.
    while (Stream.size() <= THttpResponseParser::HeadLimit)
        Stream += "X-Filler: " + Filler + "\r\n";
    // The limit holds however the bytes arrive, and also without any line end at all.
    EXPECT_EQ(Parse({Stream}).Failure, THttpParseFailure::HeadTooLarge);
    // Splitting after 100 bytes checks that the size is counted across pieces, not per call.
    EXPECT_EQ(Parse({Stream.substr(0, 100), Stream.substr(100)}).Failure,
              THttpParseFailure::HeadTooLarge);
    // Here no line ever ends, so the limit must also apply to a line that is still open; this
    // holds only while HeadLimit is below the roughly 70000 bytes sent.
    EXPECT_EQ(Parse({"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'y')}).Failure,
              THttpParseFailure::HeadTooLarge);
    // Interim answers do not add up to one block, but each is bounded too.
    std::string Interims;
    // Each interim answer is about 10030 bytes, under the limit by itself, while together they
    // pass it, as the assert below requires.
    for (int I = 0; I < THttpResponseParser::InterimLimit; ++I)
        Interims += "HTTP/1.1 100 Continue\r\nX: " + std::string(10000, 'i') + "\r\n\r\n";
    ASSERT_GT(Interims.size(), THttpResponseParser::HeadLimit);
    // Getting the body "!" shows that the size count starts again with each new header block.
    EXPECT_EQ(Parse({Interims + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!"}).Body, "!");
    // A trailer is a header block of its own and bounded the same way.
    EXPECT_EQ(Parse({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " +
                     std::string(70000, 'y')})
                  .Failure,
              THttpParseFailure::HeadTooLarge);
}

// The whole 256 KiB stream is offered in one call, so the body should come back as a single piece
// covering all of it.
TEST(HttpParser, LargeBodyComesAsFewPiecesPointingIntoTheInput) {
    const std::string Body(256 * 1024, 'b');
    const std::string Stream =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
    THttpResponseParser Parser;
    Parser.Reset(false);
    const char* Data = Stream.data();
    std::size_t Size = Stream.size();
    int Pieces = 0;
    for (;;) {
        const THttpParseStep Step = Parser.Next(Data, Size);
        if (Step.Event == THttpParseEvent::Body) {
            ++Pieces;
            // This check only holds if the head step used exactly the head bytes, leaving Data at
            // the first body byte.
            EXPECT_EQ(Step.Data, Data); // no copy: the piece is the caller's bytes
            EXPECT_EQ(Step.Size, Body.size());
        }
        // Moving past Used bytes keeps Data on the first unread byte, which the pointer check
        // above depends on.
        Data += Step.Used;
        Size -= Step.Used;
        // NeedMore ends the loop so that a parser that wants more input cannot make it spin
        // forever on the bytes left over.
        if (Step.Event == THttpParseEvent::Done || Step.Event == THttpParseEvent::NeedMore) break;
    }
    // Exactly one body step proves the body was not split into smaller copied pieces.
    EXPECT_EQ(Pieces, 1);
}

} // namespace
