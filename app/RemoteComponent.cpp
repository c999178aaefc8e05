// Remote rows: the file is downloaded into the current directory under the name the server
// gives it, its progress shown in the row, and then it is run like a local installer. One
// download runs at a time: the row the walk waits for, or else, while an installer runs, the
// next ticked remote row below it, so that its file is there when the walk arrives.

#include <algorithm>

#include "app/DownloadFacts.h"
#include "app/FailureCauses.h"
#include "app/RowValue.h"
#include "app/SetupLog.h"
#include "app/StatusText.h"
#include "app/fmMain.h"
#include "download/HttpDownload.h"
#include "download/ProbeAll.h"
#include "download/Sha256Pin.h"
#include "http/HttpUrl.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/ProxySettings.h"
#include "platform/Text.h"

// False while the walk waits for the row's download.
bool TMainForm::InstallRemoteRow(int Node) {
    // A close that came during an earlier installer ends the program here: nothing more is
    // fetched or run.
    if (Application().Terminated()) return false;
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    if (Row.Download == rdDone || Row.Download == rdFailed) {
        FinishRemoteRow(Node);
        return true;
    }
    FView->SetStatusText("正在下载 " + Row.Name);
    FAwaitingDownload = true;
    StartNextDownload(); // this row's, unless another row's download is still running
    return false;
}

// The row's download is over: its file is run, or the row fails with the download's cause.
void TMainForm::FinishRemoteRow(int Node) {
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    // A file that did not arrive whole (or whose hash did not match) is never run.
    if (Row.Download != rdDone) {
        SetOutcome(Node, roFailed, DownloadCauseText(Row.DownloadFailureKind), Row.DownloadFailure);
        return;
    }
    const std::string FileName = Row.DownloadedFile;
    // Running the file is the point of downloading it; on Linux that takes the execute bit.
    if (FileExists(FileName)) MakeUserExecutable(FileName);
    RunInstaller(Node, FileName);
}

// The row whose download should run now: the one the walk waits for, else the first ticked
// remote row below the walk that has not been fetched. -1 when there is none.
int TMainForm::NextDownloadRow() const {
    if (FAwaitingDownload) {
        const TRowDownload Current = FRows[static_cast<std::size_t>(FCurNode)].Download;
        if (Current == rdNone || Current == rdWaitsForWalk) return FCurNode;
    }
    if (!FDownloadAhead) return -1;
    for (int Node = FCurNode + 1; Node < RowCount(); ++Node) {
        const TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
        if (!Row.Remote() || !WalkTakes(Node)) continue;
        if (Row.Download == rdWaitsForWalk) return -1; // the rows keep their order
        if (Row.Download == rdNone) return Node;
    }
    return -1;
}

// A download ahead must not save under the name of a file that the walk still runs for a row
// above it (the one it is on included): it would replace that installer before it ran, or
// fail to replace it while it runs. Names are compared ignoring case, as Windows does.
// Without a name the probe failed: the job fails too, and the row fails when the walk gets
// there.
bool TMainForm::MayDownloadAhead(int Node, const std::string& DocName) {
    if (DocName.empty()) return true;
    const std::string FileName = SaveFileNameOf(GetCurrentDir(), DocName);
    for (int Earlier = std::max(FCurNode, 0); Earlier < Node; ++Earlier) {
        const TSoftData& Row = FRows[static_cast<std::size_t>(Earlier)];
        const bool Remote = Row.Remote();
        if (!WalkTakes(Earlier) || (Remote && Row.Download != rdDone) || Row.Path.empty()) continue;
        if (SameTextAscii(Remote ? Row.DownloadedFile : ExpandFileName(Row.Path), FileName)) {
            LogRow(Node, {"download waits for the walk: an earlier row runs ", FileName});
            return false;
        }
    }
    return true;
}

void TMainForm::StartNextDownload() {
    // One download at a time, only during a walk, and none once the program is ending.
    if (!FWalking || FDownloadRow >= 0 || Application().Terminated() || FClosing ||
        FQuitAfterInstaller)
        return;
    if (HoldWhileAsking()) {
        FHeldStartDownload = true;
        return;
    }
    const int Node = NextDownloadRow();
    if (Node >= 0) StartDownload(Node);
}

void TMainForm::StartNextDownloadLater() {
    Application().Post([this, Life = FLife.Watch()] {
        if (Life.Alive()) StartNextDownload();
    });
}

