#include "download/HttpDownload.h"

#include <cassert>
#include <chrono>

#include "download/FastFileStream.h"
#include "download/GrowingFile.h"
#include "download/RangedFile.h"
#include "download/RetryAfter.h"
#include "download/SavedRanges.h"
#include "download/Sha256Pin.h"
#include "http/HttpCli.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Lifetime.h"
#include "platform/Sha256.h"
#include "platform/Text.h"

namespace {

constexpr std::int64_t OnePartLimit = 102400; // smaller files are not worth splitting
const char* const TempSuffix = ".~qmvt";
const char* const StateSuffix = ".~qmvt2";
// The state is written under this name first and then moved over the old one.
const char* const StateTempSuffix = ".~qmvt2.new";

} // namespace

const char* const DownloadAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

std::string SaveNameOf(const std::string& DocName) {
    return FitDocName(DocName, StateTempSuffix);
}

std::string SaveFileNameOf(const std::string& SaveFolder, const std::string& DocName) {
    return IncludeTrailingPathDelimiter(SaveFolder) + SaveNameOf(DocName);
}

// The temporary file has the whole file's size from the start of a run.
bool SavedProgressOf(const std::string& FileName, std::int64_t& Rcvd, std::int64_t& Size) {
    const std::string TempName = FileName + TempSuffix, StateName = FileName + StateSuffix;
    if (PathKindOf(TempName) != TPathKind::File || PathKindOf(StateName) != TPathKind::File)
        return false;
    std::vector<TSavedRange> Ranges;
    Size = FileSizeOf(TempName);
    if (!ReadSavedRanges(TIniFile(StateName), Size, Ranges)) return false;
    Rcvd = 0;
    for (const TSavedRange& Range : Ranges)
        Rcvd += Range.RcvdSize;
    return true;
}

THttpDownload::THttpDownload() {
    assert(FThread.IsCurrent());
    FTick.SetEnabled(false);
    FTick.SetOnTimer([this](TTimer*) { TimerTick(); });
}

// The job may be released from inside a part's handler (its OnDownloadDone runs there): the
// part list lets its parts go later, silenced.
THttpDownload::~THttpDownload() = default;

void THttpDownload::SetPartCount(std::uint8_t Value) {
    if (Value < 1 || Value > 10) throw ERangeError("分块数量有误，正确取值范围为 1 到 10");
    FPartCount = Value;
}

void THttpDownload::SetSavePath(const std::string& Value) {
    FSavePath = IncludeTrailingPathDelimiter(Value);
}

int THttpDownload::Start() {
    assert(FThread.IsCurrent());
    if (FPhase != TRunPhase::Idle) return StartWhileRunning;
    ++FRunNumber;
    FOutcome = {};
    // Probes handed over are for this Start alone, whichever way it ends.
    std::unique_ptr<TProbeAll> Given = std::move(FGivenProbes);
    FTick.SetInterval(TickMs);
    FRetry.FirstDelayMs = RetryFirstDelayMs;
    FRetry.MaxDelayMs = RetryMaxDelayMs;
    FRetry.RetryAfterMaxMs = RetryAfterMaxMs;
    FRetry.MaxTries = MaxTries;
    FRetry.NoProgressLimitMs = NoProgressLimitMs;
    std::vector<std::string> Urls{URL};
    Urls.insert(Urls.end(), Mirrors.begin(), Mirrors.end());
    std::vector<std::string> Addresses;
    std::string Why;
    if (!TakeSha256Pins(Urls, ExpectedSha256, Addresses, FPinnedSha256, Why)) {
        FOutcome.Note(Why, TFailureKind::BadAddress);
        return 0;
    }
    // Each address is a server of its own: what one server's refusals taught says nothing
    // of another's.
    FSources.Reset(Addresses, ConnectionTrialMs);
    FFirst = FOnly = nullptr;
    if (!ForceDirectories(FSavePath)) throw Exception("软件保存目录不存在");
    // The nearest source is the disk: a pinned file already under its name is not fetched.
    const std::string Before = FPinnedSha256.empty()
                                   ? std::string()
                                   : FileBeforeAnyRequest(Addresses[0], FSavePath, SaveDocName);
    if (!Before.empty() && AlreadyHere(Before)) return 200;

    THttpFileInfo Info;
    const int Status = RunProbes(Addresses, std::move(Given), Info);
    if (Status != 200) return Status;
    FFileSize = Info.FileSize;
    // Without a pin nothing proves that two servers' bytes are of one file: one source
    // serves at a time.
    if (FPinnedSha256.empty() || FFileSize < 0) FOnly = FFirst;

    // The probe's document name is a plain file name: it never leaves the save folder.
    if (SaveDocName.empty()) SaveDocName = Info.DocName;
    SaveDocName = SaveNameOf(SaveDocName);
    FFileName = FSavePath + SaveDocName;
    FTempFileName = FFileName + TempSuffix;
    FResume.SetFileName(FFileName + StateSuffix);
    // The server names the file otherwise than its address does: only the probe was asked.
    if (!FPinnedSha256.empty() && FFileName != Before && PathKindOf(FFileName) == TPathKind::File &&
        AlreadyHere(FFileName))
        return 200;
    FTotalRcvdSize = 0;
    FPrevRcvdSize = 0;
    // Without a size the run takes another course, chosen here once: a file that grows.
    if (FFileSize < 0)
        FWriter = std::make_unique<TGrowingFile>(FTempFileName);
    else
        FWriter = std::make_unique<TRangedFile>(FTempFileName);
    EnterPhase(TRunPhase::Fetching);
    FResume.RunBegins(std::chrono::steady_clock::now(), 0);

    const std::string Refused = RefusedSaveName(
        {FFileName, FTempFileName, FResume.FileName(), FResume.NewFileName()}, FFileName);
    if (!Refused.empty()) {
        FailRun(Refused);
        return 200;
    }
    if (FFileSize < 0) {
        AbortProbes(); // a file without a size comes in one answer, from one source
        return StartWithoutSize();
    }
    // Probes that ended while Start waited for the first: those that serve the file are
    // there for the first split.
    for (std::size_t I = 0; I < FSources.size(); ++I)
        if (&FSources[I] != FFirst && FProbes->Ended(I))
            SourceAnswered(FSources[I], FProbes->Probe(I), FProbes->Info(I));
    if (!DiscardSavedState && LoadState()) return StartResumed();
    return StartFresh();
}

