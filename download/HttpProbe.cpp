#include "download/HttpDownload.h"

#include "platform/HttpCli.h"

const char* const DownloadAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

int THttpDownload::GetHttpFileInfo(const std::string& URL, std::string& RealURL,
                                   std::int64_t& FileSize, std::string& DocName) {
    int Status = 0;
    try {
        THttpCli Cli;
        Cli.RequestVer = "1.1";
        Cli.Connection = "Close";
        Cli.FollowRelocation = true;
        Cli.Agent = DownloadAgent;
        Cli.URL = URL;
        Cli.Head();
        Status = Cli.StatusCode();
        if (Status == 200) {
            RealURL = Cli.Location();
            FileSize = Cli.ContentLength();
            DocName = Cli.DocName();
            return Status;
        }
    } catch (...) {
        // Failures are reported by the status alone; an allocation failure is one too.
        Status = 404;
    }
    RealURL = URL;
    FileSize = 0;
    DocName.clear();
    return Status;
}
