// The install walk: the rows from top to bottom, one at a time. A ticked local row's
// installer is run and waited for; a remote row is downloaded first and the walk rests until
// its download reports back. After the last row the window closes.

#include "app/fmMain.h"
#include "platform/Files.h"

void TMainForm::InstallBtnClick() {
    FView->SetInstallEnabled(false); // for good
    if (FRows.empty()) return;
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
    const TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
    FView->SetStatusText("正在安装 " + Row.Name); // the name as it stands, "%" and all
    if (IsRemoteSource(Row.Path)) {
        InstallRemote(Node);
        return false;
    }
    RunSetup(Row.Path.empty() ? Row.Path : ExpandFileName(Row.Path));
    return true;
}

void TMainForm::InstallNext() {
    if (MoveToNextRow()) InstallNode(FCurNode);
}

// False at the end of the list, where the window closes.
bool TMainForm::MoveToNextRow() {
    if (++FCurNode < RowCount()) return true;
    FCurNode = -1;
    FView->Close();
    return false;
}

void TMainForm::RunSetup(const std::string& FileName) {
    FRunSetup(FileName);
}
