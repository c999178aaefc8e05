// The install walk: the rows from top to bottom, one at a time. A ticked local row's
// installer is run and waited for; a remote row is downloaded first and the walk rests until
// its download reports back. Each handled row ends done or failed; a failure does not stop
// the walk. After the last row the window closes, unless a row failed: then it stays, says
// how many, and the next press walks again over the ticked rows that failed.

#include "app/StatusText.h"
#include "app/fmMain.h"
#include "platform/Files.h"

void TMainForm::InstallBtnClick() {
    FView->SetInstallEnabled(false); // until a walk ends with failures
    if (FRows.empty()) return;
    FRetryOnly = FFailedCount > 0;
    FFailedCount = 0;
    InstallNode(0);
}

// Handles Node and the rows after it until one hands over to a download or none is left.
void TMainForm::InstallNode(int Node) {
    FCurNode = Node;
    while (InstallRow(FCurNode))
        if (!MoveToNextRow()) return;
}

// True when the row's step is over; false when a download took it over.
bool TMainForm::InstallRow(int Node) {
    // The box is read now, when the walk reaches the row, not before.
    if (FView->RowCheckState(Node) != csCheckedNormal) return true;
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    if (FRetryOnly && Row.Outcome != roFailed) return true;
    SetOutcome(Node, roNone);
    if (IsRemoteSource(Row.Path)) {
        FView->SetStatusText("正在下载 " + Row.Name);
        InstallRemote(Node);
        return false;
    }
    FView->SetStatusText("正在安装 " + Row.Name); // the name as it stands, "%" and all
    if (RunSetup(Row.Path.empty() ? Row.Path : ExpandFileName(Row.Path)))
        SetOutcome(Node, roDone);
    else
        SetOutcome(Node, roFailed, NotStartedText);
    return true;
}

void TMainForm::InstallNext() {
    if (MoveToNextRow()) InstallNode(FCurNode);
}

// False at the end of the list, where the walk ends.
bool TMainForm::MoveToNextRow() {
    if (++FCurNode < RowCount()) return true;
    FCurNode = -1;
    EndWalk();
    return false;
}

void TMainForm::EndWalk() {
    if (FFailedCount == 0) {
        FView->Close();
        return;
    }
    FView->SetStatusText(FailedCountText(FFailedCount));
    FView->SetInstallEnabled(true);
}

bool TMainForm::RunSetup(const std::string& FileName) {
    return FRunSetup(FileName);
}

void TMainForm::SetOutcome(int Node, TRowOutcome Outcome, const std::string& FailureText) {
    TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    Row.Outcome = Outcome;
    Row.FailureText = FailureText;
    if (Outcome == roFailed) ++FFailedCount;
    FView->InvalidateRow(Node);
}
