// What the folder already holds for the remote rows, shown before "安装" is pressed: a row
// partly downloaded by an earlier run shows the share its saved state records, and a pinned
// row whose file is here whole, with the pinned SHA-256, says "已下载". A file is looked for
// under the name the job checks before it asks any server (the last segment of the first
// address). A file without a pin is never trusted by its name, so it is not marked.
// The hashes are computed a slice at a time from the loop, one row after the other, so that
// the window paints and answers meanwhile; the walk stops the check (the job checks the file
// itself).

#include "app/fmMain.h"
#include "download/HashCheck.h"
#include "download/HttpDownload.h"
#include "download/Sha256Pin.h"
#include "http/HttpUrl.h"
#include "platform/Files.h"

namespace {

// The pinned file of a row that is here under the name the job would check first; empty
// when the row has no pin or no such file is here.
std::string PinnedFileHere(const TSoftData& Row, std::string& Pin) {
    std::vector<std::string> Addresses;
    std::string Why;
    if (!TakeSha256Pins(Row.Sources.Addresses, std::string(), Addresses, Pin, Why) || Pin.empty())
        return std::string();
    return FileBeforeAnyRequest(Addresses[0], GetCurrentDir(), std::string());
}

// The final name a download of the row's first address would take before any request.
std::string FirstSaveName(const TSoftData& Row) {
    std::string Address, Hex;
    SplitSha256Pin(Row.Sources.Addresses[0], Address, Hex);
    return SaveFileNameOf(GetCurrentDir(), DocNameOfUrl(Address));
}

} // namespace

void TMainForm::LookForSavedFiles() {
    for (int Node = 0; Node < RowCount(); ++Node) {
        TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
        if (!Row.Remote()) continue;
        std::int64_t Rcvd = 0, Size = 0;
        if (SavedProgressOf(FirstSaveName(Row), Rcvd, Size)) {
            Row.Percent = DownloadPercent(Rcvd, Size);
            FView->InvalidateRow(Node);
        }
    }
    CheckNextSavedFile(0);
}

// Hashes the pinned file of the first row from From on that has one here.
void TMainForm::CheckNextSavedFile(int From) {
    FHereRow = -1;
    if (!FHereCheck) FHereCheck = std::make_unique<THashCheck>();
    for (int Node = From; Node < RowCount(); ++Node) {
        const TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
        std::string Pin;
        const std::string File = Row.Remote() ? PinnedFileHere(Row, Pin) : std::string();
        if (File.empty()) continue;
        const auto Checked = [this, Node, Pin](const std::string& Actual, bool Stopped) {
            if (Stopped) return;
            TSoftData& Done = FRows[static_cast<std::size_t>(Node)];
            Done.Here = Actual == Pin;
            if (Done.Here) FView->InvalidateRow(Node);
            CheckNextSavedFile(Node + 1);
        };
        if (FHereCheck->Start(File, Checked)) {
            FHereRow = Node;
            return;
        }
    }
}

void TMainForm::StopSavedFileCheck() {
    if (FHereRow >= 0) FHereCheck->Stop();
    FHereRow = -1;
}
