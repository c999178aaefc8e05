#pragma once
// Several addresses of one file asked at once, each with a probe of its own: a mirror that is
// down or slow to answer costs nothing while another serves the file. The answers come from
// the loop in the order the servers give them.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/HttpProbe.h"
#include "platform/ProxySettings.h"

class TProbeAll {
public:
    // The settings of every probe, read by Begin.
    unsigned Deadline = 30;
    std::string Agent = DownloadAgent;
    TProxySettings Proxy;
    // Runs from the loop as the probe of the address at Index ends; the object may be
    // destroyed from inside it.
    std::function<void(std::size_t Index)> OnAnswer;

    TProbeAll();
    ~TProbeAll();
    TProbeAll(const TProbeAll&) = delete;
    TProbeAll& operator=(const TProbeAll&) = delete;

    // A HEAD to every address at once (addresses without pins); what an earlier Begin asked
    // is let go.
    void Begin(const std::vector<std::string>& Addresses);
    // The loop runs until an address serves the file (see FirstServing) or every probe has
    // ended; returns FirstServing.
    int WaitForFirst();
    // Every probe still out ends as a failed one (their OnAnswer follow from the loop).
    void Abort();

    std::size_t Count() const { return FItems.size(); }
    bool Ended(std::size_t I) const { return FItems[I]->Ended; }
    bool AllEnded() const { return FEnded == FItems.size(); }
    const std::string& Address(std::size_t I) const { return FItems[I]->Address; }
    const THttpFileInfo& Info(std::size_t I) const { return FItems[I]->Info; }
    const THttpProbe& Probe(std::size_t I) const { return FItems[I]->Probe; }
    // The first address, in the order the answers came, that answered 200 with a size; when
    // every probe has ended and none gave a size, the first that answered 200 at all; -1
    // while there is none (yet).
    int FirstServing() const;

private:
    struct TItem {
        std::string Address;
        THttpProbe Probe;
        THttpFileInfo Info;
        bool Ended = false;
        std::size_t Order = 0; // the how-manieth answer it was
    };
    void Answered(std::size_t I, const THttpFileInfo& Info);

    std::vector<std::unique_ptr<TItem>> FItems;
    std::size_t FEnded = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
