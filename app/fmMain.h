#pragma once
// The main window's logic: start-up, the [Config] values of Setup.ini and the component
// list. The window itself is drawn by app/win32 or app/gtk and reached through TMainView.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "app/RowValue.h"
#include "app/SetupLog.h"
#include "app/SetupRunner.h"
#include "download/FailureKind.h"
#include "platform/Lifetime.h"

class THashCheck;
class THttpDownload;
class TProbeAll;
struct THttpFileInfo;
struct TProxySettings;
class TSetupIni;
struct TSetupConfig;

// How a row's last step ended: not yet handled, its installer ran, or it failed (its
// download failed, or its installer could not be started or reported an error).
enum TRowOutcome { roNone, roDone, roFailed };

// Where a remote row's download stands in the current walk. A download may run ahead of
// the walk, while the installer of an earlier row runs.
// rdWaitsForWalk: its file would take the name of a file that the walk runs before it, so it
// is fetched only when the walk reaches it (and no download runs ahead past it).
enum TRowDownload { rdNone, rdRunning, rdDone, rdFailed, rdWaitsForWalk };

// The record of one row of the component list.
struct TSoftData {
    std::string Name;     // the key in Setup.ini
    std::string Path;     // its source: a local path or "http://"/"https://" addresses
    TRowSources Sources;  // its source's addresses
    std::string Switches; // what its installer is started with, after its path
    float Percent = 0;    // download progress in percent, as the job or a saved state said
    // Seen before the walk: its pinned file is here and has the pinned SHA-256.
    bool Here = false;
    TRowOutcome Outcome = roNone;
    // Why the row failed: in a few Chinese words for the visitor, and the English detail for
    // the log and the tip (empty when the words say it all).
    std::string FailureCause;
    std::string FailureText;
    bool RestartNeeded = false; // its installer asked for a restart of the computer
    TRowDownload Download = rdNone;
    std::string DownloadedFile;  // the full path of its download's file
    std::string DownloadFailure; // why its download failed
    TFailureKind DownloadFailureKind = TFailureKind::None;

    // Downloaded: addresses only, and sound ones.
    bool Remote() const { return Sources.Remote && Sources.Fault.empty(); }
};

class TMainForm {
public:
    // OSName names the component section; DecimalSeparator is the user's.
    TMainForm(std::string OSName, std::string DecimalSeparator);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Joins the form to its window once the window's controls exist (CreateMainWindow).
    void SetView(TMainView& View) { FView = &View; }

    // Handlers, called by the window.
    void FormCreate();
    void InstallBtnClick();
    void WebsiteLabelLinkClick(const std::string& Link);
    std::string SoftTreeGetText(int Row, int Column) const;
    // The tip of a row beyond its name: why it failed, when that is known; empty otherwise.
    std::string SoftTreeGetHint(int Row) const;

    int RowCount() const { return static_cast<int>(FRows.size()); }
    const TSoftData& Row(int Index) const { return FRows[static_cast<std::size_t>(Index)]; }
    const std::string& Msg() const { return FMsg; }
    // The User-Agent of the downloads' requests: [Config] Agent, or the downloader's own.
    const std::string& Agent() const { return FAgent; }

    // Asked before the window closes: false keeps it open (Closing.cpp). A download under
    // way is only given up when the user agrees; an installer that runs is waited for, and
    // once the user agrees the window closes when it ends, with nothing more started.
    bool FormCloseQuery();
    // How many rows failed in the last walk.
    int FailedCount() const { return FFailedCount; }

    // The row the install walk is at; -1 before the walk and after its end.
    int CurNode() const { return FCurNode; }
    // Whether a remote row's download is under way.
    bool Downloading() const;
    // The program is ending: a download under way is stopped and its resume state written
    // before this returns (within TimeoutMs).
    void FormClose(unsigned TimeoutMs = 10000);

    // What runs one installer step; RunSetup of the installer runner unless a test says
    // otherwise.
    using TSetupRunner = std::function<TSetupResult(const TSetupCommand& Command,
                                                    const std::function<void()>& OnEnded)>;
    void SetSetupRunner(TSetupRunner Runner) { FRunSetup = std::move(Runner); }
    // Whether the next remote row is downloaded while an installer runs: on, unless the
    // user's setting keeps the line free for installers that fetch their own payload.
    void SetDownloadAhead(bool Value) { FDownloadAhead = Value; }
    // Where the walk is written down; none unless the program was asked for a log.
    void SetLog(TSetupLog* Log) { FLog = Log; }

    // Unattended (/passive, /quiet): no box is shown (what it would say goes to the log), a
    // close asks nothing, and the window closes when the walk ends, whatever the outcome.
    void SetUnattended(bool Value) { FUnattended = Value; }
    bool Unattended() const { return FUnattended; }
    // The unattended walk over every row, as a press of "安装" would start it; with nothing
    // to do the window closes.
    void StartUnattended();
    // The program's exit code (TSetupExitCode) for what has happened so far.
    int ExitCode() const;

private:
    bool SetupIniFound(const TSetupIni& Setup);
    void LoadConfig(const TSetupConfig& Config);
    // A [Config] value, or Default when it is missing or empty.
    static std::string ConfigText(const std::string& Value, const char* Default);
    void LoadSoftList(const TSetupIni& Setup, const std::string& Section);
    // An information box, or in an unattended run a line of the log.
    void ShowBox(const std::string& Text);

