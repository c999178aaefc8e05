#pragma once
// A download job: one remote file fetched in up to ten parallel byte ranges into a
// preallocated temporary file, with progress once a tick, a watchdog for stalled ranges,
// and resume state beside the file, saved during the run too. Everything runs on the
// thread that created the job, from its message loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "download/ConnectionLimit.h"
#include "download/FailureKind.h"
#include "download/HashCheck.h"
#include "download/PartHttp.h"
#include "download/PartList.h"
#include "download/ResumeState.h"
#include "platform/Application.h"
#include "platform/Lifetime.h"
#include "platform/ProxySettings.h"
#include "platform/Thread.h"

// Bytes received as a share of the file in percent, rounded once to single precision; 0
// while nothing has arrived or the size is not known.
float DownloadPercent(std::int64_t TotalRcvd, std::int64_t FileSize);

// The agent text of every request of the downloader: the probe's and the parts'.
extern const char* const DownloadAgent;

// Name, shortened when needed so that Name + LongestSuffix fits the file system's limit on
// one name: characters (never parts of one) go from the end of the name before its
// extension, which stays unless the extension alone is too long.
std::string FitDocName(const std::string& Name, const std::string& LongestSuffix);
// The name under which a job saves a document of that name: FitDocName with the longest
// suffix of the job's own files.
std::string SaveNameOf(const std::string& DocName);
// The full path under which a job saving into SaveFolder stores a document of that name.
std::string SaveFileNameOf(const std::string& SaveFolder, const std::string& DocName);
// Why a run must not write to one of its Names (FinalName among them): a folder at any of
// them, a link or device at the names of its own files (those are never written through; a
// link at the final name is replaced by the file, not followed); empty when it may.
// Moves the finished temporary file to the final name, replacing a file there. A move that
// fails even then is a failure, not a success (Why says so): the temporary file and its
// state stay for the next run.
bool MoveIntoPlace(const std::string& TempName, const std::string& FinalName, std::string& Why);
std::string RefusedSaveName(std::initializer_list<std::string> Names, const std::string& FinalName);

class TIniFile;
class TRunWriter;
class THttpDownload;
class THttpCli;

// A probe as the job that runs it sees it: the deadline for the whole answer, the client
// while its request runs (so that a stop can abort it), and why the probe failed.
struct THttpProbe {
    unsigned Deadline = 30; // seconds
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
};

// What the probe learnt of the remote file.
struct THttpFileInfo {
    int Status = 0;
    std::string RealURL;
    std::int64_t FileSize = 0;
    std::string DocName;
    // The answer's validators as sent (an ETag keeps its quotes); empty when missing.
    std::string ETag;
    std::string LastModified;
};

// The phases of a job. A run passes through them in this order; one that is stopped or
// fails goes from Fetching through Ending, where its parts' requests end. Whatever the cause,
// a run ends in FinishRun, which leads through Checking back to Idle with one
// OnDownloadDone.
enum class TRunPhase : std::uint8_t {
    Idle,     // no run: before the first Start, and from each OnDownloadDone on
    Probing,  // Start's HEAD request is out; the loop runs meanwhile
    Fetching, // the parts ask for their ranges and write what arrives
    Ending,   // stopped or failed: nothing more is written, and the parts' requests end
    Checking, // every request has ended: the file is checked (its place, its pinned SHA-256)
              // and moved into place, or kept for a resume
};

// Why a run ended, or is ending; the first cause counts.
enum class TRunEnd : std::uint8_t {
    None,         // going on, or ended without any of these
    Stopped,      // Stop was called
    Failed,       // FailureText says why
    Refused,      // the server refused a range for good
    HashMismatch, // every byte arrived, and they are not the pinned file's
};

using TOnDownloadState = std::function<void(std::int64_t FileSize, std::int64_t TotalRcvd,
                                            std::int64_t Speed, float Percent)>;
using TOnDownloadDone = std::function<void(THttpDownload* Sender, bool Success)>;

class THttpDownload {
public:
    THttpDownload();
    ~THttpDownload();
    THttpDownload(const THttpDownload&) = delete;
    THttpDownload& operator=(const THttpDownload&) = delete;

