#pragma once
// A download's facts as the log gives them: what the probe learnt of the file, and how the
// job's run went.

#include <cstdint>
#include <string>

class THttpDownload;
struct THttpFileInfo;
struct THttpProbe;

// "probe: status 200, final address …, size …, name …, TLS 1.3", or the failure and its
// cause; a status only when an answer came ("probe: cannot connect to …" otherwise).
std::string ProbeLogText(const THttpFileInfo& Info, const THttpProbe& Probe);

// The run of Job: a fresh start or a resume (StartRcvd bytes were there from a saved state),
// the bytes fetched, the time (Ms) and the average speed, retries and take-overs, the pin's
// outcome and the cause of a failure.
std::string DownloadLogText(const THttpDownload& Job, bool Success, std::int64_t StartRcvd,
                            std::int64_t Ms);
