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

void TMainForm::LookForSavedFiles() {
    const std::string Folder = GetCurrentDir();
    for (int Node = 0; Node < RowCount(); ++Node) {
        TSoftData& Row = FRows[static_cast<std::size_t>(Node)];
        std::vector<std::string> Addresses;
        std::string Pin, Why;
        if (!Row.Remote() ||
            !TakeSha256Pins(Row.Sources.Addresses, std::string(), Addresses, Pin, Why))
            continue;
        const std::string FileName = SaveFileNameOf(Folder, DocNameOfUrl(Addresses[0]));
        std::int64_t Rcvd = 0, Size = 0;
        if (SavedProgressOf(FileName, Rcvd, Size)) {
            Row.Percent = DownloadPercent(Rcvd, Size);
            FView->InvalidateRow(Node);
        }
        if (!Pin.empty() && PathKindOf(FileName) == TPathKind::File)
            FHereFiles.push_back({Node, FileName, Pin});
    }
    FHereCheck = std::make_unique<THashCheck>();
    CheckNextSavedFile();
}

// Hashes the next file waiting; its row says "已下载" when it has the row's pin.
void TMainForm::CheckNextSavedFile() {
    while (FHereNext < FHereFiles.size()) {
        const THereFile& Next = FHereFiles[FHereNext++];
        const auto Checked = [this, &Next](const std::string& Actual, bool Stopped) {
            if (Stopped) return;
            if (Actual == Next.Pin) {
                FRows[static_cast<std::size_t>(Next.Node)].Here = true;
                FView->InvalidateRow(Next.Node);
            }
            CheckNextSavedFile();
        };
        if (FHereCheck->Start(Next.FileName, Checked)) return;
    }
}

void TMainForm::StopSavedFileCheck() {
    FHereNext = FHereFiles.size();
    if (FHereCheck) FHereCheck->Stop();
}
