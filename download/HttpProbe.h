#pragma once
// The probe: one HEAD request, following redirects, that tells a remote file's size, name
// and validators before anything is fetched. It runs on the loop: its answer comes through a
// handler, or Ask waits for it while the loop keeps running.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/FailureKind.h"
#include "platform/ProxySettings.h"

class THttpCli;

// The agent text of every request of the downloader: the probe's and the parts'.
extern const char* const DownloadAgent;

// What the probe learnt of the remote file. Its name is the one the server gives in
// Content-Disposition, else the last segment of the final address.
struct THttpFileInfo {
    int Status = 0;
    std::string RealURL;
    std::int64_t FileSize = 0;
    std::string DocName;
    // The name came from the answer's Content-Disposition, not from the address.
    bool NameFromDisposition = false;
    // The answer's validators as sent (an ETag keeps its quotes); empty when missing.
    std::string ETag;
    std::string LastModified;
};

// A probe as whoever runs it sees it: the settings of its request, the client while the
// request runs (so that a stop can abort it), and why the probe failed.
struct THttpProbe {
    // Seconds the probe may take for its whole answer, however slowly the server sends it.
    unsigned Deadline = 30;
    std::string Agent = DownloadAgent;
    TProxySettings Proxy;
    THttpCli* Client = nullptr;
    std::string ErrorText;
    // What kind of failure that was; None on a 200.
    TFailureKind FailureKind = TFailureKind::None;
    // An answer came, so the status is what the server (or a proxy) said; false when the
    // request failed before any answer, and the status is only the client's stand-in.
    bool Answered = false;
    // The TLS version of the answer's connection (12, 13); 0 for plain http.
    int TlsVersion = 0;

    THttpProbe();
    ~THttpProbe();
    THttpProbe(const THttpProbe&) = delete;
    THttpProbe& operator=(const THttpProbe&) = delete;

    using TOnProbed = std::function<void(const THttpFileInfo& Info)>;
    // Starts asking the server about URL and returns at once; false (and nothing happens)
    // while a probe is out or when no client can be made. OnDone runs later from the loop with the
    // answer, once the fields above tell how it went. On 200 Info.RealURL is the final address,
    // FileSize its Content-Length (-1 when missing) and DocName its document name; otherwise
    // RealURL is URL, FileSize 0 and DocName empty. Nothing is thrown. The probe may be destroyed
    // from inside OnDone.
    bool Begin(const std::string& URL, TOnProbed OnDone);
    // A probe that is out ends as a failed one; OnDone follows from the loop.
    void Abort();
    bool Busy() const { return Client != nullptr; }
    // Begin, and a wait in which the loop runs until the answer is there; returns the final
    // status, which Info.Status holds too. Every part of Info is assigned.
    int Ask(const std::string& URL, THttpFileInfo& Info);

private:
    void Ended(std::uint16_t ErrCode);

    std::unique_ptr<THttpCli> FCli;
    std::string FURL;
    TOnProbed FOnDone;
};
