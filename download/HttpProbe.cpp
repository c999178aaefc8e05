#include "download/HttpDownload.h"

#include "platform/HttpCli.h"

const char* const DownloadAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

int THttpDownload::GetHttpFileInfo(const std::string& URL, std::string& RealURL,
                                   std::int64_t& FileSize, std::string& DocName) {
    std::string Reason;
    return GetHttpFileInfo(URL, RealURL, FileSize, DocName, Reason);
}

int THttpDownload::GetHttpFileInfo(const std::string& URL, std::string& RealURL,
                                   std::int64_t& FileSize, std::string& DocName,
                                   std::string& Reason) {
    int Status = 0;
    Reason.clear();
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
        Reason = Cli.ErrorText().empty() ? "the server answered " + std::to_string(Status)
                                         : Cli.ErrorText();
    } catch (...) {
        // An allocation failure is a failed probe too.
        Status = 404;
        Reason = "out of memory";
    }
    RealURL = URL;
    FileSize = 0;
    DocName.clear();
    return Status;
}
