// The verdict on an answer's head, from made-up heads: no server.

#include <gtest/gtest.h>

#include <string>

#include "download/AnswerCheck.h"

namespace {

// Tests TAnswerCheck, which judges the head of an HTTP answer against what a download asked for.
// Begin takes the size the probe found (5000 bytes here, -1 when unknown) with the ETag and date
// to compare later answers against. Judge then weighs each head with the offset requested and
// whether If-Range was sent, and returns a take, whether files already written must be dropped,
// and a failure text. Its verdicts keep state across calls, so a run of changed versions leads
// from Restart to OnlyPart and then Fail. Heads are built by hand, so no server is involved.
constexpr std::int64_t Size = 5000;

// A 206 head whose range starts at First in a file of Total bytes; -1 stands for a range given
// without a total.
TAnswerHead Partial(std::int64_t First, std::int64_t Total = Size) {
    TAnswerHead Head;
    Head.Status = 206;
    Head.RangeFirst = First;
    Head.RangeTotal = Total;
    return Head;
}

// A 200 head; -1 stands for an answer without a length.
TAnswerHead Whole(std::int64_t Length = Size) {
    TAnswerHead Head;
    Head.Status = 200;
    Head.ContentLength = Length;
    return Head;
}

// Takes the head by value so the caller's head is left as it was.
TAnswerHead WithETag(TAnswerHead Head, const std::string& ETag) {
    Head.HasETag = true;
    Head.ETag = ETag;
    return Head;
}

TEST(AnswerCheck, VerdictsOnTheAnswersToARangedRequest) {
    TAnswerHead Coded = Partial(1000);
    Coded.ContentEncoding = "gzip";
    TAnswerHead Identity = Partial(1000);
    // Unlike "gzip", the coding name "Identity" is accepted whatever its case.
    Identity.ContentEncoding = "Identity";
    TAnswerHead Refused;
    Refused.Status = 416;
    // A 416 naming 4000 bytes against the probe's 5000 means the file changed, so files are
    // dropped; naming 5000 gives Nothing.
    Refused.RangeTotal = 4000;
    TAnswerHead RefusedSameSize = Refused;
    RefusedSameSize.RangeTotal = Size;
    TAnswerHead NotFound;
    NotFound.Status = 404;
    const struct {
        const char* Why;
        TAnswerHead Head;
        std::int64_t RequestedBegin;
        TAnswerTake Take;
        bool DropFiles;
        const char* FailText;
    } Cases[] = {
        {"the bytes asked", Partial(1000), 1000, TAnswerTake::Partial, false, ""},
        {"a range without a total", Partial(1000, -1), 1000, TAnswerTake::Partial, false, ""},
        {"other bytes", Partial(1005), 1000, TAnswerTake::Elsewhere, false, ""},
        {"a range of a file of another size", Partial(1000, 4000), 1000, TAnswerTake::Fail, true,
         "the file changed on the server: a range of it names 4000 bytes, the probe found 5000 "
         "bytes"},
        {"a coded body", Coded, 1000, TAnswerTake::Fail, false,
         "the server sent the body with Content-Encoding \"gzip\" instead of the file's own "
         "bytes"},
        {"identity is no coding", Identity, 1000, TAnswerTake::Partial, false, ""},
        {"the whole file from byte 0", Whole(), 0, TAnswerTake::Whole, false, ""},
        {"the whole file of unknown length", Whole(-1), 0, TAnswerTake::Whole, false, ""},
        {"ranges ignored", Whole(), 1000, TAnswerTake::OnlyPart, false, ""},
        {"a document of another size", Whole(12), 1000, TAnswerTake::Fail, false,
         "the server answered with a document of 12 bytes instead of the file of 5000 bytes"},
        {"416 for a shrunk file", Refused, 1000, TAnswerTake::Fail, true,
         "the file changed on the server: a refused range names 4000 bytes, the probe found "
         "5000 bytes"},
        {"416 of the same size", RefusedSameSize, 1000, TAnswerTake::Nothing, false, ""},
        {"a refusal", NotFound, 1000, TAnswerTake::Nothing, false, ""},
    };
    for (const auto& C : Cases) {
        // A fresh check per case with no validators and no If-Range, so only status, range, total
        // and coding decide.
        TAnswerCheck Check;
        Check.Begin(Size, "", "");
        const TAnswerVerdict Verdict = Check.Judge(C.Head, C.RequestedBegin, false);
        EXPECT_EQ(Verdict.Take, C.Take) << C.Why;
        EXPECT_EQ(Verdict.DropFiles, C.DropFiles) << C.Why;
        EXPECT_EQ(Verdict.FailText, C.FailText) << C.Why;
    }
}

// A strong ETag is what If-Range carries, a weak one gives way to the date.
TEST(AnswerCheck, IfRangeCarriesAStrongETagOrElseTheDate) {
    TAnswerCheck Check;
    Check.Begin(Size, "\"v1\"", "Mon, 14 Dec 2026 02:51:17 GMT");
    // The strong ETag is sent as is; the weak "W/" one gives way to the date, and with neither the
    // value is empty.
    EXPECT_EQ(Check.IfRangeValue(), "\"v1\"");
    Check.Begin(Size, "W/\"v1\"", "Mon, 14 Dec 2026 02:51:17 GMT");
    EXPECT_EQ(Check.IfRangeValue(), "Mon, 14 Dec 2026 02:51:17 GMT");
    Check.Begin(Size, "", "");
    EXPECT_EQ(Check.IfRangeValue(), "");
}

// A replaced file of the same size begins the run again, twice, with the new validators;
// then the whole file in hand becomes the only part, and a range of yet another version
// ends the run.
TEST(AnswerCheck, AReplacedFileRestartsTwiceThenTheWholeAnswerIsKept) {
    TAnswerCheck Check;
    Check.Begin(Size, "\"v1\"", "");
    // v1 matches and a 206 without any ETag also passes; the next two answers bring v2 and v3 and
    // each restarts, the check taking on the new ETag.
    EXPECT_EQ(Check.Judge(WithETag(Partial(0), "\"v1\""), 0, true).Take, TAnswerTake::Partial);
    EXPECT_EQ(Check.Judge(Partial(0), 0, true).Take, TAnswerTake::Partial)
        << "a 206 without validators passes";

    EXPECT_EQ(Check.Judge(WithETag(Whole(), "\"v2\""), 1000, true).Take, TAnswerTake::Restart);
    EXPECT_EQ(Check.ETag(), "\"v2\"");
    EXPECT_EQ(Check.Judge(WithETag(Partial(0), "\"v3\""), 0, true).Take, TAnswerTake::Restart);
    EXPECT_EQ(Check.ETag(), "\"v3\"");
    // The third version change keeps the whole answer as the only part; a fourth, v5 as a range,
    // fails and drops files.
    EXPECT_EQ(Check.Judge(WithETag(Whole(), "\"v4\""), 1000, true).Take, TAnswerTake::OnlyPart);
    const TAnswerVerdict Again = Check.Judge(WithETag(Partial(0), "\"v5\""), 0, true);
    EXPECT_EQ(Again.Take, TAnswerTake::Fail);
    EXPECT_TRUE(Again.DropFiles);
    EXPECT_EQ(Again.FailText, "the server keeps sending ranges of different versions of the file");

    Check.Begin(Size, "\"v1\"", "");
    // After Begin the same answer with a smaller size fails at once: a changed file of another
    // size cannot be restarted.
    const TAnswerVerdict Other = Check.Judge(WithETag(Whole(4000), "\"v2\""), 1000, true);
    EXPECT_EQ(Other.Take, TAnswerTake::Fail);
    EXPECT_TRUE(Other.DropFiles);
    EXPECT_EQ(
        Other.FailText,
        "the file was replaced on the server by one of 4000 bytes; the probe found 5000 bytes");
    // Restarts are possible again after Begin, as this Restart shows.
    EXPECT_EQ(Check.Judge(Whole(), 1000, true).Take, TAnswerTake::Restart)
        << "a 200 without the ETag cannot show that it is the same file";
    EXPECT_EQ(Check.Judge(Whole(), 1000, false).Take, TAnswerTake::OnlyPart)
        << "without If-Range a 200 is the server ignoring ranges";
}

TEST(AnswerCheck, WithoutSizeAny2xxOfTheFilesOwnBytesIsTaken) {
    TAnswerCheck Check;
    // Size -1: no probe size to check against.
    Check.Begin(-1, "", "");
    EXPECT_EQ(Check.JudgeWithoutSize(Whole(-1)).Take, TAnswerTake::Whole);
    // Without a known size a 206 from byte 0 is taken as Whole too; a coded body still fails and
    // 404 gives Nothing.
    EXPECT_EQ(Check.JudgeWithoutSize(Partial(0, -1)).Take, TAnswerTake::Whole);
    TAnswerHead Coded = Whole(-1);
    Coded.ContentEncoding = "br";
    EXPECT_EQ(Check.JudgeWithoutSize(Coded).Take, TAnswerTake::Fail);
    TAnswerHead Missing;
    Missing.Status = 404;
    EXPECT_EQ(Check.JudgeWithoutSize(Missing).Take, TAnswerTake::Nothing);
}

} // namespace
