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

#include "download/ConnectionSlots.h"
#include "download/FailureKind.h"
#include "download/HashCheck.h"
#include "download/HttpProbe.h"
#include "download/PartHttp.h"
#include "download/PartList.h"
#include "download/ProbeAll.h"
#include "download/ResumeState.h"
#include "download/RunOutcome.h"
#include "download/Sources.h"
#include "platform/Application.h"
#include "platform/Lifetime.h"
#include "platform/ProxySettings.h"
#include "platform/Thread.h"

// Bytes received as a share of the file in percent, rounded once to single precision; 0
// while nothing has arrived or the size is not known.
float DownloadPercent(std::int64_t TotalRcvd, std::int64_t FileSize);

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
// The regular file that a job saving from Address (without its pin) into SaveFolder would
// check before any request: under SaveDocName, or without one under the last segment of the
// address (the server's name is not known before it is asked). Empty when there is none.
std::string FileBeforeAnyRequest(const std::string& Address, const std::string& SaveFolder,
                                 const std::string& SaveDocName);
// What an earlier run left for a download to FileName (the full final name): the bytes its
// saved state records and the file's size, read before any server is asked. False when no
// state beside it describes its temporary file.
bool SavedProgressOf(const std::string& FileName, std::int64_t& Rcvd, std::int64_t& Size);

class TIniFile;
class TRunWriter;
class THttpDownload;

// The phases of a job. A run passes through them in this order; one that is stopped or
// fails goes from Fetching through Ending, where its parts' requests end. Whatever the cause,
// a run ends in FinishRun, which leads through Checking back to Idle with one
// OnDownloadDone.
enum class TRunPhase : std::uint8_t {
    Idle,     // no run: before the first Start, and from each OnDownloadDone on; a pinned file
              // already under its name goes straight to Checking, before or after the probe
    Probing,  // Start's HEAD request is out; the loop runs meanwhile
    Fetching, // the parts ask for their ranges and write what arrives
    Ending,   // stopped or failed: nothing more is written, and the parts' requests end
    Checking, // every request has ended: the file is checked (its place, its pinned SHA-256)
              // and moved into place, or kept for a resume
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
    // Ticks without data after which the watchdog ends a range's request and asks again.
    std::uint8_t Timeout = 10;
    // The address of the file; may end with a pin, "#sha256=" and 64 hex digits.
    std::string URL;
    // Further addresses of the same file (its mirrors); each may end with a pin as URL may,
    // and a pin on any of them pins the file. With a pin the parts spread over every source
    // that serves the file; without one the sources serve one at a time, the next only when
    // the one in use fails for good, and then from the file's first byte.
    std::vector<std::string> Mirrors;
    const std::string& SavePath() const { return FSavePath; }
    // Stored with a path delimiter at the end.
    void SetSavePath(const std::string& Value);
    // The name to save the file under; empty: the one the server gives.
    std::string SaveDocName;
    // The SHA-256 the file must have: 64 hex digits, any case; empty for none. A pin at the
    // end of URL pins it too (both must then agree).
    std::string ExpectedSha256;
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
    unsigned TickMs = 1000;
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
    // the pinned hash is malformed or two pins disagree (the outcome says which). A pinned
    // file already under its name starts a run that asks for none of it and ends at once
    // (Outcome().AlreadyHere()). Raises Exception when the save folder cannot be made.
    int Start();
    // The next Start asks no server again about what Probes (begun by the caller over URL and
    // Mirrors, pins left out, in that order, with the job's settings) have learnt or are still
    // learning: a caller that probed on the loop hands its probes over, and Start, once one of
    // them has found a server that serves the file, returns without waiting.
    void UseProbes(std::unique_ptr<TProbeAll> Probes);
    // Ends a run early; OnDownloadDone follows with Success false and the state is saved.
    // During Start's probe (from a handler the loop runs meanwhile) it ends the probe, and
    // Start returns without a run.
    void Stop();
    // A run is under way: from the end of Start's probe until OnDownloadDone.
    bool Running() const { return FPhase != TRunPhase::Idle && FPhase != TRunPhase::Probing; }
    // How the last run (or its probe) ended: the first failure met, its kind, and what
    // happened on the way.
    const TRunOutcome& Outcome() const { return FOutcome; }
    // The sources of the last run (URL first, then Mirrors): what each served, or why it was
    // set aside.
    const TSourceList& Sources() const { return FSources; }

private:
    // Run control (HttpDownload.cpp).
    // Moves the run to its next phase; only the moves drawn in TRunPhase are allowed.
    void EnterPhase(TRunPhase Next);
    // Runs Work from the loop later, unless the job is gone or this run is over by then.
    void PostToRun(std::function<void()> Work);
    // The nearest source is the disk: true when the file Here has the pinned SHA-256, and
    // the run ends at once, successfully, without asking for a byte of it.
    bool AlreadyHere(const std::string& Here);
    // Probes every address at once and waits for the first 200; the others go on during
    // the run. Returns the status Start returns; Info is that of the source that answered.
    // Given: probes the caller began (UseProbes); null: Start asks itself.
    int RunProbes(const std::vector<std::string>& Addresses, std::unique_ptr<TProbeAll> Given,
                  THttpFileInfo& Info);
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
    // Closes the file the run wrote; false when its bytes cannot be trusted, or another
    // program has cut it short or put another file (or a link) at its name.
    bool CloseWriter(bool Success);
    // The end of the run once the file is checked: it is moved into place, kept for a resume
    // or dropped, and OnDownloadDone is called.
    void EndRun(bool Success);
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
    void IssueRequest(TPartHttp* Part);
    // Acts on the verdict on a part's answer (PartAnswers.cpp).
    void PartDocBegin(TPartHttp* Part);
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
    // Hands the connections the slots allow to parked parts.
    void FillSlots();
    void WatchConnections();
    // Part, just handed a connection under a cap, also takes the parked ranges after it.
    void TakeParkedAfter(TPartHttp* Part);
    // The number of ranges among which the bytes left are shared out in spans.
    std::int64_t SpanShares() const;