namespace {

// The moves a run makes: Stop may end it early, the probe may fail, a failure ends the
// fetching, and every fetch ends in the check.
[[maybe_unused]] bool AllowedMove(TRunPhase From, TRunPhase To) {
    switch (From) {
    case TRunPhase::Idle:
        return To == TRunPhase::Probing || To == TRunPhase::Checking;
    case TRunPhase::Probing:
        return To == TRunPhase::Idle || To == TRunPhase::Fetching || To == TRunPhase::Checking;
    case TRunPhase::Fetching:
        return To == TRunPhase::Ending || To == TRunPhase::Checking;
    case TRunPhase::Ending:
        return To == TRunPhase::Checking;
    case TRunPhase::Checking: // a mixed file that fails its pin is fetched once more
        return To == TRunPhase::Idle || To == TRunPhase::Fetching;
    }
    return false;
}

} // namespace

void THttpDownload::EnterPhase(TRunPhase Next) {
    assert(AllowedMove(FPhase, Next));
    FPhase = Next;
}

void THttpDownload::PostToRun(std::function<void()> Work) {
    Application().Post([this, Life = FLife.Watch(), Run = FRunNumber, Work = std::move(Work)] {
        if (Life.Alive() && Run == FRunNumber && Running()) Work();
    });
}

// A file that the job did not save is trusted by its digest alone, never by its name. The
// end is posted, so that Start returns before the one OnDownloadDone.
bool THttpDownload::AlreadyHere(const std::string& Here) {
    if (Sha256OfFile(Here) != FPinnedSha256) return false;
    AbortProbes();
    FFileName = Here;
    FFileSize = FTotalRcvdSize = FPrevRcvdSize = FileSizeOf(Here);
    FOutcome.Cause = TRunEnd::AlreadyHere;
    EnterPhase(TRunPhase::Checking);
    PostToRun([this] {
        EnterPhase(TRunPhase::Idle);
        if (OnDownloadDone) OnDownloadDone(this, true); // last: the receiver may release the job
    });
    return true;
}

void THttpDownload::UseProbes(std::unique_ptr<TProbeAll> Probes) {
    FGivenProbes = std::move(Probes);
}

