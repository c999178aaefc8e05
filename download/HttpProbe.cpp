#include "download/HttpDownload.h"

#include "http/HttpCli.h"
#include "platform/Text.h"

const char* const DownloadAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

int THttpDownload::GetHttpFileInfo(const std::string& URL, std::string& RealURL,
                                   std::int64_t& FileSize, std::string& DocName) {
    THttpFileInfo Info;
    GetHttpFileInfo(URL, Info);
    RealURL = Info.RealURL;
    FileSize = Info.FileSize;
    DocName = Info.DocName;
    return Info.Status;
}

int THttpDownload::GetHttpFileInfo(const std::string& URL, THttpFileInfo& Info, THttpProbe* Probe) {
    Info = THttpFileInfo();
    try {
        THttpCli Cli;
        Cli.RequestVer = "1.1";
        Cli.FollowRelocation = true;
        Cli.Agent = DownloadAgent;
        Cli.URL = URL;
        std::uint16_t ErrCode = httperrNone;
        Cli.OnRequestDone = [&ErrCode](THttpCli*, THttpRequest, std::uint16_t Code) {
            ErrCode = Code;
        };
        if (Probe) {
            Cli.Agent = Probe->Agent;
            Cli.Proxy = Probe->Proxy;
            Cli.HeadDeadline = Probe->Deadline;
            Cli.Timeout = Probe->Deadline;
            Probe->Client = &Cli;
        }
        Cli.Head();
        if (Probe) {
            Probe->Client = nullptr;
            Probe->TlsVersion = Cli.UsedTlsVersion();
            Probe->ErrorText = Cli.ErrorText();
            if (Probe->ErrorText.empty() && Cli.StatusCode() != 200)
                Probe->ErrorText = Cli.StatusText();
            Probe->Answered = ErrCode == httperrNone;
            Probe->FailureKind =
                Cli.StatusCode() == 200 && ErrCode == httperrNone
                    ? TFailureKind::None
                    : RequestFailureKind(ErrCode, Cli.TlsFailure(), Cli.StatusCode());
        }
        Info.Status = Cli.StatusCode();
        if (Info.Status == 200) {
            Info.RealURL = Cli.Location();
            Info.FileSize = Cli.ContentLength();
            Info.DocName = Cli.DocName();
            Cli.ResponseHeader("ETag", Info.ETag);
            Cli.ResponseHeader("Last-Modified", Info.LastModified);
            return Info.Status;
        }
    } catch (...) {
        // An allocation failure is a failed probe too.
        Info = THttpFileInfo();
        Info.Status = 404;
        if (Probe) {
            Probe->Client = nullptr;
            Probe->Answered = false;
            Probe->FailureKind = TFailureKind::Other;
        }
    }
    Info.RealURL = URL;
    Info.FileSize = 0;
    Info.DocName.clear();
    return Info.Status;
}
