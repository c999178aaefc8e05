// The install walk: the rows from top to bottom, one at a time. A ticked local row's
// installer is run and waited for; a remote row is downloaded first (RemoteComponent.cpp),
// often while earlier installers run, and the walk rests until its download is over. Each
// handled row ends done or failed, by what its installer's exit code says; a failure does not
// stop the walk. After the last row the window closes, unless a row failed: then it stays,
// names the first row that failed and why, and the next press walks again over the ticked
// rows that failed.

#include "app/ExitCodes.h"
#include "app/FailureCauses.h"
#include "app/RowValue.h"
#include "app/SetupLog.h"
#include "app/SetupRunner.h"
#include "app/StatusText.h"
#include "app/fmMain.h"
#include "download/HttpDownload.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Text.h"

void TMainForm::InstallBtnClick() {
    FView->SetInstallEnabled(false); // until a walk ends with failures
    if (FRows.empty()) return;
    FRetryOnly = FFailedCount > 0;
    FFailedCount = 0;
    FFirstFailed = -1;
    FRestartsAsked = 0;
    FWalkEnded = false;
    // Every walk fetches its remote rows anew; a download that stopped half-way resumes. The
    // job checks a file already here itself.
    StopSavedFileCheck();
    for (TSoftData& Row : FRows)
        Row.Download = rdNone;
    FWalking = true;
    if (FLog)
        FLog->Write({FUnattended  ? "walk starts, unattended"
                     : FRetryOnly ? "install pressed: the failed rows again"
                                  : "install pressed"});
    InstallNode(0);
}

// Handles Node and the rows after it until one waits for a download or none is left.
void TMainForm::InstallNode(int Node) {
    FCurNode = Node;
    while (InstallRow(FCurNode))
        if (!MoveToNextRow()) return;
}

// Whether the walk handles the row when it reaches it: its box is ticked now, and on a
// walk after failures it is one of them.
bool TMainForm::WalkTakes(int Node) const {
    if (FView->RowCheckState(Node) != csCheckedNormal) return false;
    return !FRetryOnly || FRows[static_cast<std::size_t>(Node)].Outcome == roFailed;
}

// True when the row's step is over; false when the walk waits for its download.
bool TMainForm::InstallRow(int Node) {
    // The box is read now, when the walk reaches the row, not before.
    if (!WalkTakes(Node)) {
        if (FView->RowCheckState(Node) == csCheckedNormal) return true;
        LogRow(Node, {"not ticked: passed over"});
        // Unticked after its download began: that download gives way to the next one, and
        // its state stays for a later run.
        if (Node == FDownloadRow && FJob) FJob->Stop();
        return true;
    }
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    SetOutcome(Node, roNone);
    if (FLog) FLog->Write({RowLogTitle(Node, Row.Name, Row.Path)});
    if (!Row.Sources.Fault.empty()) {
        SetOutcome(Node, roFailed, DownloadCauseText(TFailureKind::BadAddress), Row.Sources.Fault);
        return true;
    }
    if (Row.Remote()) return InstallRemoteRow(Node);
    RunInstaller(Node, Row.Path.empty() ? Row.Path : ExpandFileName(Row.Path));
    return true;
}

void TMainForm::InstallNext() {
    if (MoveToNextRow()) InstallNode(FCurNode);
}

// False at the end of the list, where the walk ends, and once the window was closed.
bool TMainForm::MoveToNextRow() {
    if (StopWalkIfClosed()) return false;
    if (++FCurNode < RowCount()) return true;
    FCurNode = -1;
    EndWalk();
    return false;
}

void TMainForm::EndWalk() {
    FWalking = false;
    FWalkEnded = true;
    // Only a row unticked after its download began leaves one running here; it stops, and
    // its state stays for a later run.
    StopDownload(10000);
    if (FLog) FLog->Write({"walk over: ", IntToStr(FFailedCount), " row(s) failed"});
    ShowWalkOutcome();
}

// Every row done: the window closes. Otherwise it stays, its status bar naming the first row
// that failed and why, and "安装" tries the failed rows again. Either way, an installer that
// asked for a restart is announced; the program never restarts the computer itself.
void TMainForm::ShowWalkOutcome() {
    bool RestartNeeded = FRestartsAsked > 0;
    if (FFailedCount == 0) {
        // The last walk of several: rows done in an earlier one count too.
        for (const TSoftData& Row : FRows)
            RestartNeeded = RestartNeeded || (Row.Outcome == roDone && Row.RestartNeeded);
        if (RestartNeeded) ShowBox(RestartBoxText);
        FView->Close();
        return;
    }
    const TSoftData& First = FRows[static_cast<std::size_t>(FFirstFailed)];
    FView->SetStatusText(FailedStatusText(First.Name, First.FailureCause, FFailedCount));
    if (RestartNeeded) ShowBox(RestartBoxText);
    FView->SetInstallEnabled(true);
    // Unattended, nobody is there to press again: the exit code tells of the failures.
    if (FUnattended) FView->Close();
}

// Runs one installer and waits for it; its exit code decides the row. Meanwhile the next
// remote row downloads.
void TMainForm::RunInstaller(int Node, const std::string& FileName) {
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    FView->SetStatusText("正在安装 " + Row.Name); // the name as it stands, "%" and all
    // Started from the runner's wait, so that the installer is not held up by a probe.
    StartNextDownloadLater();
    const TSetupCommand Command = SetupCommandFor(FileName, Row.Switches, GetSystemDir());
    LogRow(Node, {"installer: ", Command.CommandLine});
    const TLogClock Clock;
    FInstallerRunning = true;
    const TSetupResult Result = FRunSetup(Command, [this, Life = FLife.Watch()] {
        if (Life.Alive()) InstallerEnded();
    });
    FInstallerRunning = false;
    if (!Result.Started) {
        // What the runner would have started: the file itself, or the Windows Installer.
        const std::string& Program = Command.Program;
        if (Program.empty() || !FileExists(Program))
            SetOutcome(Node, roFailed, InstallerMissingText,
                       "not found: " + (Program.empty() ? FileName : Program));
        else
            SetOutcome(Node, roFailed, InstallerNotStartedText, NotStartedText);
        return;
    }
    const TExitOutcome Outcome = OutcomeOfExitCode(Result.ExitCode);
    if (FLog)
        LogRow(Node, {"exit code ", ExitCodeText(Result.ExitCode), " after ", Clock.ElapsedText(),
                      Outcome.RestartNeeded ? ", restart needed" : ""});
    SetOutcome(Node, Outcome.Done ? roDone : roFailed, Outcome.FailureText);
    Row.RestartNeeded = Outcome.RestartNeeded;
    if (Outcome.Done && Outcome.RestartNeeded) ++FRestartsAsked;
}

void TMainForm::SetOutcome(int Node, TRowOutcome Outcome, const std::string& Cause,
                           const std::string& Detail) {
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    Row.Outcome = Outcome;
    Row.FailureCause = Cause;
    Row.FailureText = Detail;
    Row.RestartNeeded = false;
    if (Outcome == roFailed) {
        if (FFailedCount++ == 0) FFirstFailed = Node;
        LogRow(Node, {"failed: ", Detail.empty() ? Cause : Detail});
    } else if (Outcome == roDone) {
        LogRow(Node, {"done"});
    }
    FView->InvalidateRow(Node);
}

void TMainForm::LogRow(int Node, std::initializer_list<std::string_view> Pieces) {
    if (!FLog) return;
    std::string Text = "row ";
    Text += IntToStr(Node + 1);
    Text += ": ";
    for (std::string_view Piece : Pieces)
        Text += Piece;
    FLog->Write({Text});
}