    std::uint8_t PartCount() const { return FPartCount; }
    // Accepts 1 to 10; anything else raises ERangeError and keeps the old value.
    void SetPartCount(std::uint8_t Value);
    std::uint8_t Timeout() const { return FTimeout; }
    void SetTimeout(std::uint8_t Value) { FTimeout = Value; }
    const std::string& URL() const { return FURL; }
    void SetURL(const std::string& Value) { FURL = Value; }
    const std::string& SavePath() const { return FSavePath; }
    // Stored with a path delimiter at the end.
    void SetSavePath(const std::string& Value);
    const std::string& SaveDocName() const { return FSaveDocName; }
    void SetSaveDocName(const std::string& Value) { FSaveDocName = Value; }
    // The SHA-256 the file must have: 64 hex digits, any case; empty for none. A URL that
    // ends with "#sha256=" and 64 hex digits pins it too (both must then agree).
    const std::string& ExpectedSha256() const { return FExpectedSha256; }
    void SetExpectedSha256(const std::string& Value) { FExpectedSha256 = Value; }
    // The User-Agent of every request of the job.
    std::string Agent = DownloadAgent;
    // The proxies of the probe and the parts (see THttpCli::Proxy); empty: direct.
    TProxySettings Proxy;
    // Failed requests in a row after which a part gives up and the run ends incomplete,
    // its state kept; 0: a part tries for as long as the run lasts.
    unsigned MaxTries = 0;
    // A part that has received nothing for this long, through failures of any kind, ends
    // the run incomplete, its state kept.
    unsigned NoProgressLimitMs = 5 * 60 * 1000;
    // Start ignores a saved state and fetches the file from its first byte.
    bool DiscardSavedState = false;
    TOnDownloadState OnDownloadState;
    TOnDownloadDone OnDownloadDone;

    const std::string& FileName() const { return FFileName; }
    const std::string& TempFileName() const { return FTempFileName; }
    const std::string& StateFileName() const { return FResume.FileName(); }
    std::int64_t FileSize() const { return FFileSize; }
    std::int64_t TotalRcvdSize() const { return FTotalRcvdSize; }

    // Tuning, for tests and tools: the tick of progress and watchdog, and the pauses
    // before a failed range is asked for again.
    void SetTickInterval(unsigned Milliseconds) { Timer1.SetInterval(Milliseconds); }
    unsigned RetryFirstDelayMs = 1000;
    unsigned RetryMaxDelayMs = 30000;
    // The longest wait a server's Retry-After gets.
    unsigned RetryAfterMaxMs = 60000;
    // A server that caps connections is tried with one more after this long at the soonest
    // (and three times as long at the latest).
    unsigned ConnectionTrialMs = 10000;
    // Seconds the probe may take for its whole answer, however slowly the server sends it.
    unsigned ProbeDeadline = 30;

    // What Start returns, without asking any server, while a run or its probe is under way:
    // a job runs one download at a time, and the one in progress goes on untouched. (No
    // server sent it; it borrows HTTP's "Conflict" so that a caller reading statuses sees no
    // success.)
    static constexpr int StartWhileRunning = 409;

    // Begins a download; returns the probe's HTTP status. Only 200 starts a run, and every
    // run ends with exactly one OnDownloadDone. Returns 0 without asking any server when
    // the pinned hash is malformed or two pins disagree (FailureText says which). Raises
    // Exception when the save folder cannot be made.
    int Start();
    // Ends a run early; OnDownloadDone follows with Success false and the state is saved.
    // During Start's probe (from a handler the loop runs meanwhile) it ends the probe, and
    // Start returns without a run.
    void Stop();
    // A run is under way: from the end of Start's probe until OnDownloadDone.
    bool Running() const { return FPhase != TRunPhase::Idle && FPhase != TRunPhase::Probing; }
    // One line of English naming why the last run (or its probe) failed: the first cause
    // met; empty when nothing failed.
    const std::string& FailureText() const { return FFailureText; }
    // What kind of failure FailureText names; None when nothing failed.
    TFailureKind FailureKind() const { return FFailureKind; }
    // The last run's file was complete but had another SHA-256 than the pinned one; its
    // temporary and state files are gone and FailureText shows both digests.
    bool HashMismatch() const { return FEnd.Cause == TRunEnd::HashMismatch; }
    // The last run ended because the server refused a range for good (a 403, 404, 410 ...,
    // or an answer that cannot be used, on three tries in a row); its state is kept.
    bool Refused() const { return FEnd.Cause == TRunEnd::Refused; }
    // How the last run went, for a log: failed requests asked again, ranges that a finished
    // part took over, and whether the server answered a range with one (206).
    struct TRunCounts {
        unsigned Retries = 0;
        unsigned TakeOvers = 0;
        bool RangesServed = false;
    };
    const TRunCounts& RunCounts() const { return FRunCounts; }

