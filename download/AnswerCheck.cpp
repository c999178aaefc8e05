#include "download/AnswerCheck.h"

#include "platform/Text.h"

namespace {

// A run begins again at most this often when the file is replaced under it.
constexpr int MaxRestarts = 2;

bool IsStrongETag(const std::string& ETag) {
    return !ETag.empty() && ETag.compare(0, 2, "W/") != 0;
}

std::string SizeText(std::int64_t Bytes) {
    return Bytes < 0 ? "an unknown number of bytes" : IntToStr(Bytes) + " bytes";
}

TAnswerVerdict Take(TAnswerTake What) {
    return TAnswerVerdict{What, std::string(), false};
}

TAnswerVerdict Fail(const std::string& Text, bool DropFiles) {
    return TAnswerVerdict{TAnswerTake::Fail, Text, DropFiles};
}

// No coding was asked for; a coded body is not the file's bytes.
bool Coded(const TAnswerHead& Head) {
    return !Head.ContentEncoding.empty() && !SameTextAscii(Head.ContentEncoding, "identity");
}

TAnswerVerdict CodedFailure(const TAnswerHead& Head) {
    return Fail("the server sent the body with Content-Encoding \"" + Head.ContentEncoding +
                    "\" instead of the file's own bytes",
                false);
}

} // namespace

void TAnswerCheck::Begin(std::int64_t FileSize, const std::string& ETag,
                         const std::string& LastModified) {
    FFileSize = FileSize;
    FETag = ETag;
    FLastModified = LastModified;
    FRestarts = 0;
}

std::string TAnswerCheck::IfRangeValue() const {
    return IsStrongETag(FETag) ? FETag : FLastModified;
}

TAnswerVerdict TAnswerCheck::Judge(const TAnswerHead& Head, std::int64_t RequestedBegin,
                                   bool IfRangeSent) {
    if (Head.Status == 416) return JudgeRefusal(Head);
    if (Head.Status != 200 && Head.Status != 206) return Take(TAnswerTake::Nothing);
    if (Coded(Head)) return CodedFailure(Head);
    if (Head.Status == 206) return JudgePartial(Head, RequestedBegin);
    return JudgeWhole(Head, RequestedBegin, IfRangeSent);
}

TAnswerVerdict TAnswerCheck::JudgeWithoutSize(const TAnswerHead& Head) const {
    if (Head.Status != 200 && Head.Status != 206) return Take(TAnswerTake::Nothing);
    if (Coded(Head)) return CodedFailure(Head);
    return Take(TAnswerTake::Whole);
}

// A 416 that names another size than the probed one: the file shrank (or the probe
// overstated it), and asking again would be refused forever.
TAnswerVerdict TAnswerCheck::JudgeRefusal(const TAnswerHead& Head) const {
    if (Head.RangeTotal < 0 || Head.RangeTotal == FFileSize) return Take(TAnswerTake::Nothing);
    return Fail("the file changed on the server: a refused range names " +
                    SizeText(Head.RangeTotal) + ", the probe found " + SizeText(FFileSize),
                true);
}

// A 206 must be a range of a file of the probed size, of the version being fetched, and
// start where the part asked.
TAnswerVerdict TAnswerCheck::JudgePartial(const TAnswerHead& Head, std::int64_t RequestedBegin) {
    if (Head.RangeTotal >= 0 && Head.RangeTotal != FFileSize)
        return Fail("the file changed on the server: a range of it names " +
                        SizeText(Head.RangeTotal) + ", the probe found " + SizeText(FFileSize),
                    true);
    if (PartialOfAnotherVersion(Head)) return Replaced(Head);
    return Take(Head.RangeFirst == RequestedBegin ? TAnswerTake::Partial : TAnswerTake::Elsewhere);
}

// A 200 carries a whole document from byte 0. To a request with If-Range and other
// validators it is a new version of the file; otherwise it must have the probed size. Then
// it is right for a request from byte 0; for a later byte it means the server ignores
// ranges, and the job goes on with one part.
TAnswerVerdict TAnswerCheck::JudgeWhole(const TAnswerHead& Head, std::int64_t RequestedBegin,
                                        bool IfRangeSent) {
    const std::int64_t Length = Head.ContentLength;
    if (IfRangeSent && ValidatorsChanged(Head)) {
        if (Length == FFileSize) return Replaced(Head);
        return Fail("the file was replaced on the server by one of " + SizeText(Length) +
                        "; the probe found " + SizeText(FFileSize),
                    true);
    }
    if (Length >= 0 && Length != FFileSize)
        return Fail("the server answered with a document of " + SizeText(Length) +
                        " instead of the file of " + SizeText(FFileSize),
                    false);
    return Take(RequestedBegin == 0 ? TAnswerTake::Whole : TAnswerTake::OnlyPart);
}

// Compares the kind of validator the request's If-Range carried; an answer without it
// cannot show that it is the same file.
bool TAnswerCheck::ValidatorsChanged(const TAnswerHead& Head) const {
    if (IsStrongETag(FETag)) return !Head.HasETag || Head.ETag != FETag;
    return !Head.HasLastModified || Head.LastModified != FLastModified;
}

// A 206 must come from the version being fetched: a cache that ignores If-Range sends a
// range of whatever version it holds, and its bytes must never join those of another.
// Only a validator that the answer names counts: some servers leave them out of 206s.
bool TAnswerCheck::PartialOfAnotherVersion(const TAnswerHead& Head) const {
    if (!FETag.empty() && Head.HasETag && Head.ETag != FETag) return true;
    return !FLastModified.empty() && Head.HasLastModified && Head.LastModified != FLastModified;
}

// The file was replaced by one of the same size since the probe: what the temporary file
// holds belongs to the old one. The run begins again from byte 0, split afresh, with the
// new file's validators; nothing of the answer that showed it is written. Servers behind
// one name whose validators differ from answer to answer would make every split run begin
// again: after a few, the answer in hand (the whole file from byte 0) becomes the only part.
// A range of yet another version (a 206) cannot become the whole file: the run fails then.
TAnswerVerdict TAnswerCheck::Replaced(const TAnswerHead& Head) {
    FETag = Head.ETag;
    FLastModified = Head.LastModified;
    if (++FRestarts <= MaxRestarts) return Take(TAnswerTake::Restart);
    if (Head.Status == 206)
        return Fail("the server keeps sending ranges of different versions of the file", true);
    return Take(TAnswerTake::OnlyPart);
}
