#include "download/HttpDownload.h"

#include <cassert>

#include "download/FastFileStream.h"
#include "download/Sha256Pin.h"
#include "download/UnknownSizeRun.h"
#include "http/HttpCli.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/Text.h"

namespace {

constexpr std::int64_t OnePartLimit = 102400; // smaller files are not worth splitting
const char* const TempSuffix = ".~qmvt";
const char* const StateSuffix = ".~qmvt2";
// The state is written under this name first and then moved over the old one.
const char* const StateTempSuffix = ".~qmvt2.new";

} // namespace

std::string SaveNameOf(const std::string& DocName) {
    return FitDocName(DocName, StateTempSuffix);
}

std::string SaveFileNameOf(const std::string& SaveFolder, const std::string& DocName) {
    return IncludeTrailingPathDelimiter(SaveFolder) + SaveNameOf(DocName);
}

std::string THttpDownload::StateTempFileName() const {
    return FFileName + StateTempSuffix;
}

THttpDownload::THttpDownload() {
    Timer1.SetEnabled(false);
    Timer1.SetInterval(1000);
    Timer1.SetOnTimer([this](TTimer*) { TimerTick(); });
    FHashTimer.SetEnabled(false);
    FHashTimer.SetInterval(1);
    FHashTimer.SetOnTimer([this](TTimer*) { HashStep(); });
}

THttpDownload::~THttpDownload() {
    // Parts still running are cut off without a word: nobody is left to hear it. The job may
    // be released from inside a part's handler (its OnDownloadDone runs there).
    for (auto& Part : FHttpParts)
        Part->Silence();
    ReleaseLater(std::move(FHttpParts));
}

void THttpDownload::SetPartCount(std::uint8_t Value) {
    if (Value < 1 || Value > 10) throw ERangeError("分块数量有误，正确取值范围为 1 到 10");
    FPartCount = Value;
}

void THttpDownload::SetSavePath(const std::string& Value) {
    FSavePath = IncludeTrailingPathDelimiter(Value);
}

int THttpDownload::Start() {
    if (FPhase != TRunPhase::Idle) return StartWhileRunning;
    ++FRunNumber;
    FEnd = {};
    FFailureText.clear();
    FFailureKind = TFailureKind::None;
    FRestarts = 0;
    FConnections.Forget(); // another address may allow more
    FConnections.TrialMs = ConnectionTrialMs;
    FTrialPart = nullptr;
    FRunCounts = TRunCounts();
    FSaveDue = false;
    std::string Address;
    if (!TakePin(Address)) return 0;
    if (!ForceDirectories(FSavePath)) throw Exception("软件保存目录不存在");

    THttpFileInfo Info;
    const int Status = RunProbe(Address, Info);
    if (Status != 200) return Status;
    FRealURL = Address;
    FFileSize = Info.FileSize;
    FETag = Info.ETag;
    FLastModified = Info.LastModified;

    // The probe's document name is a plain file name: it never leaves the save folder.
    if (FSaveDocName.empty()) FSaveDocName = Info.DocName;
    FSaveDocName = SaveNameOf(FSaveDocName);
    FFileName = FSavePath + FSaveDocName;
    FTempFileName = FFileName + TempSuffix;
    FStateFileName = FFileName + StateSuffix;
    FTotalRcvdSize = 0;
    FPrevRcvdSize = 0;
    // Without a size the run takes another course, chosen here once.
    FUnknownSizeRun = FFileSize < 0 ? std::make_unique<TUnknownSizeRun>(FTempFileName) : nullptr;
    EnterPhase(TRunPhase::Fetching);
    FLastSave = std::chrono::steady_clock::now();
    FTickRcvdSize = 0;
    FRecentSpeed = 0;

    if (!CheckJobNames()) return 200;
    if (FUnknownSizeRun) return StartWithoutSize();
    if (!DiscardSavedState && LoadState()) return StartResumed();
    return StartFresh();
}