void TMainForm::StartDownload(int Node) {
    FDownloadRow = Node;
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    Row.Download = rdRunning;
    LogRow(Node, {Node == FCurNode ? "download starts" : "download starts, ahead of the walk"});
    // A pin on any address pins the file; pins that cannot be used fail the row before any
    // request.
    std::vector<std::string> Addresses;
    std::string Pin, Why;
    if (!TakeSha256Pins(Row.Sources.Addresses, std::string(), Addresses, Pin, Why))
        return DownloadNotStarted(Node, Why, TFailureKind::BadAddress);
    // The user's proxy, read once for the probes and the job alike.
    const TProxySettings Proxy = SystemProxySettings();
    // A pinned file already under its name needs no probe: the job checks its SHA-256
    // before any request, and asks the servers only when it does not match.
    if (!Pin.empty() &&
        !FileBeforeAnyRequest(Addresses[0], GetCurrentDir(), std::string()).empty()) {
        LogRow(Node, {"the pinned file may be here already: its SHA-256 is checked first"});
        THttpFileInfo Info;
        Info.DocName = DocNameOfUrl(Addresses[0]);
        if (MayStartJob(Node, Info.DocName)) StartJob(Node, std::string(), Proxy, nullptr);
        return;
    }
    AskServers(Node, Addresses, Proxy);
}

// The window's own probe, for the name to save under: every address asked at once, so that a
// mirror that is down does not cost the row its name, which is the first to answer 200's. The
// probes run on the loop: an installer that ends meanwhile is seen when it ends, not when a
// server that keeps silent has been given up. The job takes the probes over and asks nothing
// twice.
void TMainForm::AskServers(int Node, const std::vector<std::string>& Addresses,
                           const TProxySettings& Proxy) {
    FRowProbes = std::make_unique<TProbeAll>();
    FRowProbes->Agent = FAgent;
    FRowProbes->Proxy = Proxy;
    FRowProbes->OnAnswer = [this, Node](std::size_t) {
        if (FRowProbes->FirstServing() < 0 && !FRowProbes->AllEnded()) return;
        FRowProbes->OnAnswer = nullptr; // the rest are the job's
        Application().Post([this, Life = FLife.Watch(), Node] {
            if (Life.Alive()) ServersAnswered(Node);
        });
    };
    FRowProbes->Begin(Addresses);
}

void TMainForm::ServersAnswered(int Node) {
    if (!FRowProbes || FDownloadRow != Node) return; // stopped meanwhile
    std::unique_ptr<TProbeAll> Probes = std::move(FRowProbes);
    const int First = Probes->FirstServing();
    for (std::size_t I = 0; FLog && I < Probes->Count(); ++I) {
        if (!Probes->Ended(I)) continue;
        const std::string Which = Probes->Count() == 1 ? std::string()
                                                       : " (address " + IntToStr(I + 1) + " of " +
                                                             IntToStr(Probes->Count()) + ")";
        LogRow(Node, {ProbeLogText(Probes->Info(I), Probes->Probe(I)), Which});
    }
    if (Application().Terminated() || FClosing) { // closed while the probes ran
        FRows[static_cast<std::size_t>(Node)].Download = rdNone;
        FDownloadRow = -1;
        return;
    }
    const std::string DocName =
        First >= 0 ? Probes->Info(static_cast<std::size_t>(First)).DocName : std::string();
    if (!MayStartJob(Node, DocName)) return;
    const TProxySettings Proxy = Probes->Proxy;
    StartJob(Node, DocName, Proxy, std::move(Probes));
}

// A download ahead of the walk may have to wait for it (MayDownloadAhead).
bool TMainForm::MayStartJob(int Node, const std::string& DocName) {
    if (Node == FCurNode || MayDownloadAhead(Node, DocName)) return true;
    FRows[static_cast<std::size_t>(Node)].Download = rdWaitsForWalk;
    FDownloadRow = -1;
    return false;
}

// DocName: the server's name for the file, once asked; Probes: the window's, which the job
// takes over (null when no server was asked).
void TMainForm::StartJob(int Node, const std::string& DocName, const TProxySettings& Proxy,
                         std::unique_ptr<TProbeAll> Probes) {
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    FJob = std::make_unique<THttpDownload>();
    // The row's cell is worked out from the byte counts; the job's float share is left to
    // displays that print floats.
    FJob->OnDownloadState = [this](std::int64_t Size, std::int64_t Total, std::int64_t Speed,
                                   float Percent) { DownloadState(Size, Total, Speed, Percent); };
    FJob->OnDownloadDone = [this](THttpDownload* Sender, bool Success) {
        DownloadDone(Sender, Success);
    };
    // The addresses as written, pins and all: the job takes the pin from any of them.
    FJob->URL = Row.Sources.Addresses[0];
    FJob->Mirrors.assign(Row.Sources.Addresses.begin() + 1, Row.Sources.Addresses.end());
    FJob->SetSavePath(GetCurrentDir());
    FJob->SaveDocName = DocName;
    FJob->Proxy = Proxy;
    FJob->Agent = FAgent;
    if (Probes) FJob->UseProbes(std::move(Probes));
    FDownloadClock = TLogClock();
    int Status;
    try {
        Status = FJob->Start();
    } catch (const Exception&) {
        Status = 0; // the save folder cannot be made: the only start that names no cause
    }
    FDownloadStartRcvd = FJob->TotalRcvdSize(); // what a saved state already held
    // A job that did not start sends no completion: the row ends as a failed download would.
    if (Status == 200) return;
    const bool Unexplained = FJob->Outcome().FailureText().empty();
    DownloadDone(FJob.get(), false);
    if (!Unexplained) return;
    Row.DownloadFailure = Status > 0 ? "the server answered " + IntToStr(Status)
                                     : "the download could not be started";
    Row.DownloadFailureKind = Status > 0
                                  ? RequestFailureKind(httperrNone, TTlsFailure::None, Status)
                                  : TFailureKind::FileError;
}