    // The install walk (InstallSequence.cpp).
    void InstallNode(int Node);
    bool InstallRow(int Node);
    bool WalkTakes(int Node) const;
    void InstallNext();
    bool MoveToNextRow();
    void EndWalk();
    void RunInstaller(int Node, const std::string& FileName);
    void SetOutcome(int Node, TRowOutcome Outcome, const std::string& Cause = "",
                    const std::string& Detail = "");
    void ShowWalkOutcome();
    void LogRow(int Node, std::initializer_list<std::string_view> Pieces);

    // Closing during the walk (Closing.cpp).
    enum TAsked { aqNone, aqInstaller, aqDownload };
    enum TAnswer { anYes, anNo, anStale };
    TAnswer AskBeforeClosing(TAsked About);
    void QuitAfterInstaller();
    void InstallerEnded();
    void DownloadEndedWhileAsked();
    bool HoldWhileAsking();
    void ResumeHeldWork();
    bool StopWalkIfClosed();

    // What the folder already holds for the remote rows, shown before the walk
    // (SavedFiles.cpp).
    void LookForSavedFiles();
    void CheckNextSavedFile();
    void StopSavedFileCheck();

    // Remote rows (RemoteComponent.cpp).
    bool InstallRemoteRow(int Node);
    void FinishRemoteRow(int Node);
    int NextDownloadRow() const;
    bool MayDownloadAhead(int Node, const std::string& DocName);
    void StartNextDownload();
    void StartNextDownloadLater();
    void StartDownload(int Node);
    void AskServers(int Node, const std::vector<std::string>& Addresses,
                    const TProxySettings& Proxy);
    void ServersAnswered(int Node);
    bool MayStartJob(int Node, const std::string& DocName);
    void StartJob(int Node, const std::string& DocName, const TProxySettings& Proxy,
                  std::unique_ptr<TProbeAll> Probes);
    void DownloadNotStarted(int Node, const std::string& Why, TFailureKind Kind);
    void DownloadState(std::int64_t FileSize, std::int64_t TotalRcvd, std::int64_t Speed,
                       float Percent);
    void DownloadDone(THttpDownload* Sender, bool Success);
    void DownloadOver(int Node);
    void StopDownload(unsigned TimeoutMs);

    TMainView* FView = nullptr;
    std::string FOSName;
    std::string FDecimalSeparator;
    std::string FMsg;
    std::string FAgent;
    std::vector<TSoftData> FRows;
    int FCurNode = -1;
    // A walk after one with failures takes only the ticked rows that failed.
    bool FRetryOnly = false;
    int FFailedCount = 0;
    int FFirstFailed = -1; // the first row that failed in the last walk
    // Rows of the last walk whose installers asked for a restart of the computer.
    int FRestartsAsked = 0;
    TSetupRunner FRunSetup;
    // The one download that runs at a time, and its row.
    std::unique_ptr<THttpDownload> FJob;
    int FDownloadRow = -1;
    // The window's probes of the row's addresses, before its job starts.
    std::unique_ptr<TProbeAll> FRowProbes;
    bool FDownloadAhead = true;
    // From the press until the walk ends; downloads start only meanwhile.
    bool FWalking = false;
    // The walk rests on its row until that row's download is over.
    bool FAwaitingDownload = false;
    TSetupLog* FLog = nullptr;
    bool FUnattended = false;
    bool FNoSetupIni = false;
    // The last walk reached its end (set at its end, cleared by the next press).
    bool FWalkEnded = false;
    // An installer's process runs (from its start until its end is known).
    bool FInstallerRunning = false;
    // The closing question on show, and whether what it asks about has ended meanwhile.
    TAsked FAsking = aqNone;
    bool FQuestionStale = false;
    // Work the walk held back while a question was open: a download's end (its row), and the
    // start of the next download.
    int FHeldDownloadOver = -1;
    bool FHeldStartDownload = false;
    // The user closed the window during the walk; or agreed to close once the running
    // installer has ended.
    bool FClosing = false;
    bool FQuitAfterInstaller = false;
    // When the running download began, and the bytes a saved state had already brought.
    TLogClock FDownloadClock;
    std::int64_t FDownloadStartRcvd = 0;
    // The check of the pinned files already here, one at a time before the walk: the files
    // (found once, as the window is made) and the next one to check.
    struct THereFile {
        int Node;
        std::string FileName;
        std::string Pin;
    };
    std::unique_ptr<THashCheck> FHereCheck;
    std::vector<THereFile> FHereFiles;
    std::size_t FHereNext = 0;
    // Lets work posted to the loop find out whether the form still exists.
    TLifeToken FLife;
};
