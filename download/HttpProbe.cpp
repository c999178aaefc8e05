#include "download/HttpDownload.h"

#include "platform/HttpCli.h"

const char* const DownloadAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

int THttpDownload::GetHttpFileInfo(const std::string& URL, std::string& RealURL,
                                   std::int64_t& FileSize, std::string& DocName,
                                   THttpProbe* Probe) {
    int Status = 0;
    try {
        THttpCli Cli;
        Cli.RequestVer = "1.1";
        Cli.Connection = "Close";
        Cli.FollowRelocation = true;
        Cli.Agent = DownloadAgent;
        Cli.URL = URL;
        if (Probe) {
            Cli.HeadDeadline = Probe->Deadline;
            Probe->Client = &Cli;
        }
        Cli.Head();
        if (Probe) {
            Probe->Client = nullptr;
            Probe->ErrorText = Cli.ErrorText();
        }
        Status = Cli.StatusCode();
        if (Status == 200) {
            RealURL = Cli.Location();
            FileSize = Cli.ContentLength();
            DocName = Cli.DocName();
            return Status;
        }
    } catch (...) {
        // An allocation failure is a failed probe too.
        Status = 404;
        if (Probe) Probe->Client = nullptr;
    }
    RealURL = URL;
    FileSize = 0;
    DocName.clear();
    return Status;
}
