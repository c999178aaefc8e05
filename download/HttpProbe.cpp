#include "download/HttpProbe.h"

#include "http/HttpCli.h"
#include "platform/Text.h"

int THttpProbe::Ask(const std::string& URL, THttpFileInfo& Info) {
    Info = THttpFileInfo();
    try {
        THttpCli Cli;
        Cli.RequestVer = "1.1";
        Cli.FollowRelocation = true;
        Cli.URL = URL;
        std::uint16_t ErrCode = httperrNone;
        Cli.OnRequestDone = [&ErrCode](THttpCli*, THttpRequest, std::uint16_t Code) {
            ErrCode = Code;
        };
        Cli.Agent = Agent;
        Cli.Proxy = Proxy;
        Cli.HeadDeadline = Deadline;
        Cli.Timeout = Deadline;
        Client = &Cli;
        Cli.Head();
        Client = nullptr;
        TlsVersion = Cli.UsedTlsVersion();
        ErrorText = Cli.ErrorText();
        if (ErrorText.empty() && Cli.StatusCode() != 200) ErrorText = Cli.StatusText();
        Answered = ErrCode == httperrNone;
        FailureKind = Cli.StatusCode() == 200 && ErrCode == httperrNone
                          ? TFailureKind::None
                          : RequestFailureKind(ErrCode, Cli.TlsFailure(), Cli.StatusCode());
        Info.Status = Cli.StatusCode();
        if (Info.Status == 200) {
            Info.RealURL = Cli.Location();
            Info.FileSize = Cli.ContentLength();
            // A server that names its file (a script's link often does) is believed before
            // the last segment of the address.
            std::string Disposition;
            Cli.ResponseHeader("Content-Disposition", Disposition);
            Info.DocName = DocNameOfDisposition(Disposition);
            if (Info.DocName.empty()) Info.DocName = Cli.DocName();
            Cli.ResponseHeader("ETag", Info.ETag);
            Cli.ResponseHeader("Last-Modified", Info.LastModified);
            return Info.Status;
        }
    } catch (...) {
        // An allocation failure is a failed probe too.
        Info = THttpFileInfo();
        Info.Status = 404;
        Client = nullptr;
        Answered = false;
        FailureKind = TFailureKind::Other;
    }
    Info.RealURL = URL;
    Info.FileSize = 0;
    Info.DocName.clear();
    return Info.Status;
}
