#include "tools/RemoteProbes.h"

#include "http/HttpCli.h"
#include "platform/Application.h"
#include "platform/Lifetime.h"

struct TRemoteProbes::TItem {
    std::string Address;
    TRemoteAnswer Answer;
    THttpProbe Probe; // while the probe runs, its client
    std::unique_ptr<THttpCli> Range;
    // Ends the probe or the range when its time is up. The probe's own wait sees its
    // deadline only while it is the innermost wait of the loop; probes started from inside
    // it would otherwise hold it beyond.
    TTimer Deadline;
    bool Done = false;
};

TRemoteProbes::TRemoteProbes(std::vector<std::string> Addresses, unsigned Parallel,
                             unsigned Deadline, TProxySettings Proxy, std::string Agent)
    : FParallel(Parallel), FDeadline(Deadline), FProxy(std::move(Proxy)),
      FAgent(Agent.empty() ? DownloadAgent : std::move(Agent)) {
    for (std::string& Address : Addresses) {
        auto Item = std::make_unique<TItem>();
        Item->Address = std::move(Address);
        Item->Deadline.SetEnabled(false);
        FItems.push_back(std::move(Item));
    }
}

TRemoteProbes::~TRemoteProbes() {
    for (auto& Item : FItems)
        if (Item->Range) ReleaseLater(std::move(Item->Range));
}

const TRemoteAnswer& TRemoteProbes::Answer(std::size_t I) const {
    return FItems[I]->Answer;
}

void TRemoteProbes::Run() {
    Application().ClearTerminated();
    Pump();
    if (FDone < FItems.size()) Application().Run();
    Application().ClearTerminated();
}

// Starts probes while fewer than FParallel run. Each starts from the loop: the probe waits
// inside it, and the probes started meanwhile run inside that wait.
void TRemoteProbes::Pump() {
    while (!FStopped && FActive < FParallel && FNext < FItems.size()) {
        ++FActive;
        const std::size_t I = FNext++;
        Application().Post([this, I] { Probe(I); });
    }
    if (FDone == FItems.size() || (FStopped && FActive == 0)) Application().Terminate();
}

void TRemoteProbes::Probe(std::size_t I) {
    TItem& Item = *FItems[I];
    if (FStopped) {
        Item.Answer.Interrupted = true;
        return Finish(I);
    }
    Item.Probe.Deadline = FDeadline;
    Item.Probe.Proxy = FProxy;
    Item.Probe.Agent = FAgent;
    Item.Deadline.SetInterval(FDeadline * 1000 + 500);
    Item.Deadline.SetOnTimer([&Item](TTimer* Timer) {
        Timer->SetEnabled(false);
        if (Item.Probe.Client) Item.Probe.Client->Abort();
    });
    Item.Deadline.SetEnabled(true);
    Item.Probe.Ask(Item.Address, Item.Answer.Info);
    Item.Deadline.SetEnabled(false);
    Item.Answer.ProbeError = Item.Probe.ErrorText;
    Item.Answer.Answered = Item.Probe.Answered;
    Item.Answer.Kind = Item.Probe.FailureKind;
    if (Item.Answer.Info.Status != 200 || FStopped) {
        Item.Answer.Interrupted = FStopped;
        return Finish(I);
    }
    StartRange(I);
}

// A one-byte range of the final address: a 206 says the server serves ranges. Only the
// head is wanted, so the request ends there.
void TRemoteProbes::StartRange(std::size_t I) {
    TItem& Item = *FItems[I];
    Item.Range = std::make_unique<THttpCli>();
    THttpCli& Cli = *Item.Range;
    Cli.RequestVer = "1.1";
    Cli.Agent = FAgent;
    Cli.Proxy = FProxy;
    Cli.URL = Item.Answer.Info.RealURL;
    Cli.OnDocBegin = [&Item](THttpCli* Sender) {
        TRemoteAnswer& A = Item.Answer;
        A.RangeStatus = Sender->StatusCode();
        A.TlsVersion = Sender->TlsVersion();
        Sender->ResponseHeader("Content-Range", A.ContentRange);
        Sender->ResponseHeader("Content-Type", A.ContentType);
        Sender->Abort();
    };
    Cli.OnRequestDone = [this, I](THttpCli* Sender, THttpRequest, std::uint16_t) {
        TItem& Done = *FItems[I];
        if (Done.Answer.RangeStatus == 0) Done.Answer.RangeError = Sender->ErrorText();
        Done.Deadline.SetEnabled(false);
        ReleaseLater(std::move(Done.Range));
        Finish(I);
    };
    Item.Deadline.SetOnTimer([&Item](TTimer* Timer) {
        Timer->SetEnabled(false);
        if (Item.Range) Item.Range->Abort();
    });
    Item.Deadline.SetEnabled(true);
    if (!Cli.GetASync(0, 0)) {
        Item.Deadline.SetEnabled(false);
        Item.Answer.RangeError = "the request could not be started";
        Finish(I);
    }
}

void TRemoteProbes::Finish(std::size_t I) {
    if (FItems[I]->Done) return;
    FItems[I]->Done = true;
    --FActive;
    ++FDone;
    if (OnProgress) OnProgress(FDone, FItems.size());
    Pump();
}

void TRemoteProbes::Stop() {
    FStopped = true;
    for (auto& Item : FItems) {
        if (Item->Probe.Client) Item->Probe.Client->Abort();
        if (Item->Range) Item->Range->Abort();
    }
    // Those not yet begun end at once.
    while (FNext < FItems.size()) {
        const std::size_t I = FNext++;
        ++FActive;
        FItems[I]->Answer.Interrupted = true;
        Finish(I);
    }
    Pump();
}
