/*
 * Asks several addresses at once and keeps the answers in the order they arrive. Begin makes one
 * item per address and starts its probe. Each answer, or a posted failure for a probe that could
 * not start, reaches Answered, which stores it, numbers it and calls OnAnswer. FirstServing
 * chooses among the ended items, and WaitForFirst runs the loop until it has a choice. The shared
 * FAlive flag lets posted tasks and the waiting loop notice that the object is gone.
 */
#include "download/ProbeAll.h"

#include "platform/Application.h"

TProbeAll::TProbeAll() = default;

// Posted failures and a running WaitForFirst check this flag before they touch the items.
TProbeAll::~TProbeAll() {
    *FAlive = false;
}

void TProbeAll::Begin(const std::vector<std::string>& Addresses) {
    FItems.clear(); // each probe lets its client go from the loop
    FEnded = 0;
    for (const std::string& Address : Addresses) {
        auto Item = std::make_unique<TItem>();
        Item->Address = Address;
        Item->Probe.Deadline = Deadline;
        Item->Probe.Agent = Agent;
        Item->Probe.Proxy = Proxy;
        FItems.push_back(std::move(Item));
    }
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        const bool Began = FItems[I]->Probe.Begin(
            FItems[I]->Address, [this, I](const THttpFileInfo& Info) { Answered(I, Info); });
        if (Began) continue;
        // No client could be made: the address ends as failed, from the loop as the others.
        Application().Post([this, Alive = FAlive, I] {
            if (!*Alive || I >= FItems.size() || FItems[I]->Ended) return;
            THttpFileInfo Failed;
            // A status other than 200, so FirstServing never picks this address.
            Failed.Status = 404;
            Failed.RealURL = FItems[I]->Address;
            Answered(I, Failed);
        });
    }
}

void TProbeAll::Answered(std::size_t I, const THttpFileInfo& Info) {
    TItem& Item = *FItems[I];
    Item.Info = Info;
    Item.Ended = true;
    Item.Order = FEnded++;
    if (OnAnswer) {
        auto Handler = OnAnswer; // the object may go inside
        Handler(I);
    }
}

int TProbeAll::FirstServing() const {
    int First = -1, FirstSized = -1;
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        const TItem& Item = *FItems[I];
        if (!Item.Ended || Item.Info.Status != 200) continue;
        if (First < 0 || Item.Order < FItems[static_cast<std::size_t>(First)]->Order)
            First = static_cast<int>(I);
        if (Item.Info.FileSize >= 0 &&
            (FirstSized < 0 || Item.Order < FItems[static_cast<std::size_t>(FirstSized)]->Order))
            FirstSized = static_cast<int>(I);
    }
    // For example, A answers 200 with no size, then B answers 200 with a size: B is returned. If B
    // had failed instead, A is returned only once every probe has ended.
    if (FirstSized >= 0) return FirstSized;
    return AllEnded() ? First : -1;
}

int TProbeAll::WaitForFirst() {
    // This local copy keeps the flag readable even if a handler run by HandleMessage destroys the
    // object.
    std::shared_ptr<bool> Alive = FAlive;
    while (*Alive && FirstServing() < 0 && !AllEnded())
        Application().HandleMessage();
    return *Alive ? FirstServing() : -1;
}

void TProbeAll::Abort() {
    for (auto& Item : FItems)
        if (!Item->Ended) Item->Probe.Abort();
}
