/*
 * Pins the remote rows of a checked ini file. Each distinct serving address is downloaded once
 * into a temporary folder and hashed with SHA-256, and the hash is compared with the row's pin. A
 * row whose pin differs gets an error, and a row without a pin gets one added; both cases queue an
 * edit for the row's value line. WritePins then applies all the edits to the file's bytes, which
 * are returned. Downloads run one after another, each through the application's event loop. Ctrl-C
 * stops the current download and fails the rest.
 */
#include "tools/PinCheck.h"

#include <map>

#include "download/HttpDownload.h"
#include "download/Sha256Pin.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/Text.h"
#include "tools/PinWriter.h"
#include "tools/RowChecks.h"
#include "tools/SegdlReport.h"

namespace {

struct TDownloaded {
    std::string Hex;     // the file's SHA-256; empty when it did not arrive
    std::string Failure; // why not
};

// One file through the job into Folder, hashed and removed again with every file of the
// job's. Ctrl-C stops it.
TDownloaded DownloadAndHash(const std::string& Address, const std::string& Folder,
                            const TProxySettings& Proxy, const std::string& Agent, bool& Stopped,
                            const std::function<void(std::int64_t, std::int64_t)>& Progress) {
    TDownloaded Result;
    // Once Ctrl-C has stopped one download, every later call fails here without starting a job.
    if (Stopped) {
        Result.Failure = "the check was stopped";
        return Result;
    }
    THttpDownload Job;
    Job.URL = Address;
    Job.SetSavePath(Folder);
    Job.Proxy = Proxy;
    if (!Agent.empty()) Job.Agent = Agent;
    Job.DiscardSavedState = true;
    bool Success = false;
    Job.OnDownloadState = [&](std::int64_t Size, std::int64_t Total, std::int64_t, float) {
        Progress(Total, Size);
    };
    // Terminating the application ends the Run loop below, and that is how the end of the download
    // hands control back here.
    Job.OnDownloadDone = [&](THttpDownload*, bool Ok) {
        Success = Ok;
        Application().Terminate();
    };
    // This handler is set for this download only and is replaced by an empty one afterwards, so a
    // later Ctrl-C never reaches this job.
    OnInterrupt([&] {
        Stopped = true;
        Job.Stop();
    });
    // The flag is cleared both before and after the loop. That way a terminate left over from the
    // previous download does not end this one at once, and this one's terminate does not end the
    // next.
    Application().ClearTerminated();
    int Status = 0;
    try {
        Status = Job.Start();
    } catch (const Exception&) {
        Result.Failure = LastFileErrorText("create the folder", Folder);
    }
    // The loop runs only when Start returns 200. With any other status, Success stays false and
    // the failure text comes from the job's outcome.
    if (Status == 200) Application().Run();
    Application().ClearTerminated();
    OnInterrupt([] {});
    if (Success) Result.Hex = Sha256OfFile(Job.FileName());
    if (Result.Hex.empty() && Result.Failure.empty())
        Result.Failure = Job.Outcome().FailureText().empty() ? "the download did not complete"
                                                             : Job.Outcome().FailureText();
    // The saved, temporary and state files are removed whether or not the download succeeded;
    // empty names are skipped.
    for (const std::string& Name : {Job.FileName(), Job.TempFileName(), Job.StateFileName()})
        if (!Name.empty()) RemoveFile(Name);
    return Result;
}

void RowError(TIniCheck& Check, const TCheckRow& Row, const std::string& Text) {
    Check.Add(TSeverity::Error, Row.Line, "[" + Row.Section + "] \"" + Row.Name + "\": " + Text);
}

// What the downloaded file says of the row's pin; adds the edit when the pin must change.
void Compare(TIniCheck& Check, TCheckRow& Row, const std::string& Hex,
             std::vector<TPinEdit>& Edits) {
    // Rows whose pins cannot be used were not asked about, so the pins here agree.
    std::vector<std::string> Addresses;
    std::string Pinned, Why;
    TakeSha256Pins(Row.Sources.Addresses, std::string(), Addresses, Pinned, Why);
    // Pinned is empty when the row has no pin. When the hashes match, no edit is queued.
    if (Pinned == Hex) {
        Row.Facts.push_back({"sha256", Hex + " (the pin holds)"});
        return;
    }
    if (!Pinned.empty()) {
        RowError(Check, Row,
                 "the file's SHA-256 is " + Hex + ", not the pinned " + Pinned +
                     "; the pinned file carries the new digest");
        Row.Failed = true;
        Row.Status = "wrong pin";
    }
    Row.Facts.push_back({"sha256", Hex + (Pinned.empty() ? " (pin added)" : " (pin corrected)")});
    for (const TPinEdit& E : Edits)
        if (E.Line == Row.ValueLine) return; // a repeated key: its first line has it already
    // Problem starts out empty. It is read after WritePins, to report any edit that could not be
    // written.
    Edits.push_back({Row.ValueLine, Hex, ""});
}

} // namespace