    // Connections opened ahead of requests (OpenAhead.cpp).
    // Part's answer is about to end: a connection for the next request to its source is
    // opened now, when another request will follow.
    void OpenAheadFor(TPartHttp* Part);
    // Part's request to Source goes out on a connection opened ahead, when one is ready.
    void UseOpenedConnection(TPartHttp* Part, TDownloadSource& Source);
    // Source's connections opened ahead are closed, or all sources' when Source is null.
    void CloseOpenedConnections(TDownloadSource* Source = nullptr);

    // Finished parts helping slow ones, as the span planner says (PartHandOver.cpp).
    bool HandOver(const TPartHttp& Finished);
    // A new part, not yet asking, for the upper end of the largest rest of a range that no
    // request has asked for; null when none is worth a connection.
    TPartHttp* SplitForHelper(std::int64_t HelperSpeed, std::chrono::steady_clock::time_point Now);

    // The sources of the file (RunSources.cpp).
    // The probe of FSources[Index] has ended, during the run.
    void ProbeEnded(std::size_t Index);
    // The answer of a source's probe: it joins, is dropped or is asked again later.
    // True when it joined.
    bool SourceAnswered(TDownloadSource& Source, const THttpProbe& Probe,
                        const THttpFileInfo& Info);
    // A source joins the run: waiting parts go to it, and with a pin it helps at once.
    void SourceJoined(TDownloadSource& Source);
    // Probes sent again to sources that gave no answer, once a tick.
    void ProbeAgain();
    // Ranges waiting for a source that has not joined go to the serving ones.
    void StopWaitingForSources();
    void AbortProbes();
    // Ends the run when no source is left that could serve.
    void SourcesMayBeGone();
    // The source a part asks next: the one in use without a pin, else its own while it
    // serves or the serving one with the fewest ranges; null when none serves. While the
    // first split is made a source whose first answer is due counts too: its ranges wait
    // for it (a tick at most).
    TDownloadSource* SourceFor(const TPartHttp* Part) const;
    // Part asks Source from its next request on, its count of tries begun afresh; a source
    // that does not serve is not taken.
    void MovePart(TPartHttp* Part, TDownloadSource* Source);
    // Whether parts spread over several sources (a pin proves the bytes are of one file).
    bool Spreading() const { return FOnly == nullptr; }
    // Source fails for good: it is dropped, and its ranges go to the others. False when no
    // source is left and the run is ending.
    bool DropSource(TDownloadSource& Source, const std::string& Why,
                    TFailureKind Kind = TFailureKind::Other);
    // Without a pin: the file begins again from byte 0 from Source alone.
    void BeginAgainFrom(TDownloadSource& Source);
    // A pinned file fetched from several sources had another SHA-256: true when the run
    // begins once more from the first source alone.
    bool FetchAgainFromFirst();
    // The check of answers with the validators of the file as saved: the source in use, or
    // the one that fixed the file.
    const TAnswerCheck& FileAnswers() const;
    // Counts of the parts of Source: requests out or due, and answers carrying data.
    unsigned InFlightOf(const TDownloadSource* Source) const;
    // Ranges that ask Source or wait for it, not done.
    unsigned RangesOf(const TDownloadSource* Source) const;
    unsigned TransferringOf(const TDownloadSource* Source) const;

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
    // records the thread.
    TOwnerThread FThread;
    TPartList FHttpParts;
    // Where the run's bytes go: the file of known size, or the growing one.
    std::unique_ptr<TRunWriter> FWriter;
    // The probes of every address: Start waits for the first 200, the rest end during the
    // run.
    std::unique_ptr<TProbeAll> FProbes;
    std::unique_ptr<TProbeAll> FGivenProbes; // for the next Start (UseProbes)
    // The sources of the file; the one whose answer fixed its size, name and validators;
    // and, when the parts do not spread, the one they all ask.
    TSourceList FSources;
    TDownloadSource* FFirst = nullptr;
    TDownloadSource* FOnly = nullptr;
    // The kind of the last failure that dropped a source: the run's when none is left.
    TFailureKind FLastSourceFailure = TFailureKind::Other;
    // The first split is being made: ranges may be kept for sources yet to answer.
    bool FFirstSplit = false;
    std::uint8_t FPartCount = 5;
    TRunPhase FPhase = TRunPhase::Idle;
    // How the run ends, and the first failure met.
    TRunOutcome FOutcome;
    // Counts the runs, so that work posted for one never acts on the next.
    std::uint32_t FRunNumber = 0;
    // The state kept for a resume, and when it is due.
    TResumeState FResume;
    std::string FPinnedSha256; // the pin of this run, lower case; empty for none
    // The pauses and limits of failed requests: the settings above, taken at Start.
    TRetryPolicy FRetry;
    std::string FFileName;
    std::string FTempFileName;
    std::string FSavePath;
    std::int64_t FTotalRcvdSize = 0;
    std::int64_t FPrevRcvdSize = 0;
    std::int64_t FFileSize = 0;
    TTimer FTick; // progress, watchdog and the saving of the state
    THashCheck FHashCheck;
    // The watchdog's ticks in its present cycle: it counts Timeout ticks, then checks.
    std::uint8_t FWatchdogTicks = 0;
    // Lets posted work find out whether the job still exists.
    TLifeToken FLife;
};