// Start's probes, which Stop can end; when none answers 200, the first address's failure is
// the reason.
int THttpDownload::RunProbes(const std::vector<std::string>& Addresses,
                             std::unique_ptr<TProbeAll> Given, THttpFileInfo& Info) {
    ReleaseLater(std::move(FProbes)); // the last run's may be the one whose handler runs
    // Probes of other addresses say nothing of these.
    if (Given && Given->Count() != Addresses.size()) ReleaseLater(std::move(Given));
    const bool Asked = Given != nullptr;
    FProbes = Asked ? std::move(Given) : std::make_unique<TProbeAll>();
    FProbes->Deadline = ProbeDeadline;
    FProbes->Agent = Agent;
    FProbes->Proxy = Proxy;
    // The answers that come during the run; Start walks those that came before it began.
    FProbes->OnAnswer = [this, Run = FRunNumber](std::size_t Index) {
        if (Run == FRunNumber && FPhase == TRunPhase::Fetching) ProbeEnded(Index);
    };
    EnterPhase(TRunPhase::Probing);
    if (!Asked) FProbes->Begin(Addresses);
    const int First = FProbes->WaitForFirst();
    const int FirstStatus = FProbes->Info(0).Status;
    if (FOutcome.Cause == TRunEnd::Stopped) {
        AbortProbes();
        EnterPhase(TRunPhase::Idle);
        FOutcome.Note("stopped while asking the server about the file", TFailureKind::Stopped);
        return First >= 0 || FirstStatus == 0 ? 404 : FirstStatus;
    }
    if (First >= 0) {
        FFirst = &FSources[static_cast<std::size_t>(First)];
        Info = FProbes->Info(static_cast<std::size_t>(First));
        TSourceList::Join(*FFirst, Info, Info.FileSize);
        return 200;
    }
    EnterPhase(TRunPhase::Idle);
    const THttpProbe& Probe = FProbes->Probe(0);
    FOutcome.Note(Probe.ErrorText.empty() ? "the server answered " + IntToStr(FirstStatus)
                                          : Probe.ErrorText,
                  Probe.FailureKind);
    // 0 would say that no server was asked.
    return FirstStatus == 0 ? 404 : FirstStatus;
}

int THttpDownload::StartResumed() {
    // What the state restored did not arrive in this run's first tick.
    FResume.RunBegins(std::chrono::steady_clock::now(), FTotalRcvdSize);
    if (!OpenWriter()) return 200;
    FWatchdogTicks = 0;
    FTick.SetEnabled(true);
    FFirstSplit = true;
    for (TPartHttp* Part : FHttpParts.Snapshot()) {
        if (Part->Done()) continue;
        IssueRequest(Part);
    }
    FFirstSplit = false;
    // A state whose every range is complete leaves nothing to fetch: the run then ends as
    // soon as the loop turns (with requests out, this finds them and does nothing).
    PostToRun([this] { RunMayEnd(); });
    return 200;
}

int THttpDownload::StartFresh() {
    // LoadState may have refused a state after it had read some of it. A state left from
    // before would describe bytes that the new temporary file does not hold.
    FHttpParts.Discard();
    FTotalRcvdSize = 0;
    FPrevRcvdSize = 0;
    RemoveFile(FResume.FileName());
    if (!CreateSizedFile(FTempFileName, FFileSize)) {
        std::string Why = LastFileErrorText("create", FTempFileName);
        const bool DiskFull = Why.compare(0, 16, "not enough space") == 0;
        if (DiskFull) Why += ": " + IntToStr(FFileSize) + " bytes needed";
        // An empty file would only stand for a download that never began.
        RemoveRegularFile(FTempFileName);
        FailRun(Why, false, TRunEnd::Failed,
                DiskFull ? TFailureKind::DiskFull : TFailureKind::FileError);
        return 200;
    }
    if (FFileSize == 0) { // nothing to fetch: an empty file is complete
        PostToRun([this] { RunMayEnd(); });
        return 200;
    }
    if (!OpenWriter()) return 200;
    FWatchdogTicks = 0;
    FTick.SetEnabled(true);
    // A request never ends inside IssueRequest: its outcome comes from the loop.
    const int Count = FFileSize <= OnePartLimit ? 1 : FPartCount;
    const std::int64_t Chunk = FFileSize / Count;
    for (int I = 1; I <= Count; ++I) {
        TPartHttp* Part = FHttpParts.Add(NewPart());
        Part->SetStartOffset((I - 1) * Chunk);
        Part->SetEndOffset(I < Count ? I * Chunk - 1 : FFileSize - 1);
        FFirstSplit = true;
        IssueRequest(Part);
        FFirstSplit = false;
    }
    assert(FHttpParts.TileFile(FFileSize));
    return 200;
}

bool THttpDownload::OpenWriter() {
    if (FWriter->Open()) return true;
    FailRun(FWriter->ErrorText(), false, TRunEnd::Failed, TFailureKind::FileError);
    return false;
}

