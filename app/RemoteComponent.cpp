// Remote rows: the file is downloaded into the current directory under the name the server
// gives it, its progress shown in the row, and then it is run like a local installer.

#include "app/SetupRunner.h"
#include "app/StatusText.h"
#include "app/fmMain.h"
#include "download/HttpDownload.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Proxy.h"
#include "platform/Text.h"

void TMainForm::InstallRemote(int Node) {
    // A close that came during an earlier installer ends the program here: no download.
    if (Application().Terminated()) return;
    const std::string Path = FRows[static_cast<std::size_t>(Node)].Path; // as written
    // The user's proxy, read once for the probe and the job alike.
    THttpProbe Probe;
    Probe.Proxy = SystemProxySettings();
    THttpFileInfo Info;
    THttpDownload::GetHttpFileInfo(Path, Info, &Probe);
    if (Application().Terminated()) // closed while the probe waited
        return;

    FJob = std::make_unique<THttpDownload>();
    FJob->OnDownloadState = [this](std::int64_t Size, std::int64_t Total, std::int64_t Speed,
                                   float Percent) { DownloadState(Size, Total, Speed, Percent); };
    FJob->OnDownloadDone = [this](THttpDownload* Sender, bool Success) {
        DownloadDone(Sender, Success);
    };
    FJob->SetURL(Path);
    FJob->SetSavePath(GetCurrentDir());
    FJob->SetSaveDocName(Info.DocName);
    FJob->Proxy = Probe.Proxy;
    int Status;
    try {
        Status = FJob->Start();
    } catch (const Exception&) {
        Status = 0; // the save folder cannot be made
    }
    // A job that did not start sends no completion: the row ends as a failed download would.
    if (Status == 200) return;
    const bool Unexplained = FJob->FailureText().empty();
    DownloadDone(FJob.get(), false);
    if (Unexplained)
        FDownloadFailure = Status > 0 ? "the server answered " + IntToStr(Status)
                                      : "the download could not be started";
}

// The job reports once a second, so its Speed is bytes per second.
void TMainForm::DownloadState(std::int64_t FileSize, std::int64_t TotalRcvd, std::int64_t Speed,
                              float Percent) {
    if (FCurNode < 0) return;
    TSoftData& Row = FRows[static_cast<std::size_t>(FCurNode)];
    Row.Percent = Percent;
    FView->InvalidateRow(FCurNode);
    FView->SetStatusText(
        DownloadStatusText(Row.Name, FileSize, TotalRcvd, Speed, FDecimalSeparator));
}

// Runs inside the job's notification: the job is released, and the rest of the step runs,
// once that has returned.
void TMainForm::DownloadDone(THttpDownload* Sender, bool Success) {
    SetupFileName = Sender->FileName();
    FDownloadSucceeded = Success;
    FDownloadFailure = Success ? std::string() : Sender->FailureText();
    if (!Success && FDownloadFailure.empty()) FDownloadFailure = "the download did not complete";
    ReleaseLater(std::move(FJob));
    Application().Post([this, Life = FLife.Watch()] {
        if (Life.Alive()) FinishRemoteStep();
    });
}

void TMainForm::FinishRemoteStep() {
    if (Application().Terminated())
        return; // the window was closed during the download: the program ends
    // A file that did not arrive whole (or whose hash did not match) is never run.
    if (!FDownloadSucceeded) {
        SetOutcome(FCurNode, roFailed, FDownloadFailure);
    } else {
        FView->SetStatusText("正在安装 " + FRows[static_cast<std::size_t>(FCurNode)].Name);
        // Running the file is the point of downloading it; on Linux that takes the execute bit.
        if (FileExists(SetupFileName)) MakeUserExecutable(SetupFileName);
        if (RunSetup(SetupFileName))
            SetOutcome(FCurNode, roDone);
        else
            SetOutcome(FCurNode, roFailed, NotStartedText);
    }
    InstallNext();
}

bool TMainForm::FormCloseQuery() {
    if (!Downloading()) return true;
    return FView->Confirm(QuitDuringDownloadText, "提示");
}

bool TMainForm::Downloading() const {
    return FJob && FJob->Running();
}

void TMainForm::FormClose(unsigned TimeoutMs) {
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
