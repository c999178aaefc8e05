// segdl: the segmented downloader on the command line. `segdl --help` tells its options
// and exit codes.

#include <chrono>
#include <cstdio>
#include <string>

#include "download/HttpDownload.h"
#include "download/RetryAfter.h"
#include "download/Sha256Pin.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Tls.h"
#include "tools/SegdlOptions.h"
#include "tools/SegdlReport.h"

namespace {

int Complain(const std::string& Text, TSegdlExit Code) {
    std::fprintf(stderr, "segdl: %s\n", Text.c_str());
    return Code;
}

// --proxy overrides the proxies of the environment; no_proxy still names hosts reached
// directly. Empty when the address is usable, else the complaint.
std::string TakeProxy(const TSegdlOptions& Options, TProxySettings& Settings) {
    Settings = ProxyFromEnvironment();
    if (Options.Proxy.empty()) return std::string();
    Settings.Http = Settings.Https = Options.Proxy;
    const std::string Address = ProxyForUrl(TProxySettings{Options.Proxy, "", ""}, "http://a/");
    THttpUrl Parsed;
    const bool Plain = Options.Proxy.find("://") == std::string::npos ||
                       Options.Proxy.compare(0, 7, "http://") == 0;
    if (!Plain || !ParseHttpUrl("http://" + Address + "/", Parsed))
        return "--proxy: not an http:// proxy address: " + Options.Proxy;
    return std::string();
}

// Makes the folder to save into; empty when it is there, else the complaint.
std::string PrepareFolder(const std::string& Dir) {
    if (Dir.empty() || ForceDirectories(Dir)) return std::string();
    return LastFileErrorText("create the folder", Dir);
}

void Configure(THttpDownload& Job, const TSegdlOptions& Options, const TProxySettings& Proxy) {
    Job.URL = Options.URL;
    Job.Mirrors = Options.Mirrors;
    Job.SetSavePath(Options.Dir.empty() ? GetCurrentDir() : Options.Dir);
    Job.SaveDocName = Options.Name;
    Job.SetPartCount(static_cast<std::uint8_t>(Options.Parts));
    Job.Timeout = static_cast<std::uint8_t>(Options.StallTimeout);
    Job.ExpectedSha256 = Options.Sha256;
    Job.ProbeDeadline = static_cast<unsigned>(Options.ConnectTimeout);
    Job.MaxTries = static_cast<unsigned>(Options.MaxTries);
    Job.DiscardSavedState = Options.Restart;
    Job.Proxy = Proxy;
    if (!Options.UserAgent.empty()) Job.Agent = Options.UserAgent;
}

// -N: the file under its name has the size and the time that the server gives (a file the
// job saved got the server's Last-Modified as its time). Only the probe is asked, never a
// range. Empty when the file is to be fetched.
std::string UpToDateFile(const THttpDownload& Job, const TSegdlOptions& Options) {
    std::string Address, Pin, Why;
    if (!TakeSha256Pin(Options.URL, Options.Sha256, Address, Pin, Why)) return std::string();
    THttpProbe Probe;
    Probe.Deadline = Job.ProbeDeadline;
    Probe.Agent = Job.Agent;
    Probe.Proxy = Job.Proxy;
    THttpFileInfo Info;
    if (Probe.Ask(Address, Info) != 200 || Info.FileSize < 0) return std::string();
    const std::string Name =
        SaveFileNameOf(Job.SavePath(), Options.Name.empty() ? Info.DocName : Options.Name);
    std::int64_t Served = 0, Here = 0;
    if (!HttpDateUnix(Info.LastModified, UnixNow(), Served) || !FileModifiedUnix(Name, Here) ||
        Here != Served || FileSizeOf(Name) != Info.FileSize)
        return std::string();
    return Name;
}

// A file that needs no fetching: its path, as after a download, and why on standard error.
int AlreadyHere(const std::string& FileName, const char* Why, const TSegdlOptions& Options) {
    if (!Options.Quiet) std::fprintf(stderr, "already here, %s\n", Why);
    std::printf("%s\n", FileName.c_str());
    return segdlComplete;
}

// After a run that did not end well: its cause, and whether a run again can resume. A
// server that refused a range for good no longer offers the file, as one that refuses the
// probe does.
int ReportIncomplete(const THttpDownload& Job) {
    const TSegdlExit Code = Job.Outcome().Refused() ? segdlNotOffered : segdlIncomplete;
    if (!Job.Outcome().FailureText().empty()) Complain(Job.Outcome().FailureText(), Code);
    if (FileExists(Job.StateFileName()))
        return Complain("incomplete; run again to resume (state in " + Job.StateFileName() + ")",
                        Code);
    return Complain("incomplete; nothing was kept to resume from", Code);
}

// With mirrors: one line a source, the bytes it served or why it was set aside.
void ReportSources(const THttpDownload& Job) {
    const TSourceList& Sources = Job.Sources();
    if (Sources.size() < 2) return;
    for (std::size_t I = 0; I < Sources.size(); ++I) {
        const TDownloadSource& Source = Sources[I];
        std::string Line = HumanBytes(Source.BytesServed) + " from " + Source.Address;
        const std::string State = TSourceList::StateText(Source);
        if (!State.empty()) Line += " (" + State + ")";
        std::fprintf(stderr, "  %s\n", Line.c_str());
    }
    if (Job.Outcome().Counts.FetchedAgainFromOne)
        std::fprintf(stderr, "  the file did not match its SHA-256 when taken from several "
                             "sources, and was fetched again from one\n");
}

int Download(const TSegdlOptions& Options, const TProxySettings& Proxy, bool& Interrupted) {
    THttpDownload Job;
    Configure(Job, Options, Proxy);
    if (Options.Timestamping) {
        const std::string Here = UpToDateFile(Job, Options);
        if (!Here.empty()) return AlreadyHere(Here, "size and time match the server's", Options);
    }
    const bool ShowLine = !Options.Quiet && StderrIsTerminal();
    if (ShowLine) Job.OnDownloadState = ShowProgress;
    bool Success = false;
    Job.OnDownloadDone = [&](THttpDownload*, bool Ok) {
        Success = Ok;
        Application().Terminate();
    };
    OnInterrupt([&] {
        Interrupted = true;
        Job.Stop();
    });

    const auto Began = std::chrono::steady_clock::now();
    int Status;
    try {
        Status = Job.Start();
    } catch (const Exception&) { // the folder went away after it was made
        return Complain(LastFileErrorText("create the folder", Job.SavePath()), segdlUsage);
    }
    if (Status == 0 && !Job.Outcome().FailureText().empty())
        return Complain(Job.Outcome().FailureText(), segdlUsage);
    if (Status != 200) return Complain(Job.Outcome().FailureText(), segdlNotOffered);
    const std::int64_t Resumed = Job.TotalRcvdSize(); // bytes a saved state brought along
    Application().Run();
    // The progress line goes, blanked rather than erased by an escape sequence: older
    // Windows consoles print those.
    if (ShowLine) std::fprintf(stderr, "\r%79s\r", "");
    if (!Options.Quiet) ReportSources(Job);
    if (Job.Outcome().HashMismatch())
        return Complain(Job.Outcome().FailureText(), segdlHashMismatch);
    if (!Success) return ReportIncomplete(Job);
    if (Job.Outcome().AlreadyHere()) return AlreadyHere(Job.FileName(), "SHA-256 matches", Options);
    if (ShowLine) {
        const std::chrono::duration<double> Taken = std::chrono::steady_clock::now() - Began;
        std::fprintf(stderr, "%s\n",
                     SummaryLine(Job.TotalRcvdSize() - Resumed, Taken.count()).c_str());
    }
    std::printf("%s\n", Job.FileName().c_str());
    return segdlComplete;
}

} // namespace