std::string PinRemoteRows(const std::string& Bytes, TIniCheck& Check,
                          const std::vector<std::size_t>& Rows, const TProxySettings& Proxy,
                          const std::function<void(const std::string&)>& Progress) {
    // Each file once, however many rows name it, from the address that served the row: one
    // download of a row with mirrors, whose one pin holds for every address.
    std::map<std::string, std::vector<std::size_t>> ByAddress;
    std::vector<std::string> Order;
    // ByAddress groups row indexes by address, and Order keeps the order in which each address
    // first appears. For example, rows 3 and 5 served from A and row 7 from B make two downloads,
    // "1 of 2" for A and "2 of 2" for B, and A's hash is checked against both of its rows.
    for (std::size_t I : Rows) {
        const TCheckRow& Row = Check.Rows[I];
        if (!Row.Remote || Row.Serving.empty()) continue;
        auto& List = ByAddress[Row.Serving];
        if (List.empty()) Order.push_back(Row.Serving);
        List.push_back(I);
    }
    // When no remote row has a serving address, nothing is downloaded and the bytes come back
    // unchanged.
    if (Order.empty()) return Bytes;
    const std::string Folder = MakeTempFolder();
    if (Folder.empty()) {
        Check.Add(TSeverity::Error, 0, "no temporary folder can be made for the downloads");
        return Bytes;
    }
    std::vector<TPinEdit> Edits;
    bool Stopped = false;
    for (std::size_t N = 0; N < Order.size(); ++N) {
        const std::string Counter = IntToStr(static_cast<long long>(N + 1)) + " of " +
                                    IntToStr(static_cast<long long>(Order.size()));
        const TDownloaded Got =
            DownloadAndHash(Order[N], Folder, Proxy, Check.Config.Agent, Stopped,
                            [&](std::int64_t Total, std::int64_t Size) {
                                Progress("downloading " + Counter + ": " + HumanBytes(Total) +
                                         " of " + (Size < 0 ? std::string("?") : HumanBytes(Size)));
                            });
        // A failed download marks every row it serves, and each of those rows gets its own error.
        for (std::size_t I : ByAddress[Order[N]]) {
            TCheckRow& Row = Check.Rows[I];
            if (Got.Hex.empty()) {
                RowError(Check, Row, "cannot be pinned: " + Got.Failure);
                Row.Failed = true;
                Row.Status = "not pinned";
            } else {
                Compare(Check, Row, Got.Hex, Edits);
            }
        }
    }
    RemoveEmptyFolder(Folder);
    const std::string Out = WritePins(Bytes, Edits);
    for (const TPinEdit& E : Edits)
        if (!E.Problem.empty())
            Check.Add(TSeverity::Error, E.Line, "the pin cannot be written: " + E.Problem);
    return Out;
}
