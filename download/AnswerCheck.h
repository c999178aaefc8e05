#pragma once
// Whether a part's answer carries the file that the probe described, decided once per
// answer from its head, before anything of it is written: a body of another file, of another
// size or in a content coding would otherwise land in the ranges of the file being fetched.
// It keeps the validators of the version being fetched and how often the run began again for
// a replaced file, and gives a verdict that the job acts on; it reads no socket and writes no
// file, so that it can be tried out with made-up heads.

#include <cstdint>
#include <string>

// What the head of an answer says, as far as the check needs it.
struct TAnswerHead {
    int Status = 0;
    std::int64_t ContentLength = -1; // -1: none
    // The first byte and the file's size that Content-Range names; -1: none named.
    std::int64_t RangeFirst = -1;
    std::int64_t RangeTotal = -1;
    // Headers as sent, and whether they were.
    bool HasETag = false, HasLastModified = false;
    std::string ETag, LastModified;
    std::string ContentEncoding; // empty: none
};

// What the job does with an answer.
enum class TAnswerTake : std::uint8_t {
    Nothing,   // no body to take (not a 200 or 206); the request's end decides what follows
    Partial,   // a 206 of the bytes asked for: its body goes into the range
    Elsewhere, // a 206 of other bytes than asked: nothing is written, the range is asked again
    Whole,     // a 200 of the whole file, asked from byte 0: it fills the range
    OnlyPart,  // a 200 of the whole file to a ranged request: the server ignores ranges, and
               // the part that has it becomes the only one, from byte 0
    Restart,   // the file was replaced by one of the same size: the run begins again
    Fail,      // the run ends: FailText says why; DropFiles: its files hold another file's bytes
};

struct TAnswerVerdict {
    TAnswerTake Take = TAnswerTake::Nothing;
    std::string FailText;
    bool DropFiles = false;
};

class TAnswerCheck {
public:
    // A run begins with what the probe found: the file's size (-1: unknown) and validators.
    void Begin(std::int64_t FileSize, const std::string& ETag, const std::string& LastModified);
    const std::string& ETag() const { return FETag; }
    const std::string& LastModified() const { return FLastModified; }
    // What a ranged request sends as If-Range: a strong ETag names exactly one version of the
    // file; a weak one does not, and then the date of the last change is the best the server
    // offers.
    std::string IfRangeValue() const;
    // The verdict on Head, the answer to a request for the bytes from RequestedBegin that
    // carried If-Range when IfRangeSent. A restart takes the new file's validators.
    TAnswerVerdict Judge(const TAnswerHead& Head, std::int64_t RequestedBegin, bool IfRangeSent);
    // The verdict on the answer of a run of unknown size, which asked for no range: any 200
    // or 206 that carries the file's own bytes is taken whole.
    TAnswerVerdict JudgeWithoutSize(const TAnswerHead& Head) const;

private:
    TAnswerVerdict JudgePartial(const TAnswerHead& Head, std::int64_t RequestedBegin);
    TAnswerVerdict JudgeWhole(const TAnswerHead& Head, std::int64_t RequestedBegin,
                              bool IfRangeSent);
    TAnswerVerdict JudgeRefusal(const TAnswerHead& Head) const;
    bool ValidatorsChanged(const TAnswerHead& Head) const;
    bool PartialOfAnotherVersion(const TAnswerHead& Head) const;
    TAnswerVerdict Replaced(const TAnswerHead& Head);

    std::int64_t FFileSize = 0;
    std::string FETag, FLastModified; // the validators of the version being fetched
    int FRestarts = 0;                // runs begun again because the file was replaced
};