int main(int argc, char** argv) {
    TSegdlOptions Options;
    std::string Error;
    switch (ParseSegdlOptions(ProgramArguments(argc, argv), Options, Error)) {
    case TSegdlCommand::Help:
        std::fputs(SegdlHelp, stdout);
        return segdlComplete;
    case TSegdlCommand::Version:
        std::printf("segdl %s\n", SEGDL_VERSION);
        return segdlComplete;
    case TSegdlCommand::UsageError:
        return Complain(Error, segdlUsage);
    case TSegdlCommand::Download:
        break;
    }
    std::vector<std::string> Urls{Options.URL};
    Urls.insert(Urls.end(), Options.Mirrors.begin(), Options.Mirrors.end());
    for (const std::string& Url : Urls) {
        THttpUrl Address;
        if (!ParseHttpUrl(Url, Address) || (Address.Scheme != "http" && Address.Scheme != "https"))
            return Complain("not a valid http(s) address: " + Url, segdlUsage);
    }
    TProxySettings Proxy;
    Error = TakeProxy(Options, Proxy);
    if (Error.empty()) Error = PrepareFolder(Options.Dir);
    if (!Error.empty()) return Complain(Error, segdlUsage);
    if (!Options.CaCertificate.empty() && !TlsTrustExtraCertificates(Options.CaCertificate))
        return Complain("no certificate can be read from " + Options.CaCertificate, segdlUsage);
    bool Interrupted = false;
    const int Code = Download(Options, Proxy, Interrupted);
    // Stopped by Ctrl-C, with the state saved and the cause told: the end the interrupt would
    // have had, so that a shell loop over addresses stops here rather than going on.
    if (Interrupted && Code != segdlComplete) EndAsInterrupted();
    return Code;
}
