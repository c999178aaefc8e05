#include "app/DownloadFacts.h"

#include "app/SetupLog.h"
#include "download/HttpDownload.h"
#include "platform/Text.h"

namespace {

std::string BytesText(std::int64_t Bytes) {
    return IntToStr(Bytes) + " bytes";
}

// What became of the file's pinned SHA-256.
std::string PinText(const THttpDownload& Job, bool Success) {
    const bool Pinned =
        !Job.ExpectedSha256().empty() || Job.URL().find("#sha256=") != std::string::npos;
    if (!Pinned) return "no pin";
    if (Job.HashMismatch()) return "pin: the SHA-256 did not match";
    return Success ? "pin: the SHA-256 matched" : "pin: not checked";
}

} // namespace

std::string ProbeLogText(const THttpFileInfo& Info, const std::string& ErrorText) {
    if (Info.Status != 200)
        return "probe: status " + IntToStr(Info.Status) +
               (ErrorText.empty() ? std::string() : ", " + ErrorText);
    std::string Text = "probe: status 200, final address " + Info.RealURL + ", size " +
                       (Info.FileSize >= 0 ? BytesText(Info.FileSize) : std::string("unknown")) +
                       ", name \"" + Info.DocName + "\"";
    if (!Info.ETag.empty()) Text += ", ETag " + Info.ETag;
    if (!Info.LastModified.empty()) Text += ", Last-Modified " + Info.LastModified;
    return Text;
}

std::string DownloadLogText(const THttpDownload& Job, bool Success, std::int64_t StartRcvd,
                            std::int64_t Ms) {
    const std::int64_t Fetched = Job.TotalRcvdSize() - StartRcvd;
    std::string Text = StartRcvd > 0 ? "resumed with " + BytesText(StartRcvd) + " already there"
                                     : std::string("fresh start");
    Text += "; " + BytesText(Fetched > 0 ? Fetched : 0) + " fetched in " + SecondsText(Ms);
    if (Ms > 0 && Fetched > 0) Text += " (" + IntToStr(Fetched * 1000 / Ms / 1024) + " KB/s)";
    const THttpDownload::TRunCounts& Counts = Job.RunCounts();
    Text += std::string("; ranges ") + (Counts.RangesServed ? "served" : "not served") + ", " +
            IntToStr(Counts.Retries) + " retries, " + IntToStr(Counts.TakeOvers) + " take-overs";
    Text += "; " + PinText(Job, Success);
    if (Success) return "download complete: " + Job.FileName() + ", " + Text;
    return "download failed: " + Text +
           "; cause: " + (Job.FailureText().empty() ? std::string("not named") : Job.FailureText());
}
