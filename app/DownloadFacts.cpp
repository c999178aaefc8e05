/*
 * Builds the log lines for a download. ProbeLogText describes what the probe learnt of the file,
 * and DownloadLogText describes a finished job's run from its outcome and counts. Both append
 * their pieces to a single string. PinText reports how the SHA-256 pin went, and only
 * DownloadLogText uses it.
 */
#include "app/DownloadFacts.h"

#include "app/SetupLog.h"
#include "download/HttpDownload.h"
#include "platform/Text.h"

// The texts are put together piece by piece: one append a piece costs the Windows program
// less than chains of concatenations with their temporaries.

namespace {

void AddBytes(std::string& Text, std::int64_t Bytes) {
    Text += IntToStr(Bytes);
    Text += " bytes";
}

// What became of the file's pinned SHA-256.
const char* PinText(const THttpDownload& Job, bool Success) {
    // A file counts as pinned when the job has an expected hash or its address carries a
    // "#sha256=" fragment.
    const bool Pinned =
        !Job.ExpectedSha256.empty() || Job.URL.find("#sha256=") != std::string::npos;
    if (!Pinned) return "no pin";
    if (Job.Outcome().HashMismatch()) return "pin: the SHA-256 did not match";
    // A mismatch is reported whether or not the job succeeded; any other failure leaves the pin
    // unchecked.
    return Success ? "pin: the SHA-256 matched" : "pin: not checked";
}

} // namespace

std::string ProbeLogText(const THttpFileInfo& Info, const THttpProbe& Probe) {
    std::string Text = "probe: ";
    if (Probe.Answered) {
        Text += "status ";
        Text += IntToStr(Info.Status);
    }
    // A probe with no answer or a status other than 200 ends here. It gives its error text, or
    // "failed" when there is none. The comma only follows a status that was written, as in "probe:
    // status 404, " plus the error.
    if (Info.Status != 200 || !Probe.Answered) {
        if (Probe.Answered && !Probe.ErrorText.empty()) Text += ", ";
        Text += Probe.ErrorText.empty() ? "failed" : Probe.ErrorText.c_str();
        return Text;
    }
    Text += ", final address ";
    // A fragment (a "#sha256=" pin) is never sent: it is no part of where the file came from.
    Text += AddressForLog(Info.RealURL.substr(0, Info.RealURL.find('#')));
    Text += ", size ";
    if (Info.FileSize >= 0)
        AddBytes(Text, Info.FileSize);
    else
        Text += "unknown";
    Text += ", name \"";
    Text += Info.DocName;
    Text += "\"";
    if (!Info.ETag.empty()) {
        Text += ", ETag ";
        Text += Info.ETag;
    }
    if (!Info.LastModified.empty()) {
        Text += ", Last-Modified ";
        Text += Info.LastModified;
    }
    // TlsVersion 0 means plain http; otherwise the minor number is TlsVersion minus 10, so 13
    // gives "TLS 1.3".
    if (Probe.TlsVersion == 0) {
        Text += ", plain http";
    } else {
        Text += ", TLS 1.";
        Text += IntToStr(Probe.TlsVersion - 10);
    }
    return Text;
}

std::string DownloadLogText(const THttpDownload& Job, bool Success, std::int64_t StartRcvd,
                            std::int64_t Ms) {
    if (Job.Outcome().AlreadyHere()) return "already here, SHA-256 matches: " + Job.FileName();
    // Only what this run added beyond the StartRcvd bytes already there counts as fetched.
    const std::int64_t Fetched = Job.TotalRcvdSize() - StartRcvd;
    std::string Text = Success ? "download complete: " : "download failed: ";
    if (Success) {
        Text += Job.FileName();
        Text += ", ";
    }
    if (StartRcvd > 0) {
        Text += "resumed with ";
        AddBytes(Text, StartRcvd);
        Text += " already there";
    } else {
        Text += "fresh start";
    }
    Text += "; ";
    // A negative difference is logged as 0 bytes.
    AddBytes(Text, Fetched > 0 ? Fetched : 0);
    Text += " fetched in ";
    Text += SecondsText(Ms);
    // Integer average speed: 2,048,000 bytes in 1000 ms gives 2048000*1000/1000/1024 = 2000 KB/s.
    // It is skipped when no time passed, which also avoids dividing by zero.
    if (Ms > 0 && Fetched > 0) {
        Text += " (";
        Text += IntToStr(Fetched * 1000 / Ms / 1024);
        Text += " KB/s)";
    }
    const TRunCounts& Counts = Job.Outcome().Counts;
    Text += Counts.RangesServed ? "; ranges served, " : "; ranges not served, ";
    Text += IntToStr(Counts.Retries);
    Text += " retries, ";
    Text += IntToStr(Counts.TakeOvers);
    Text += " take-overs; ";
    // With mirrors: what each served, and a mixed file that was fetched again from one.
    if (!Job.Outcome().SourcesText.empty()) {
        Text += "sources: " + Job.Outcome().SourcesText + "; ";
        if (Counts.FetchedAgainFromOne)
            Text += "taken from several sources it failed its pin, and was fetched again from "
                    "the first alone; ";
    }
    Text += PinText(Job, Success);
    // Only a failure gets a cause, and an empty FailureText is logged as "not named".
    if (Success) return Text;
    Text += "; cause: ";
    Text += Job.Outcome().FailureText().empty() ? "not named" : Job.Outcome().FailureText().c_str();
    return Text;
}