namespace {

// The moves a run makes: Stop may end it early, the probe may fail, a failure ends the
// fetching, and every fetch ends in the check.
[[maybe_unused]] bool AllowedMove(TRunPhase From, TRunPhase To) {
    switch (From) {
    case TRunPhase::Idle:
        return To == TRunPhase::Probing;
    case TRunPhase::Probing:
        return To == TRunPhase::Idle || To == TRunPhase::Fetching;
    case TRunPhase::Fetching:
        return To == TRunPhase::Ending || To == TRunPhase::Checking;
    case TRunPhase::Ending:
        return To == TRunPhase::Checking;
    case TRunPhase::Checking:
        return To == TRunPhase::Idle;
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

// Start's probe, which Stop can end; a failed one leaves its reason.
int THttpDownload::RunProbe(const std::string& Address, THttpFileInfo& Info) {
    THttpProbe Probe;
    Probe.Deadline = ProbeDeadline;
    Probe.Agent = Agent;
    Probe.Proxy = Proxy;
    FProbe = &Probe;
    EnterPhase(TRunPhase::Probing);
    const int Status = GetHttpFileInfo(Address, Info, &Probe);
    FProbe = nullptr;
    if (FEnd.Cause == TRunEnd::Stopped) {
        EnterPhase(TRunPhase::Idle);
        NoteFailure("stopped while asking the server about the file", TFailureKind::Stopped);
        return Status == 200 ? 404 : Status;
    }
    if (Status == 200) return Status;
    EnterPhase(TRunPhase::Idle);
    NoteFailure(Probe.ErrorText.empty() ? "the server answered " + IntToStr(Status)
                                        : Probe.ErrorText,
                Probe.FailureKind);
    // 0 would say that no server was asked.
    return Status == 0 ? 404 : Status;
}

// The address without its pin, and the run's pin from the address or from
// SetExpectedSha256; false when a pin is malformed or the two disagree.
bool THttpDownload::TakePin(std::string& Address) {
    std::string FromUrl;
    const TSha256Pin Pin = SplitSha256Pin(FURL, Address, FromUrl);
    if (Pin == TSha256Pin::Malformed) {
        NoteFailure("the address's #sha256= fragment is not 64 hex digits",
                    TFailureKind::BadAddress);
        return false;
    }
    if (!FExpectedSha256.empty() && !IsSha256Hex(FExpectedSha256)) {
        NoteFailure("the expected SHA-256 is not 64 hex digits: " + FExpectedSha256,
                    TFailureKind::BadAddress);
        return false;
    }
    const std::string Given = LowerSha256Hex(FExpectedSha256);
    if (!Given.empty() && !FromUrl.empty() && Given != FromUrl) {
        NoteFailure("two different SHA-256 digests are expected: " + Given + " and " + FromUrl,
                    TFailureKind::BadAddress);
        return false;
    }
    FPinnedSha256 = Given.empty() ? FromUrl : Given;
    return true;
}

int THttpDownload::StartResumed() {
    FTickRcvdSize = FTotalRcvdSize; // what the state restored did not arrive in this tick
    if (!OpenWriter()) return 200;
    Timer1.Tag = 0;
    Timer1.SetEnabled(true);
    for (TPartHttp* Part : PartSnapshot()) {
        if (Part->Done()) continue;
        Part->URL = FRealURL;
        IssueRequest(Part);
    }
    // A state whose every range is complete leaves nothing to fetch: the run then ends as
    // soon as the loop turns (with requests out, this finds them and does nothing).
    PostToRun([this] { RunMayEnd(); });
    return 200;
}

int THttpDownload::StartFresh() {
    // LoadState may have refused a state after it had read some of it. A state left from
    // before would describe bytes that the new temporary file does not hold.
    DiscardParts();
    FTotalRcvdSize = 0;
    FPrevRcvdSize = 0;
    RemoveFile(FStateFileName);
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
    Timer1.Tag = 0;
    Timer1.SetEnabled(true);
    // A request never ends inside IssueRequest: its outcome comes from the loop.
    const int Count = FFileSize <= OnePartLimit ? 1 : FPartCount;
    const std::int64_t Chunk = FFileSize / Count;
    for (int I = 1; I <= Count; ++I) {
        TPartHttp* Part = AddPart();
        Part->URL = FRealURL;
        Part->SetStartOffset((I - 1) * Chunk);
        Part->SetEndOffset(I < Count ? I * Chunk - 1 : FFileSize - 1);
        IssueRequest(Part);
    }
    assert(RangesTileFile());
    return 200;
}

bool THttpDownload::OpenWriter() {
    FFileStream = std::make_unique<TFastFileStream>();
    if (FFileStream->Open(FTempFileName)) return true;
    FailRun(FFileStream->ErrorText(), false, TRunEnd::Failed, TFailureKind::FileError);
    FFileStream.reset();
    return false;
}

// The probe and the hash check see the cause and end; a run that fetches winds down.
void THttpDownload::Stop() {
    if (FPhase == TRunPhase::Idle) return;
    BeginEnding(TRunEnd::Stopped);
    if (FPhase == TRunPhase::Ending) WindDown();
    // Only a busy client is aborted: an idle one would report a 200 from inside Abort.
    else if (FPhase == TRunPhase::Probing && FProbe && FProbe->Client && FProbe->Client->Busy())
        FProbe->Client->Abort();
}

bool THttpDownload::BeginEnding(TRunEnd Cause) {
    if (FEnd.Cause == TRunEnd::None) FEnd.Cause = Cause;
    if (FPhase != TRunPhase::Fetching) return false;
    EnterPhase(TRunPhase::Ending);
    return true;
}

// Aborting a part whose request is out ends it later, from the loop; any other part ends
// at once, inside Abort, and the last one to end finishes the run. The parts outlive this
// loop, the job may not.
void THttpDownload::WindDown() {
    const TLifeWatch Life = FLife.Watch();
    // The receiver of OnDownloadDone may begin the next run from inside an Abort here.
    const std::uint32_t Run = FRunNumber;
    const auto Over = [&] { return !Life.Alive() || FRunNumber != Run; };
    for (TPartHttp* Part : PartSnapshot()) {
        if (Over() || FPhase != TRunPhase::Ending) return;
        if (!IsCurrentPart(Part) || Part->Done()) continue;
        Part->CancelRetry();
        Part->Abort();
    }
    if (!Over()) RunMayEnd();
}

void THttpDownload::RunMayEnd() {
    if (FPhase != TRunPhase::Fetching && FPhase != TRunPhase::Ending) return;
    for (const auto& Part : FHttpParts)
        if (!Part->Done()) return;
    FinishRun();
}

bool THttpDownload::AllFetched() const {
    if (FUnknownSizeRun) return FUnknownSizeRun->EndedWell();
    for (const auto& Part : FHttpParts)
        if (!Part->Complete()) return false;
    return true;
}

// The writer closed, the timer off, a last report, a pinned file checked, the file moved into
// place or the state kept for a resume, and one completion.
void THttpDownload::FinishRun() {
    bool Success = FPhase == TRunPhase::Fetching && AllFetched();
    EnterPhase(TRunPhase::Checking); // parts that end from here on (a Stop) end nothing more
    Timer1.SetEnabled(false);
    Success = CloseWriter(Success);
    FPrevRcvdSize = FTotalRcvdSize;
    DoDownloadState();
    // The file is checked before it gets its final name: a wrong file never has it.
    if (Success && !FPinnedSha256.empty())
        StartHashCheck();
    else
        EndRun(Success);
}

bool THttpDownload::CloseWriter(bool Success) {
    if (!WrittenFileInPlace()) {
        FEnd.DropFiles = true;
        Success = false;
    } else if (FUnknownSizeRun) {
        if (!FUnknownSizeRun->Close() && Success) {
            NoteFailure(LastFileErrorText("write", FTempFileName));
            Success = false;
        }
    } else if (!Success && FFileStream && !FFileStream->Flush()) {
        // A state may only claim bytes that are on the disk.
        NoteFailure(FFileStream->ErrorText());
        FEnd.DropFiles = true;
    }
    FFileStream.reset();
    return Success;
}

void THttpDownload::EndRun(bool Success) {
    if (Success) {
        Success = MoveToFinalName();
        if (Success) RemoveFile(FStateFileName);
    }
    if (!Success) {
        // Nothing to resume from. What the run did not make (a link, a folder) stays.
        if (FUnknownSizeRun) FUnknownSizeRun->Discard();
        if (FEnd.DropFiles) {
            RemoveRegularFile(FTempFileName);
            RemoveRegularFile(FStateFileName);
        } else if (!FUnknownSizeRun && !FHttpParts.empty())
            SaveState();
    }
    DiscardParts();
    FUnknownSizeRun.reset();
    EnterPhase(TRunPhase::Idle);
    FireDone(Success); // last: the receiver may release the job
}

// A file of the final name is replaced. A move that fails even then is a failure, not a
// success: the temporary file and its state stay for the next run.
bool THttpDownload::MoveToFinalName() {
    if (RenameFile(FTempFileName, FFileName) || RenameFileReplacing(FTempFileName, FFileName))
        return true;
    NoteFailure(LastFileErrorText("move " + FTempFileName + " to", FFileName),
                TFailureKind::FileError);
    return false;
}

// The file that gets the final name must be the one the run wrote, whole: another program
// may have cut it short, or put another file (or a link) at its name.
bool THttpDownload::WrittenFileInPlace() {
    if (FFileStream && !FFileStream->StillInPlace()) {
        NoteFailure(FFileStream->ErrorText());
        return false;
    }
    if (FUnknownSizeRun && !FUnknownSizeRun->StillInPlace()) {
        NoteFailure(FTempFileName +
                    " was replaced or removed by another program during the download");
        return false;
    }
    return true;
}

// Refuses names that hold something the run must not write into: a folder anywhere, and a
// link or device at the names of its own files (those are never written through); the run
// fails then. A link at the final name is replaced by the file, not followed.
bool THttpDownload::CheckJobNames() {
    const std::string Names[] = {FFileName, FTempFileName, FStateFileName, StateTempFileName()};
    for (const std::string& Name : Names) {
        const TPathKind Kind = PathKindOf(Name);
        if (Kind == TPathKind::Folder) {
            FailRun(Name + " is a folder, not a file: move it away or save under another name");
            return false;
        }
        if (Kind == TPathKind::Other && Name != FFileName) {
            FailRun(Name + " is a link or a special file, and the download never writes " +
                    "through one: remove it");
            return false;
        }
    }
    return true;
}

void THttpDownload::NoteFailure(const std::string& Text, TFailureKind Kind) {
    if (!FFailureText.empty()) return;
    FFailureText = Text;
    FFailureKind = Kind;
}

// The winding down is posted: the failure may be met inside a part's handler, and it can
// end the run (and let the receiver release the job) before that handler has returned.
void THttpDownload::FailRun(const std::string& Text, bool DropFiles, TRunEnd Cause,
                            TFailureKind Kind) {
    NoteFailure(Text, Kind);
    if (DropFiles) FEnd.DropFiles = true;
    if (BeginEnding(Cause)) PostToRun([this] { WindDown(); });
}

void THttpDownload::FireDone(bool Success) {
    if (OnDownloadDone) OnDownloadDone(this, Success);
}