// The row's download fails before any request: the row ends as a failed download would.
void TMainForm::DownloadNotStarted(int Node, const std::string& Why, TFailureKind Kind) {
    FDownloadRow = -1;
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    Row.Download = rdFailed;
    Row.DownloadedFile.clear();
    Row.DownloadFailure = Why;
    Row.DownloadFailureKind = Kind;
    LogRow(Node, {"download not started: ", Why});
    DownloadEndedWhileAsked();
    Application().Post([this, Life = FLife.Watch(), Node] {
        if (Life.Alive()) DownloadOver(Node);
    });
}

// The job reports once a second, so its Speed is bytes per second. The status bar follows
// the download only while the walk waits for it; ahead of the walk it shows the installer.
void TMainForm::DownloadState(std::int64_t FileSize, std::int64_t TotalRcvd, std::int64_t Speed,
                              float Percent) {
    if (FDownloadRow < 0) return;
    TSoftData& Row = FRows[static_cast<std::size_t>(FDownloadRow)];
    Row.Percent = Percent;
    Row.Here = false; // what was seen before the walk no longer holds: the file is fetched
    FView->InvalidateRow(FDownloadRow);
    if (FAwaitingDownload && FDownloadRow == FCurNode)
        FView->SetStatusText(
            DownloadStatusText(Row.Name, FileSize, TotalRcvd, Speed, FDecimalSeparator));
}

// Runs inside the job's notification: the job is released, and the walk goes on, once that
// has returned.
void TMainForm::DownloadDone(THttpDownload* Sender, bool Success) {
    const int Node = FDownloadRow;
    FDownloadRow = -1;
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    Row.Download = Success ? rdDone : rdFailed;
    Row.DownloadedFile = Sender->FileName();
    Row.DownloadFailure = Success ? std::string() : Sender->Outcome().FailureText();
    Row.DownloadFailureKind = Success ? TFailureKind::None : Sender->Outcome().FailureKind();
    if (!Success && Row.DownloadFailure.empty())
        Row.DownloadFailure = "the download did not complete";
    if (FLog)
        LogRow(Node,
               {DownloadLogText(*Sender, Success, FDownloadStartRcvd, FDownloadClock.ElapsedMs())});
    ReleaseLater(std::move(FJob));
    DownloadEndedWhileAsked();
    Application().Post([this, Life = FLife.Watch(), Node] {
        if (Life.Alive()) DownloadOver(Node);
    });
}

void TMainForm::DownloadOver(int Node) {
    if (Application().Terminated() || FClosing)
        return; // the window was closed during the download: the program ends
    if (HoldWhileAsking()) {
        FHeldDownloadOver = Node;
        return;
    }
    if (FAwaitingDownload && Node == FCurNode) {
        FAwaitingDownload = false;
        FinishRemoteRow(Node);
        InstallNext();
        return;
    }
    // Fetched ahead of the walk, or given up: the next one may start.
    StartNextDownload();
}

bool TMainForm::Downloading() const {
    return FJob && FJob->Running();
}

void TMainForm::FormClose(unsigned TimeoutMs) {
    StopDownload(TimeoutMs);
}

// Stops a download under way and waits (at most TimeoutMs) until its state is written.
void TMainForm::StopDownload(unsigned TimeoutMs) {
    if (FRowProbes) { // the servers are still being asked: nothing has been fetched
        FRowProbes.reset();
        FRows[static_cast<std::size_t>(FDownloadRow)].Download = rdNone;
        FDownloadRow = -1;
    }
    if (!Downloading()) return;
    FJob->Stop();
    // Stopping ends the parts' requests through the loop; the state is written when the
    // last one has ended.
    bool TimedOut = false;
    TTimer Guard;
    Guard.SetInterval(TimeoutMs);
    Guard.SetOnTimer([&](TTimer*) { TimedOut = true; });
    while (Downloading() && !TimedOut)
        Application().HandleMessage();
    Application().ProcessMessages(); // the job is released from the loop
}