    // The probe. Asks the server about URL with one HEAD request, following redirects,
    // and waits for the answer while the loop keeps running. Returns the final status;
    // on 200 RealURL is the final address, FileSize its Content-Length (-1 when missing)
    // and DocName its document name; otherwise RealURL is URL, FileSize 0 and DocName
    // empty. Every output is assigned on every call; nothing is thrown.
    static int GetHttpFileInfo(const std::string& URL, std::string& RealURL, std::int64_t& FileSize,
                               std::string& DocName);
    // The same probe, with the answer's validators too. Returns Info.Status. Probe, when
    // given, sets the deadline and learns the client and the reason of a failure.
    static int GetHttpFileInfo(const std::string& URL, THttpFileInfo& Info,
                               THttpProbe* Probe = nullptr);

private:
    // Run control (HttpDownload.cpp).
    // Moves the run to its next phase; only the moves drawn in TRunPhase are allowed.
    void EnterPhase(TRunPhase Next);
    // Runs Work from the loop later, unless the job is gone or this run is over by then.
    void PostToRun(std::function<void()> Work);
    int RunProbe(const std::string& Address, THttpFileInfo& Info);
    int StartResumed();
    int StartFresh();
    bool OpenWriter();
    // Decides that the run ends, for Cause; false when it was not Fetching (its end was
    // decided before, or it is past that).
    bool BeginEnding(TRunEnd Cause);
    // Ends the request of every part; the last one to end finishes the run.
    void WindDown();
    // Finishes the run once no part has a request left to end.
    void RunMayEnd();
    // Every run ends here: from Fetching when its last part has ended, from Ending once the
    // parts have wound down.
    void FinishRun();
    // An empty file of known size has no parts, and nothing to fetch.
    bool AllFetched() const { return FHttpParts.AllComplete(); }
    // Closes the file the run wrote; false when its bytes cannot be trusted, or another
    // program has cut it short or put another file (or a link) at its name.
    bool CloseWriter(bool Success);
    // The end of the run once the file is checked: it is moved into place, kept for a resume
    // or dropped, and OnDownloadDone is called.
    void EndRun(bool Success);
    void FireDone(bool Success);
    // Records the cause of a failure and its kind; the first one of a run wins.
    void NoteFailure(const std::string& Text, TFailureKind Kind = TFailureKind::Other);
    // Ends the run as a failure with Text as its cause; with DropFiles the temporary and
    // state files go too (they belong to a file the server no longer has).
    void FailRun(const std::string& Text, bool DropFiles = false, TRunEnd Cause = TRunEnd::Failed,
                 TFailureKind Kind = TFailureKind::Other);

    // The check of a pinned file (PinCheck.cpp).
    void StartHashCheck();
    void HashChecked(const std::string& Actual, bool Stopped);

    // The run of a file of unknown size (RunWithoutSize.cpp).
    int StartWithoutSize();

    // Parts (PartRequests.cpp).
    // A new part of the run with its handlers set, not yet in the list.
    std::unique_ptr<TPartHttp> NewPart();
    TPartHttp* AddPart() { return FHttpParts.Add(NewPart()); }
    void IssueRequest(TPartHttp* Part);
    // Acts on the verdict on a part's answer (PartAnswers.cpp).
    void PartDocBegin(TPartHttp* Part);
    void TakeVerdict(TPartHttp* Part, const TAnswerVerdict& Verdict);
    void RestartRun();
    void PartDocData(TPartHttp* Part, const void* Buffer, int Len);
    void PartRequestDone(TPartHttp* Part, std::uint16_t ErrCode);
    bool AskAgain(TPartHttp* Part, std::uint16_t ErrCode, bool ByWatchdog);
    void ResumePart(TPartHttp* Part);

