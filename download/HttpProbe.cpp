#include "download/HttpProbe.h"

#include "http/HttpCli.h"
#include "platform/Application.h"
#include "platform/Lifetime.h"
#include "platform/Text.h"

THttpProbe::THttpProbe() = default;

// A client must not be destroyed by its own handler, and the owner may let the probe go from
// inside OnDone.
THttpProbe::~THttpProbe() {
    if (FCli) {
        FCli->OnRequestDone = nullptr;
        FCli->Abort();
        ReleaseLater(std::move(FCli));
    }
}

bool THttpProbe::Begin(const std::string& URL, TOnProbed OnDone) {
    if (Busy()) return false;
    if (FCli) ReleaseLater(std::move(FCli)); // the last probe's client may still be unwinding
    try {
        FCli = std::make_unique<THttpCli>();
    } catch (...) {
        return false; // no memory for a client: a probe that could not begin
    }
    FURL = URL;
    FOnDone = std::move(OnDone);
    ErrorText.clear();
    Answered = false;
    FailureKind = TFailureKind::None;
    TlsVersion = 0;
    THttpCli& Cli = *FCli;
    Cli.RequestVer = "1.1";
    Cli.FollowRelocation = true;
    Cli.URL = URL;
    Cli.Agent = Agent;
    Cli.Proxy = Proxy;
    Cli.HeadDeadline = Deadline;
    Cli.Timeout = Deadline;
    Cli.OnRequestDone = [this](THttpCli*, THttpRequest, std::uint16_t Code) { Ended(Code); };
    Client = &Cli;
    Cli.HeadASync();
    return true;
}

void THttpProbe::Abort() {
    if (Client) Client->Abort();
}

void THttpProbe::Ended(std::uint16_t ErrCode) {
    THttpCli& Cli = *FCli;
    Client = nullptr;
    THttpFileInfo Info;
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
        // A server that names its file (a script's link often does) is believed before the
        // last segment of the address.
        std::string Disposition;
        Cli.ResponseHeader("Content-Disposition", Disposition);
        Info.DocName = DocNameOfDisposition(Disposition);
        Info.NameFromDisposition = !Info.DocName.empty();
        if (Info.DocName.empty()) Info.DocName = Cli.DocName();
        Cli.ResponseHeader("ETag", Info.ETag);
        Cli.ResponseHeader("Last-Modified", Info.LastModified);
    } else {
        Info.RealURL = FURL;
        Info.FileSize = 0;
    }
    // Last: the owner may let the probe go from here.
    if (FOnDone) {
        TOnProbed Done = std::move(FOnDone);
        Done(Info);
    }
}

int THttpProbe::Ask(const std::string& URL, THttpFileInfo& Info) {
    Info = THttpFileInfo();
    bool Done = false;
    const bool Began = Begin(URL, [&Info, &Done](const THttpFileInfo& Answer) {
        Info = Answer;
        Done = true;
    });
    if (!Began) { // one is out already, or there is no memory for another
        Info.Status = 404;
        Info.RealURL = URL;
        return Info.Status;
    }
    while (!Done)
        Application().HandleMessage();
    return Info.Status;
}
