// Whether a part's answer carries the file that the probe described. Nothing of an answer
// is written before it has passed: a body of another file, of another size or in a
// content coding would otherwise land in the ranges of the file being fetched.

#include <string>

#include "download/FastFileStream.h"
#include "download/HttpDownload.h"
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

} // namespace

// A strong ETag names exactly one version of the file; a weak one does not, and then the
// date of the last change is the best the server offers.
std::string THttpDownload::IfRangeValue() const {
    return IsStrongETag(FETag) ? FETag : FLastModified;
}

// Decides, once per answer, whether its body belongs in the file.
void THttpDownload::PartDocBegin(TPartHttp* Part) {
    if (FPhase != TRunPhase::Fetching) return;
    const int Status = Part->StatusCode();
    if (Status == 416) CheckRangeRefusal(Part);
    if (Status != 200 && Status != 206) return;
    if (RefuseCodedBody(Part)) return;
    if (Status == 206)
        AcceptPartial(Part);
    else
        AcceptWhole(Part);
}

// No coding was asked for; a coded body is not the file's bytes.
bool THttpDownload::RefuseCodedBody(TPartHttp* Part) {
    std::string Coding;
    if (!Part->ResponseHeader("Content-Encoding", Coding) || Coding.empty() ||
        SameTextAscii(Coding, "identity"))
        return false;
    FailRun("the server sent the body with Content-Encoding \"" + Coding +
                "\" instead of the file's own bytes",
            false);
    return true;
}

// A 206 must start where the part asked, and be a range of a file of the probed size.
void THttpDownload::AcceptPartial(TPartHttp* Part) {
    FRunCounts.RangesServed = true;
    const std::int64_t Total = Part->ContentRangeTotal();
    if (Total >= 0 && Total != FFileSize) {
        FailRun("the file changed on the server: a range of it names " + SizeText(Total) +
                    ", the probe found " + SizeText(FFileSize),
                true);
        return;
    }
    if (PartialOfAnotherVersion(Part)) {
        RestartRun(Part);
        return;
    }
    Part->AcceptIfStartsAt(Part->ContentRangeStart());
}

// A 206 must come from the version being fetched: a cache that ignores If-Range sends a
// range of whatever version it holds, and its bytes must never join those of another.
// Only a validator that the answer names counts: some servers leave them out of 206s.
bool THttpDownload::PartialOfAnotherVersion(const TPartHttp* Part) const {
    std::string Value;
    if (!FETag.empty() && Part->ResponseHeader("ETag", Value) && Value != FETag) return true;
    return !FLastModified.empty() && Part->ResponseHeader("Last-Modified", Value) &&
           Value != FLastModified;
}

// A 416 that names another size than the probed one: the file shrank (or the probe
// overstated it), and asking again would be refused forever.
void THttpDownload::CheckRangeRefusal(TPartHttp* Part) {
    const std::int64_t Total = Part->ContentRangeTotal();
    if (Total < 0 || Total == FFileSize) return;
    FailRun("the file changed on the server: a refused range names " + SizeText(Total) +
                ", the probe found " + SizeText(FFileSize),
            true);
}

// A 200 carries a whole document from byte 0. To a request with If-Range and other
// validators it is a new version of the file; otherwise it must have the probed size. Then
// it is right for a request from byte 0; for a later byte it means the server ignores
// ranges, and the job goes on with one part.
void THttpDownload::AcceptWhole(TPartHttp* Part) {
    const std::int64_t Length = Part->ContentLength();
    if (!Part->IfRange.empty() && ValidatorsChanged(Part)) {
        if (Length == FFileSize)
            RestartRun(Part);
        else
            FailRun("the file was replaced on the server by one of " + SizeText(Length) +
                        "; the probe found " + SizeText(FFileSize),
                    true);
        return;
    }
    if (Length >= 0 && Length != FFileSize) {
        FailRun("the server answered with a document of " + SizeText(Length) +
                    " instead of the file of " + SizeText(FFileSize),
                false);
        return;
    }
    Part->AcceptWhole(FFileSize - 1);
    if (Part->RequestedBegin() == 0) return;
    FallBackToOnePart(Part);
}

// Compares the kind of validator the request's If-Range carried; an answer without it
// cannot show that it is the same file.
bool THttpDownload::ValidatorsChanged(const TPartHttp* Part) const {
    std::string Value;
    const bool ByETag = IsStrongETag(FETag);
    if (!Part->ResponseHeader(ByETag ? "ETag" : "Last-Modified", Value)) return true;
    return Value != (ByETag ? FETag : FLastModified);
}

// The file was replaced by one of the same size since the probe: what the temporary file
// holds belongs to the old one. The run begins again from byte 0, split afresh, with the
// new file's validators; nothing of the answer that showed it is written. Servers behind
// one name whose validators differ from answer to answer would make every split run begin
// again: after a few, the answer in hand (the whole file from byte 0) becomes the only part.
// A range of yet another version (a 206) cannot become the whole file: the run fails then.
void THttpDownload::RestartRun(TPartHttp* Part) {
    std::string ETag, LastModified;
    Part->ResponseHeader("ETag", ETag);
    Part->ResponseHeader("Last-Modified", LastModified);
    FETag = ETag;
    FLastModified = LastModified;
    if (++FRestarts > MaxRestarts && Part->StatusCode() == 206) {
        FailRun("the server keeps sending ranges of different versions of the file", true);
        return;
    }
    if (FRestarts > MaxRestarts) {
        Part->Accept();
        FallBackToOnePart(Part);
        return;
    }
    for (auto& P : FHttpParts)
        P->Silence();
    DiscardParts();
    FFileStream.reset();
    StartFresh();
}