    // The pause and the limit before a failed range is asked again (PartTries.cpp).
    // Counts a failed request of Part; true when it was the last one allowed and the run
    // is ending.
    bool TriesUsedUp(TPartHttp* Part, std::uint16_t ErrCode);
    void ScheduleRetry(TPartHttp* Part, std::uint16_t ErrCode);

    // Servers that cap their connections (PartConnections.cpp).
    // Called when Part's request failed; true when Part now waits for a connection.
    bool WaitForConnection(TPartHttp* Part, std::uint16_t ErrCode);
    void FillSlots();
    bool LendToIdlePart();
    void Wake(TPartHttp* Part, bool KeepBackOff = false);
    void WatchConnections();

    void FallBackToOnePart(TPartHttp* Keeper);
    bool RangesTileFile() const { return FHttpParts.TileFile(FFileSize); }

    // Finished parts helping slow ones, as the span planner says (PartHandOver.cpp).
    bool HandOver(const TPartHttp& Finished);
    // The last byte of Part's next request, which begins where its data has come to.
    std::int64_t RequestEnd(const TPartHttp& Part) const;

    // Resume state (ResumeRun.cpp).
    bool LoadState();
    void SaveState();
    // Saves the state during the run once the data it describes is on the disk.
    void SaveProgress();

    // Progress and watchdog (Watchdog.cpp).
    void TimerTick();
    void DoDownloadState();

    // The thread that made the job: every call and every handler of the job runs on it, so
    // the job takes no lock. Asserted where the loop calls in; the constructor's assert
    // records the thread, so that a build without asserts never asks for it.
    mutable std::uint64_t FThread = 0;
    bool OnJobThread() const {
        if (FThread == 0) FThread = CurrentThreadId();
        return CurrentThreadId() == FThread;
    }
    TPartList FHttpParts;
    // Where the run's bytes go: the file of known size, or the growing one.
    std::unique_ptr<TRunWriter> FWriter;
    THttpProbe* FProbe = nullptr; // Start's probe, while it runs
    std::uint8_t FPartCount = 5;
    TRunPhase FPhase = TRunPhase::Idle;
    // How the run ends: its cause, and whether its files go (they no longer hold what it
    // wrote, or bytes of no file the server has).
    struct {
        TRunEnd Cause = TRunEnd::None;
        bool DropFiles = false;
    } FEnd;
    // Counts the runs, so that work posted for one never acts on the next.
    std::uint32_t FRunNumber = 0;
    // The state kept for a resume, and when it is due.
    TResumeState FResume;
    std::string FURL;
    std::string FFailureText;
    TFailureKind FFailureKind = TFailureKind::None;
    std::string FExpectedSha256;
    std::string FPinnedSha256; // the pin of this run, lower case; empty for none
    TRunCounts FRunCounts;
    // The check of the parts' answers, with the validators of the file being fetched.
    TAnswerCheck FAnswers;
    // The pauses and limits of failed requests: the settings above, taken at Start.
    TRetryPolicy FRetry;
    // The address every request of a part asks: the one the caller gave (without its pin),
    // not where the probe's redirects led, so that each request follows the redirects
    // afresh and gets a link that has not expired.
    std::string FRealURL;
    std::string FFileName;
    std::string FTempFileName;
    std::string FSavePath;
    std::string FSaveDocName;
    std::int64_t FTotalRcvdSize = 0;
    std::int64_t FPrevRcvdSize = 0;
    std::int64_t FFileSize = 0;
    TTimer Timer1;
    THashCheck FHashCheck;
    std::uint8_t FTimeout = 10;
    // The watchdog's ticks in its present cycle: it counts Timeout ticks, then checks.
    std::uint8_t FWatchdogTicks = 0;
    // What the server's refusals have taught of its connection cap, and the part that tries
    // one more connection than that.
    TConnectionLimit FConnections;
    TPartHttp* FTrialPart = nullptr;
    // Lets posted work find out whether the job still exists.
    TLifeToken FLife;
};