// The probe and the hash check see the cause and end; a run that fetches winds down.
void THttpDownload::Stop() {
    assert(FThread.IsCurrent());
    if (FPhase == TRunPhase::Idle) return;
    BeginEnding(TRunEnd::Stopped);
    AbortProbes();
    if (FPhase == TRunPhase::Checking)
        FHashCheck.Stop();
    else if (FPhase == TRunPhase::Ending)
        WindDown();
}

bool THttpDownload::BeginEnding(TRunEnd Cause) {
    FOutcome.EndsFor(Cause);
    if (FPhase != TRunPhase::Fetching) return false;
    EnterPhase(TRunPhase::Ending);
    return true;
}

// A part whose request is out ends later, from the loop, once aborted (Abort calls no
// handler); any other part ends here. The last one to end finishes the run.
void THttpDownload::WindDown() {
    // A wind-down posted by a failure finds the run over when a Stop wound it down first.
    if (FPhase != TRunPhase::Ending) return;
    for (const auto& Part : FHttpParts) {
        assert(Part->RequestOut() == Part->Busy());
        if (Part->Done()) continue;
        if (Part->Busy()) {
            Part->Abort();
            continue;
        }
        Part->CancelRetry();
        Part->SetDone();
    }
    RunMayEnd();
}

void THttpDownload::RunMayEnd() {
    if (FPhase != TRunPhase::Fetching && FPhase != TRunPhase::Ending) return;
    if (FHttpParts.AllDone()) FinishRun();
}

// The writer closed, the timer off, a last report, a pinned file checked, the file moved into
// place or the state kept for a resume, and one completion.
void THttpDownload::FinishRun() {
    // An empty file of known size has no parts, and nothing to fetch.
    bool Success = FPhase == TRunPhase::Fetching && FHttpParts.AllComplete();
    EnterPhase(TRunPhase::Checking); // parts that end from here on (a Stop) end nothing more
    FTick.SetEnabled(false);
    CloseOpenedConnections();
    Success = CloseWriter(Success);
    FPrevRcvdSize = FTotalRcvdSize;
    DoDownloadState();
    // The file is checked before it gets its final name: a wrong file never has it.
    if (Success && !FPinnedSha256.empty())
        StartHashCheck();
    else
        EndRun(Success);
}

// The file that gets the final name must be the one the run wrote, whole. A state may only
// claim bytes that are on the disk.
bool THttpDownload::CloseWriter(bool Success) {
    if (!FWriter->StillInPlace()) {
        FOutcome.Note(FWriter->ErrorText());
        FOutcome.DropFiles = true;
        return false; // the files go, unflushed
    }
    if (FWriter->Close(Success)) return Success;
    FOutcome.Note(FWriter->ErrorText());
    if (FWriter->Resumable()) FOutcome.DropFiles = true;
    return false;
}

void THttpDownload::EndRun(bool Success) {
    if (Success) {
        std::string Why;
        Success = MoveIntoPlace(FTempFileName, FFileName, Why);
        if (!Success) FOutcome.Note(Why, TFailureKind::FileError);
        if (Success) {
            RemoveFile(FResume.FileName());
            // The server's time for the file, so that its age can be compared with the
            // server's later; a file system that will not take it costs nothing else.
            std::int64_t Modified = 0;
            if (HttpDateUnix(FileAnswers().LastModified(), UnixNow(), Modified))
                SetFileModifiedUnix(FFileName, Modified);
        }
    }
    if (!Success) {
        // Nothing to resume from. What the run did not make (a link, a folder) stays.
        if (!FWriter->Resumable()) FWriter->Discard();
        if (FOutcome.DropFiles) {
            RemoveRegularFile(FTempFileName);
            RemoveRegularFile(FResume.FileName());
        } else if (FWriter->Resumable() && !FHttpParts.empty())
            SaveState();
    }
    FHttpParts.Discard();
    FWriter.reset();
    AbortProbes();
    if (FSources.size() > 1) FOutcome.SourcesText = FSources.WhatEachDid();
    EnterPhase(TRunPhase::Idle);
    if (OnDownloadDone) OnDownloadDone(this, Success); // last: the receiver may release the job
}

// The winding down is posted: the failure may be met inside a part's handler, and it can
// end the run (and let the receiver release the job) before that handler has returned.
void THttpDownload::FailRun(const std::string& Text, bool DropFiles, TRunEnd Cause,
                            TFailureKind Kind) {
    FOutcome.Note(Text, Kind);
    if (DropFiles) FOutcome.DropFiles = true;
    if (BeginEnding(Cause)) PostToRun([this] { WindDown(); });
}
