#pragma once
// The remote sources of a Setup.ini asked about in parallel, a few at a time: each with the
// installer's own probe (a HEAD, redirects followed) and then a one-byte range of the final
// address, which tells whether ranges are served and over which TLS version.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/HttpDownload.h"
#include "platform/ProxySettings.h"

struct TRemoteAnswer {
    THttpFileInfo Info;     // the probe's answer, as the installer gets it
    std::string ProbeError; // why the probe failed; empty on 200
    // Whether an answer came: without one, Info.Status is only the client's stand-in.
    bool Answered = false;
    TFailureKind Kind = TFailureKind::None; // of the probe's failure
    int RangeStatus = 0;                    // the answer to "Range: bytes=0-0"; 0 when none came
    std::string RangeError;                 // why that request failed
    std::string ContentRange;               // of that answer
    std::string ContentType;                // of that answer
    int TlsVersion = 0;                     // 12, 13; 0 on plain http
    bool Interrupted = false;               // the user stopped the check first
};

class TRemoteProbes {
public:
    // Addresses as written in the file; Parallel probes run at a time, each within Deadline
    // seconds for the probe and as many for the range, each request with Agent as its
    // User-Agent (the downloader's when empty).
    TRemoteProbes(std::vector<std::string> Addresses, unsigned Parallel, unsigned Deadline,
                  TProxySettings Proxy, std::string Agent = "");
    ~TRemoteProbes();
    TRemoteProbes(const TRemoteProbes&) = delete;
    TRemoteProbes& operator=(const TRemoteProbes&) = delete;

    // Called as each address is done: how many are done of how many.
    std::function<void(std::size_t Done, std::size_t Count)> OnProgress;

    // Runs the loop until every address is answered or Stop was called.
    void Run();
    // Ends what runs; what has not begun is not asked.
    void Stop();
    const TRemoteAnswer& Answer(std::size_t I) const;

private:
    struct TItem;
    void Pump();
    void Probe(std::size_t I);
    void StartRange(std::size_t I);
    void Finish(std::size_t I);

    std::vector<std::unique_ptr<TItem>> FItems;
    unsigned FParallel;
    unsigned FDeadline;
    TProxySettings FProxy;
    std::string FAgent;
    std::size_t FNext = 0;
    std::size_t FActive = 0;
    std::size_t FDone = 0;
    bool FStopped = false;
};
