// Closing the window during the walk. Whatever is under way is asked about first: a download
// (it resumes at the next run) or an installer. Once the answer is yes nothing more starts:
// a download stops with its state kept, and an installer that runs is waited for, never
// killed, with the window saying so until it ends. While a question is open the walk starts
// nothing new; a question that no longer applies (what it asks about has ended) goes away by
// itself, and the close is weighed again as things stand then.

#include "app/StatusText.h"
#include "app/fmMain.h"
#include "download/HttpDownload.h"
#include "platform/Application.h"

bool TMainForm::FormCloseQuery() {
    if (FQuitAfterInstaller) return !FInstallerRunning; // agreed: closes when it has ended
    if (FAsking != aqNone) return false;                // asked already
    for (;;) {
        const TAsked About = FInstallerRunning ? aqInstaller : Downloading() ? aqDownload : aqNone;
        if (About == aqNone) break;
        const TAnswer Answer = AskBeforeClosing(About);
        if (Answer == anStale) continue;
        if (Answer == anNo) {
            ResumeHeldWork();
            return false;
        }
        if (About == aqInstaller) {
            QuitAfterInstaller();
            return false;
        }
        break;
    }
    if (FWalking) {
        FClosing = true;
        LogRow(FCurNode, {"closed by the user: nothing more is fetched or run"});
    }
    return true;
}

TMainForm::TAnswer TMainForm::AskBeforeClosing(TAsked About) {
    const char* Text = About == aqInstaller ? QuitAfterInstallerText : QuitDuringDownloadText;
    // Closing an unattended window is its answer: nobody waits for a question.
    if (FUnattended) {
        if (FLog) FLog->Write({"question not asked (unattended): ", Text});
        return anYes;
    }
    FAsking = About;
    FQuestionStale = false;
    const bool Yes = FView->Confirm(Text, "提示");
    FAsking = aqNone;
    if (FQuestionStale) return anStale;
    return Yes ? anYes : anNo;
}

void TMainForm::QuitAfterInstaller() {
    FQuitAfterInstaller = true;
    LogRow(FCurNode, {"closed by the user: the walk ends when this installer has ended"});
    StopDownload(10000); // one ahead of the walk keeps its state for the next run
    FView->SetStatusText(WaitingToQuitText);
}

// From the loop, when the running installer's process has ended (the walk itself learns it
// only when the runner returns, which an open question holds up).
void TMainForm::InstallerEnded() {
    if (!FInstallerRunning) return;
    FInstallerRunning = false;
    if (FAsking != aqInstaller) return;
    FQuestionStale = true;
    FView->CancelQuestion();
}

void TMainForm::DownloadEndedWhileAsked() {
    if (FAsking != aqDownload) return;
    FQuestionStale = true;
    FView->CancelQuestion();
}

// True while a closing question is open: the caller keeps its work for ResumeHeldWork.
bool TMainForm::HoldWhileAsking() {
    return FAsking != aqNone;
}

// The user chose to stay: what the question held back goes on.
void TMainForm::ResumeHeldWork() {
    const int Node = FHeldDownloadOver;
    FHeldDownloadOver = -1;
    if (Node >= 0)
        Application().Post([this, Life = FLife.Watch(), Node] {
            if (Life.Alive()) DownloadOver(Node);
        });
    if (FHeldStartDownload) {
        FHeldStartDownload = false;
        StartNextDownloadLater();
    }
}

// After a close the walk ends where it is: no further row is started.
bool TMainForm::StopWalkIfClosed() {
    if (!FClosing && !FQuitAfterInstaller && !Application().Terminated()) return false;
    FWalking = false;
    FCurNode = -1;
    if (FLog) FLog->Write({"walk stopped: the window was closed"});
    if (FQuitAfterInstaller) FView->Close(); // the installer has ended: now it may
    return true;
}
