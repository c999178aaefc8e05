#include "download/HttpDownload.h"

#include "platform/HttpCli.h"

int THttpDownload::GetHttpFileInfo(const std::string& URL, std::string& RealURL,
                                   std::int64_t& FileSize, std::string& DocName) {
    THttpCli Client;
    Client.RequestVer = "1.1";
    Client.Connection = "Close";
    Client.FollowRelocation = true;
    Client.Agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    Client.URL = URL;
    Client.Head();
    const int Status = Client.StatusCode();
    if (Status == 200) {
        RealURL = Client.Location();
        FileSize = Client.ContentLength();
        DocName = Client.DocName();
    } else {
        RealURL = URL;
        FileSize = 0;
        DocName.clear();
    }
    return Status;
}
