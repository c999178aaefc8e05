// The whole program in its real window: the install button pressed from inside the program's
// loop, local installers (copies of setup_helper) run in turn, remote ones downloaded from
// nginx and from the test server, and the window closing at the end, or staying with the
// failed rows marked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SavedState.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "TestProxy.h"
#include "TlsAvailable.h"
#include "app/HelperInstaller.h"
#include "app/SetupLog.h"
#include "app/StatusText.h"
#include "app/WindowFixture.h"
#include "download/HttpDownload.h"
#include "platform/Sha256.h"
#include "platform/Thread.h"
#include "platform/Tls.h"
#include "support/UserProxy.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

class InstallWindowTest : public TWindowTest {
protected:
    // The scratch folder of the test, with the log that the installers write.
    void MakeFolder(const std::string& Name) {
        Folder = std::make_unique<TScratchFolder>(Name);
        Log = U8(Folder->Path() / "log.txt");
    }
    // A copy of the helper in the folder that logs "start Name", waits and logs "end Name";
    // its file name, relative to the folder.
    std::string Installer(const std::string& Name, unsigned WaitMs) {
        const std::string File = Name + SETUP_EXE_SUFFIX;
        HelperInstaller(Folder->Path() / fs::u8path(File), Script(Name, WaitMs));
        return File;
    }
    // A copy that logs "start Name", waits until the file at Go exists and logs "end Name".
    std::string AwaitingInstaller(const std::string& Name, const std::string& Go) {
        const std::string File = Name + SETUP_EXE_SUFFIX;
        std::ostringstream Await;
        Await << "await " << std::quoted(Go) << '\n';
        HelperInstaller(Folder->Path() / fs::u8path(File), HelperLogLine(Log, "start " + Name) +
                                                               Await.str() +
                                                               HelperLogLine(Log, "end " + Name));
        return File;
    }
    std::string Script(const std::string& Name, unsigned WaitMs) const {
        return HelperLogLine(Log, "start " + Name) + "sleep " + std::to_string(WaitMs) + "\n" +
               HelperLogLine(Log, "end " + Name);
    }
    void WriteSetupIni(const std::string& Rows) const {
        Folder->Write("Setup.ini", "[Config]\nTitle=安装测试\n[" + OSName() + "]\n" + Rows);
    }
    std::string ReadLog() const { return ReadFile(fs::u8path(Log)); }

    // Presses the button from inside the program's loop and runs the program until the walk
    // has ended: the window closed, or it stays with "安装" enabled again. OnTick runs every
    // 10 ms meanwhile, also while an installer is waited for. False when the walk had not
    // ended after TimeoutMs (the window is closed then).
    bool PressInstallAndRun(unsigned TimeoutMs = 30000) {
        Application().ClearTerminated();
        bool TimedOut = false;
        TTimer Guard;
        Guard.SetInterval(TimeoutMs);
        Guard.SetOnTimer([&](TTimer* Self) {
            Self->SetEnabled(false);
            TimedOut = true;
            SaveScreenshot(std::string("timeout-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
            Window->Close();
        });
        Statuses.push_back(Driver->StatusText());
        bool Pressed = false;
        TTimer Watcher;
        Watcher.SetInterval(10);
        Watcher.SetOnTimer([&](TTimer*) {
            const std::string Status = Driver->StatusText();
            if (Statuses.empty() || Statuses.back() != Status) Statuses.push_back(Status);
            if (OnTick) OnTick();
            if (Pressed && Driver->InstallEnabled()) Application().Terminate(); // walk over
        });
        Application().Post([&] {
            Driver->ClickInstall();
            Pressed = true;
        });
        ExitCode = RunMainWindow(*Form, *Window);
        return !TimedOut;
    }
    int ExitCode = -1; // the program's, from the last PressInstallAndRun

    std::unique_ptr<TScratchFolder> Folder;
    std::string Log;
    std::vector<std::string> Statuses; // each status text the window showed, in turn
    std::function<void()> OnTick;
};

std::string Installing(const std::string& Name) {
    return "正在安装 " + Name;
}

// The statuses without the download's own ("正在下载 …"), which may pass too fast to be seen.
std::vector<std::string> WithoutDownloads(const std::vector<std::string>& Statuses) {
    std::vector<std::string> Kept;
    for (const std::string& S : Statuses)
        if (S.rfind("正在下载 ", 0) != 0) Kept.push_back(S);
    return Kept;
}

TEST_F(InstallWindowTest, TickedLocalRowsRunOneAfterTheOtherAndTheWindowCloses) {
    MakeFolder("install-local");
    const std::string Go = U8(Folder->Path() / "go");
    const std::string One = AwaitingInstaller("一", Go);
    const std::string Two = Installer("二", 0);
    const std::string Three = Installer("三", 0);
    const std::string Four = Installer("四", 200);
    WriteSetupIni("一=" + One + "\n二=" + Two + "\n三=" + Three + "\n四=" + Four + "\n");
    Open("install-local");
    Driver->ClickRowCheckBox(1); // unticked before the press
    ASSERT_FALSE(Driver->RowChecked(1));

    // While the first installer runs, the user unticks the third row and the list repaints;
    // the installer ends once that has been seen (or after its own time-out).
    int PaintsAtUntick = -1;
    bool RepaintedDuringFirst = false;
    OnTick = [&] {
        const bool FirstRuns = ReadLog() == "start 一\n";
        if (FirstRuns && PaintsAtUntick < 0) {
            PaintsAtUntick = Driver->PaintCount();
            Driver->ClickRowCheckBox(2);
        } else if (FirstRuns && !RepaintedDuringFirst && Driver->PaintCount() > PaintsAtUntick) {
            RepaintedDuringFirst = true;
            Folder->Write("go", "");
        }
    };
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_GE(PaintsAtUntick, 0) << "the first installer was never seen running";
    EXPECT_TRUE(RepaintedDuringFirst);
    EXPECT_FALSE(Driver->RowChecked(2));
    EXPECT_EQ(ReadLog(), "start 一\nend 一\nstart 四\nend 四\n");
    EXPECT_EQ(Statuses, (std::vector<std::string>{OSName(), Installing("一"), Installing("四")}));
    for (int Row = 0; Row < 4; ++Row)
        EXPECT_EQ(Driver->CellText(Row, 1), Row == 0 || Row == 3 ? "完成" : "0 %") << Row;
    EXPECT_FALSE(Driver->InstallEnabled());
    EXPECT_FALSE(Window->Exists());
    EXPECT_FALSE(Driver->Visible());
}

// The folder of the nginx that the ctest fixture started; empty when there is none.
std::string NginxFolder(int& Port) {
    const char* Dir = std::getenv("SETUP_NGINX_DIR");
    if (!Dir) return std::string();
    std::ifstream PortFile(fs::u8path(std::string(Dir) + "/port"));
    return PortFile >> Port ? std::string(Dir) : std::string();
}

TEST_F(InstallWindowTest, TheWholeProgramWithLocalAndRemoteRows) {
    int NginxPort = 0;
    const std::string Nginx = NginxFolder(NginxPort);
    if (Nginx.empty()) GTEST_SKIP() << "no nginx (not installed, or started without its fixture)";
    const std::string Helper = ReadFile(HelperProgram());
    const fs::path Served = fs::u8path(Nginx + "/www/gui/remote1" SETUP_EXE_SUFFIX);
    fs::create_directories(Served.parent_path());
    fs::copy_file(HelperProgram(), Served, fs::copy_options::overwrite_existing);
    TTestHttpServer Server;
    Server.ServeFile("/dl/remote2" SETUP_EXE_SUFFIX, {Helper});

    MakeFolder("install-remote");
    const std::string Local = Installer("local", 100);
    const std::string Skipped = Installer("skipped", 0);
    // The downloads land in the folder under the servers' names and find their scripts there.
    const std::string Remote1 = "remote1" SETUP_EXE_SUFFIX, Remote2 = "remote2" SETUP_EXE_SUFFIX;
    WriteHelperScript(Folder->Path() / Remote1, Script("remote1", 100));
    WriteHelperScript(Folder->Path() / Remote2, Script("remote2", 100));
    WriteSetupIni("本地=" + Local + "\n跳过=" + Skipped +
                  "\n远程甲=http://127.0.0.1:" + std::to_string(NginxPort) + "/gui/" + Remote1 +
                  "\n远程乙=HTTP://127.0.0.1:" + std::to_string(Server.Port()) + "/dl/" + Remote2 +
                  "?from=gui\n");
    Open("install-remote");
    Driver->ClickRowCheckBox(1);
    ASSERT_TRUE(PressInstallAndRun());
    fs::remove(Served);

    EXPECT_EQ(WithoutDownloads(Statuses),
              (std::vector<std::string>{OSName(), Installing("本地"), Installing("远程甲"),
                                        Installing("远程乙")}));
    EXPECT_EQ(ReadLog(),
              "start local\nend local\nstart remote1\nend remote1\nstart remote2\nend remote2\n");
    EXPECT_EQ(Driver->CellText(0, 1), "完成");
    EXPECT_EQ(Driver->CellText(1, 1), "0 %");
    EXPECT_EQ(Driver->CellText(2, 1), "完成");
    EXPECT_EQ(Driver->CellText(3, 1), "完成");
    EXPECT_TRUE(ReadFile(Folder->Path() / Remote1) == Helper) << "nginx's copy differs";
    EXPECT_TRUE(ReadFile(Folder->Path() / Remote2) == Helper) << "the test server's copy differs";
    // The address went out as written.
    EXPECT_FALSE(Server.RequestsFor("/dl/" + Remote2 + "?from=gui").empty());
    for (const auto& Entry : fs::directory_iterator(Folder->Path())) {
        const std::string Ext = Entry.path().extension().string();
        EXPECT_TRUE(Ext != ".~qmvt" && Ext != ".~qmvt2") << U8(Entry.path());
    }
    EXPECT_FALSE(Window->Exists());
}

// The lines of the nginx access log ("$request_uri $status $bytes") for addresses that hold
// Path.
std::vector<std::string> NginxRequests(const std::string& Nginx, const std::string& Path) {
    std::ifstream In(fs::u8path(Nginx + "/access.log"));
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(In, Line);)
        if (Line.find(Path) != std::string::npos) Lines.push_back(Line);
    return Lines;
}

// A row with three mirrors, the first of them down (a refused port): the file comes from the
// others, under their name, and runs. A second run of the same Setup.ini finds the pinned
// file here (the row says so before the press) and asks no server for it.
TEST_F(InstallWindowTest, ARowWithMirrorsOneDownInstallsAndASecondRunAsksNoServer) {
    int NginxPort = 0;
    const std::string Nginx = NginxFolder(NginxPort);
    if (Nginx.empty()) GTEST_SKIP() << "no nginx (not installed, or started without its fixture)";
    const std::string Helper = ReadFile(HelperProgram());
    const std::string Mirror = "mirror" SETUP_EXE_SUFFIX, Path = "/gui-mirrors/" + Mirror;
    const fs::path Served = fs::u8path(Nginx + "/www" + Path);
    fs::create_directories(Served.parent_path());
    fs::copy_file(HelperProgram(), Served, fs::copy_options::overwrite_existing);
    TSha256 Hash;
    Hash.Update(Helper.data(), Helper.size());
    const std::string Nginx1 = "http://127.0.0.1:" + std::to_string(NginxPort);
    MakeFolder("install-mirrors");
    WriteHelperScript(Folder->Path() / Mirror, Script("mirror", 0));
    WriteSetupIni("镜像=http://127.0.0.1:1" + Path + " | " + Nginx1 + Path + " | " + Nginx1 +
                  "/cap2" + Path + "#sha256=" + Hash.Final() + "\n");
    Open("install-mirrors");
    const bool Ended = PressInstallAndRun();
    const std::vector<std::string> Asked = NginxRequests(Nginx, Path);
    ASSERT_TRUE(Ended);
    EXPECT_EQ(ReadLog(), "start mirror\nend mirror\n");
    EXPECT_TRUE(ReadFile(Folder->Path() / Mirror) == Helper) << "the mirrors' copy differs";
    EXPECT_FALSE(Window->Exists());
    EXPECT_FALSE(Asked.empty());

    fs::remove(fs::u8path(Log));
    Open("install-mirrors-again");
    EXPECT_TRUE(RunLoopUntil([&] { return Driver->CellText(0, 1) == "已下载"; }, 5000))
        << Driver->CellText(0, 1);
    ASSERT_TRUE(PressInstallAndRun());
    fs::remove_all(Served.parent_path());
    EXPECT_EQ(ReadLog(), "start mirror\nend mirror\n");
    EXPECT_EQ(NginxRequests(Nginx, Path), Asked) << "the second run asked a server";
    EXPECT_FALSE(Window->Exists());
}

// The user's proxy (http_proxy on Linux, the Internet settings on Windows) carries the
// probe and every range of a remote row, in absolute form.
TEST_F(InstallWindowTest, RemoteRowsGoThroughTheUsersProxy) {
    const std::string Helper = ReadFile(HelperProgram());
    TTestHttpServer Origin;
    Origin.ServeFile("/dl/proxied" SETUP_EXE_SUFFIX, {Helper});
    TTestHttpServer Proxy;
    Proxy.HandleAll(TestProxyHandler());
    const TUserProxy Set("127.0.0.1:" + std::to_string(Proxy.Port()));

    MakeFolder("install-proxy");
    const std::string Name = "proxied" SETUP_EXE_SUFFIX;
    WriteHelperScript(Folder->Path() / Name, Script("proxied", 0));
    const std::string Address = Origin.Url("/dl/" + Name);
    WriteSetupIni("代理=" + Address + "\n");
    Open("install-proxy");
    ASSERT_TRUE(PressInstallAndRun());

    EXPECT_EQ(ReadLog(), "start proxied\nend proxied\n");
    EXPECT_EQ(Driver->CellText(0, 1), "完成");
    EXPECT_TRUE(ReadFile(Folder->Path() / Name) == Helper);
    const std::vector<TTestRequest> ViaProxy = Proxy.Requests();
    ASSERT_FALSE(ViaProxy.empty());
    for (const TTestRequest& R : ViaProxy)
        EXPECT_EQ(R.Target, Address) << R.Method;
    EXPECT_EQ(ViaProxy.size(), Origin.RequestsFor("/dl/" + Name).size());
}

// https rows from nginx with certificates of a test CA that this process trusts: a good one
// installs, one whose certificate names another host fails and runs nothing.
TEST_F(InstallWindowTest, HttpsRowsRunWhenTheCertificateHoldsAndFailWhenNot) {
    int NginxPort = 0, Good = 0, WrongName = 0;
    const std::string Nginx = NginxFolder(NginxPort);
    std::ifstream TlsPorts(fs::u8path(Nginx + "/tls-ports"));
    if (Nginx.empty() || !(TlsPorts >> Good >> WrongName))
        GTEST_SKIP() << "no nginx with TLS (not installed, or started without its fixture)";
    if (!TlsAvailable()) GTEST_SKIP() << "this build or system offers no TLS";
    ASSERT_TRUE(TlsTrustExtraCertificates(Nginx + "/tls/ca.pem"));
    const std::string Name = "secure" SETUP_EXE_SUFFIX;
    const fs::path Served = fs::u8path(Nginx + "/www/gui/" + Name);
    fs::create_directories(Served.parent_path());
    fs::copy_file(HelperProgram(), Served, fs::copy_options::overwrite_existing);

    MakeFolder("install-https");
    WriteHelperScript(Folder->Path() / Name, Script("secure", 0));
    const auto Address = [&](int Port) {
        return "://127.0.0.1:" + std::to_string(Port) + "/gui/" + Name;
    };
    WriteSetupIni("加密=HTTPS" + Address(Good) + "\n错名=https" + Address(WrongName) + "\n");
    // The log names the protocol that the probe's connection agreed on.
    TSetupLog SetupLog;
    ASSERT_TRUE(SetupLog.Open(U8(Folder->Path() / "setup.log")));
    Open("install-https", &SetupLog);
    ASSERT_TRUE(PressInstallAndRun());
    SetupLog.Close();
    fs::remove(Served);
    const std::string Logged = ReadFile(Folder->Path() / "setup.log");
    const bool Tls12Or13 = Logged.find("row 1: probe: status 200, final address HTTPS" +
                                       Address(Good)) != std::string::npos &&
                           (Logged.find(", TLS 1.3\n") != std::string::npos ||
                            Logged.find(", TLS 1.2\n") != std::string::npos);
    EXPECT_TRUE(Tls12Or13) << Logged;
    EXPECT_EQ(ReadLog(), "start secure\nend secure\n");
    EXPECT_EQ(Driver->CellText(0, 1), "完成");
    EXPECT_EQ(Driver->CellText(1, 1), "失败");
    EXPECT_FALSE(Form->Row(1).FailureText.empty());
    EXPECT_EQ(Driver->StatusText(), "错名：证书不受信任");
    EXPECT_TRUE(ReadFile(Folder->Path() / Name) == ReadFile(HelperProgram()));
}

// The names in Folder, sorted.
std::set<std::string> FolderNames(const fs::path& Folder) {
    std::set<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder))
        Names.insert(U8(Entry.path().filename()));
    return Names;
}

// Three https rows from nginx, trusted through the system's store alone, as the program
// trusts servers: one without a pin, one pinned with the file's digest (in capitals), one
// pinned with a digest one digit off. The first two run; the third is fetched, found wrong
// and dropped, and never started. The second press retries it with an older installer
// lying under its final name: that file is not run either, and stays as it was.
TEST_F(InstallWindowTest, PinnedHttpsRowsRunOnlyWhenTheirDigestMatches) {
    int NginxPort = 0, Good = 0;
    const std::string Nginx = NginxFolder(NginxPort);
    std::ifstream TlsPorts(fs::u8path(Nginx + "/tls-ports"));
    if (Nginx.empty() || !(TlsPorts >> Good))
        GTEST_SKIP() << "no nginx with TLS (not installed, or started without its fixture)";
    if (!TlsAvailable()) GTEST_SKIP() << "this build or system offers no TLS";
    ASSERT_TRUE(TlsTrustExtraCertificates("")); // an earlier test may have added the CA
    const std::string Helper = ReadFile(HelperProgram());
    const std::string Digest = Sha256OfFile(U8(HelperProgram()));
    ASSERT_TRUE(IsSha256Hex(Digest));
    std::string Upper = Digest, Wrong = Digest;
    std::transform(Upper.begin(), Upper.end(), Upper.begin(),
                   [](char C) { return static_cast<char>(std::toupper(C)); });
    Wrong[40] = Wrong[40] == '0' ? '1' : '0';
    const std::string Plain = "plain" SETUP_EXE_SUFFIX, Pinned = "pinned" SETUP_EXE_SUFFIX,
                      Mispinned = "mispinned" SETUP_EXE_SUFFIX;
    const fs::path Served = fs::u8path(Nginx + "/www/pins");
    fs::create_directories(Served);
    for (const std::string& Name : {Plain, Pinned, Mispinned})
        fs::copy_file(HelperProgram(), Served / Name, fs::copy_options::overwrite_existing);

    MakeFolder("install-pins");
    WriteHelperScript(Folder->Path() / Plain, Script("plain", 0));
    WriteHelperScript(Folder->Path() / Pinned, Script("pinned", 0));
    WriteHelperScript(Folder->Path() / Mispinned, Script("mispinned", 0));
    const std::string Port = std::to_string(Good);
    WriteSetupIni("加密=https://127.0.0.1:" + Port + "/pins/" + Plain +
                  "\n校验=https://localhost:" + Port + "/pins/" + Pinned + "#sha256=" + Upper +
                  "\n错配=https://127.0.0.1:" + Port + "/pins/" + Mispinned + "#sha256=" + Wrong +
                  "\n");
    Open("install-pins");
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(ReadLog(), "start plain\nend plain\nstart pinned\nend pinned\n");
    EXPECT_EQ(Driver->CellText(0, 1), "完成") << Form->Row(0).FailureText;
    EXPECT_EQ(Driver->CellText(1, 1), "完成") << Form->Row(1).FailureText;
    EXPECT_EQ(Driver->CellText(2, 1), "失败");
    EXPECT_NE(Form->Row(2).FailureText.find(Wrong), std::string::npos) << Form->Row(2).FailureText;
    EXPECT_NE(Form->Row(2).FailureText.find(Digest), std::string::npos) << Form->Row(2).FailureText;
    EXPECT_EQ(Driver->StatusText(), "错配：文件校验失败");
    EXPECT_TRUE(Driver->InstallEnabled());
    EXPECT_TRUE(ReadFile(Folder->Path() / Plain) == Helper);
    EXPECT_TRUE(ReadFile(Folder->Path() / Pinned) == Helper);
    // Neither the wrong file under its final name nor its temporary or state file.
    const std::set<std::string> Kept = {"Setup.ini",          "log.txt", Plain,
                                        Plain + ".script",    Pinned,    Pinned + ".script",
                                        Mispinned + ".script"};
    EXPECT_EQ(FolderNames(Folder->Path()), Kept);

    // An older installer of that name appears in the folder; the retry fails again and must
    // not take it for the download.
    const std::string Stale = Helper + "an older copy";
    Folder->Write(Mispinned, Stale);
    fs::permissions(Folder->Path() / Mispinned, fs::perms::owner_all, fs::perm_options::add);
    fs::remove(fs::u8path(Log));
    ASSERT_TRUE(PressInstallAndRun());
    for (const std::string& Name : {Plain, Pinned, Mispinned})
        fs::remove(Served / Name);
    EXPECT_EQ(ReadLog(), "");
    EXPECT_EQ(Driver->CellText(2, 1), "失败");
    EXPECT_EQ(Driver->StatusText(), "错配：文件校验失败");
    EXPECT_TRUE(ReadFile(Folder->Path() / Mispinned) == Stale);
    std::set<std::string> KeptWithStale = Kept;
    KeptWithStale.erase("log.txt");
    KeptWithStale.insert(Mispinned);
    EXPECT_EQ(FolderNames(Folder->Path()), KeptWithStale);
}

// The ranges of the GET requests for Target from the Skip-th request on, sorted.
std::vector<std::string> RangesAsked(const TTestHttpServer& Server, const std::string& Target,
                                     std::size_t Skip) {
    std::vector<std::string> Ranges;
    const std::vector<TTestRequest> Requests = Server.RequestsFor(Target);
    for (std::size_t I = Skip; I < Requests.size(); ++I)
        if (Requests[I].Method == "GET") Ranges.push_back(Requests[I].Header("Range"));
    std::sort(Ranges.begin(), Ranges.end());
    return Ranges;
}

// Serves Content at Target so that every range breaks off after 4000 bytes, and a range asked
// for again is refused; until Mend, which serves the file whole.
class TBreakingServer {
public:
    TBreakingServer(std::string Target, std::string Content)
        : FTarget(std::move(Target)), FContent(std::move(Content)) {
        auto Seen = std::make_shared<std::set<std::string>>();
        auto SeenLock = std::make_shared<TCriticalSection>();
        const std::string Whole = FContent;
        Server.Handle(FTarget, [=](const TTestRequest& R, TTestConnection& C) {
            TTestFile File{Whole};
            File.BlockSize = 1000;
            if (R.Method == "GET") {
                TLock Guard(*SeenLock);
                // A cut range is asked again for its rest: the same end.
                const std::string Range = R.Header("Range");
                if (!Seen->insert(Range.substr(Range.find('-') + 1)).second) {
                    C.Send(TestStatusLine(404) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
                    return;
                }
                File.CloseAfter = 4000;
            }
            ServeFileRequest(File, R, C);
        });
    }
    // Serves the file whole from now on; returns how many requests came before.
    std::size_t Mend() {
        Server.ServeFile(FTarget, {FContent});
        return Server.RequestsFor(FTarget).size();
    }
    std::string Url() { return Server.Url(FTarget); }

    TTestHttpServer Server;

private:
    std::string FTarget, FContent;
};

// The ranges that a saved state still misses, sorted, and that it holds some bytes.
std::vector<std::string> SortedMissing(const std::string& StateFile) {
    const std::vector<TSavedPart> State = ReadSavedState(StateFile);
    EXPECT_FALSE(State.empty());
    std::int64_t Had = 0;
    for (const TSavedPart& S : State)
        Had += S.Rcvd;
    EXPECT_GT(Had, 0);
    std::vector<std::string> Missing = MissingRanges(State);
    std::sort(Missing.begin(), Missing.end());
    return Missing;
}

TEST_F(InstallWindowTest, ABrokenDownloadFailsItsRowAndTheNextRunResumesIt) {
    const std::string Helper = ReadFile(HelperProgram());
    const std::string Target = "/broken/part" SETUP_EXE_SUFFIX;
    TBreakingServer Breaking(Target, Helper);

    MakeFolder("install-broken");
    const std::string Part = "part" SETUP_EXE_SUFFIX;
    WriteHelperScript(Folder->Path() / Part, Script("part", 0));
    WriteSetupIni("断点=" + Breaking.Url() + "\n之后=" + Installer("after", 0) + "\n");
    const std::string Saved = U8(Folder->Path() / Part);
    Open("install-broken");
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(ReadLog(), "start after\nend after\n");
    EXPECT_EQ(Driver->CellText(0, 1), "失败");
    EXPECT_EQ(Driver->CellText(1, 1), "完成");
    // The server refused the rest of the file, with a 404.
    EXPECT_EQ(Driver->StatusText(), "断点：服务器上没有这个文件");
    EXPECT_TRUE(Window->Exists());
    EXPECT_FALSE(fs::exists(fs::u8path(Saved)));
    ASSERT_TRUE(fs::exists(fs::u8path(Saved + ".~qmvt")));
    const std::vector<std::string> Missing = SortedMissing(Saved + ".~qmvt2");

    // The user closes the window; the next run finds the server serving again and asks only
    // for what is missing.
    const std::size_t Earlier = Breaking.Mend();
    fs::remove(fs::u8path(Log));
    Open("install-broken-resumed");
    // Before the press, the row shows the share that the saved state holds.
    std::int64_t Had = 0;
    for (const TSavedPart& S : ReadSavedState(Saved + ".~qmvt2"))
        Had += S.Rcvd;
    const std::int64_t Size = static_cast<std::int64_t>(Helper.size());
    EXPECT_EQ(Driver->CellText(0, 1),
              PercentText(PercentTenths(DownloadPercent(Had, Size)), DecimalSeparator()));
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(RangesAsked(Breaking.Server, Target, Earlier), Missing);
    EXPECT_TRUE(ReadFile(fs::u8path(Saved)) == Helper);
    EXPECT_FALSE(fs::exists(fs::u8path(Saved + ".~qmvt")));
    EXPECT_FALSE(fs::exists(fs::u8path(Saved + ".~qmvt2")));
    EXPECT_EQ(Driver->CellText(0, 1), "完成");
    EXPECT_EQ(ReadLog(), "start part\nend part\nstart after\nend after\n");
    EXPECT_FALSE(Window->Exists());
}

// Every way a row can fail, in one window: a download cut off half-way, a local installer
// that is missing, an address the server does not know. The window stays; the second press
// takes only the ticked rows that failed, resumes the download, and closes the window.
TEST_F(InstallWindowTest, FailedRowsStayMarkedAndASecondPressRetriesOnlyThem) {
    const std::string Helper = ReadFile(HelperProgram());
    const std::string Target = "/broken/retry" SETUP_EXE_SUFFIX;
    TBreakingServer Breaking(Target, Helper);

    MakeFolder("install-retry");
    const std::string Part = "retry" SETUP_EXE_SUFFIX;
    WriteHelperScript(Folder->Path() / Part, Script("retry", 0));
    const std::string Missing = "missing" SETUP_EXE_SUFFIX;
    WriteSetupIni("断点=" + Breaking.Url() + "\n缺少=" + Missing + "\n之后=" +
                  Installer("after", 0) + "\n不存在=" + Breaking.Server.Url("/none.exe") + "\n");
    const std::string Saved = U8(Folder->Path() / Part);
    Open("install-retry");
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(ReadLog(), "start after\nend after\n");
    const std::vector<std::string> Failed = {"失败", "失败", "完成", "失败"};
    for (int Row = 0; Row < 4; ++Row)
        EXPECT_EQ(Driver->CellText(Row, 1), Failed[static_cast<std::size_t>(Row)]) << Row;
    EXPECT_EQ(Driver->StatusText(), "断点：服务器上没有这个文件（共 3 个组件安装失败）");
    EXPECT_TRUE(Driver->InstallEnabled());
    EXPECT_TRUE(Window->Exists());
    EXPECT_TRUE(Driver->Visible());
    RunLoopFor(200); // let it paint
    SaveScreenshot("install-retry-failed");
    // A failed row's tip says why.
    if (Driver->ListShowsTips()) {
        EXPECT_EQ(Driver->HoverTip(1),
                  "失败原因：找不到安装程序\nnot found: " + U8(Folder->Path() / Missing));
    } else {
        std::printf("no tip to check: this system's list view shows none\n");
    }
    const std::vector<std::string> Left = SortedMissing(Saved + ".~qmvt2");

    // The server serves again, the missing installer appears, the unknown address is
    // unticked: the second press.
    const std::size_t Earlier = Breaking.Mend();
    Installer("missing", 0);
    Driver->ClickRowCheckBox(3);
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(RangesAsked(Breaking.Server, Target, Earlier), Left);
    EXPECT_TRUE(ReadFile(fs::u8path(Saved)) == Helper);
    EXPECT_EQ(ReadLog(),
              "start after\nend after\nstart retry\nend retry\nstart missing\nend missing\n");
    const std::vector<std::string> After = {"完成", "完成", "完成", "失败"};
    for (int Row = 0; Row < 4; ++Row)
        EXPECT_EQ(Driver->CellText(Row, 1), After[static_cast<std::size_t>(Row)])
            << Row << ": " << Form->Row(Row).FailureText;
    EXPECT_FALSE(Window->Exists());
}

// A port where nothing listens: a server once bound there is gone.
int DeadPort() {
    TTestHttpServer Gone;
    return Gone.Port();
}

// Each cause a visitor meets, in Chinese where the visitor looks: a dead server, a file the
// server does not have, a download that is not the pinned file, an installer that is there
// and does not start. The status bar names the first failed row and its cause; each press
// after unticking that row names the next one. The tip keeps the English detail below.
TEST_F(InstallWindowTest, EachCauseIsNamedInChineseInTheStatusBar) {
    const std::string Helper = ReadFile(HelperProgram());
    TTestHttpServer Server;
    Server.ServeFile("/pinned" SETUP_EXE_SUFFIX, {Helper});
    const std::string Wrong(64, '0');
    MakeFolder("install-causes");
    Folder->Write("broken" SETUP_EXE_SUFFIX, "this is no program\n");
    WriteSetupIni("远程组件=http://127.0.0.1:" + std::to_string(DeadPort()) + "/setup.exe" +
                  "\n没有的=" + Server.Url("/none" SETUP_EXE_SUFFIX) +
                  "\n错配=" + Server.Url("/pinned" SETUP_EXE_SUFFIX) + "#sha256=" + Wrong +
                  "\n坏的=broken" SETUP_EXE_SUFFIX "\n");
    Open("install-causes");
    const std::vector<std::string> Expected = {
        "远程组件：无法连接服务器（共 4 个组件安装失败）",
        "没有的：服务器上没有这个文件（共 3 个组件安装失败）",
        "错配：文件校验失败（共 2 个组件安装失败）",
        "坏的：安装程序无法启动",
    };
    for (int Row = 0; Row < 4; ++Row) {
        SCOPED_TRACE(Row);
        ASSERT_TRUE(PressInstallAndRun());
        for (int Other = Row; Other < 4; ++Other)
            EXPECT_EQ(Driver->CellText(Other, 1), "失败");
        EXPECT_EQ(Driver->StatusText(), Expected[static_cast<std::size_t>(Row)])
            << Form->Row(Row).FailureText;
        if (Row == 0) {
            RunLoopFor(200); // let it paint
            SaveScreenshot("install-causes");
            if (Driver->ListShowsTips()) {
                EXPECT_EQ(
                    Driver->HoverTip(0).rfind("失败原因：无法连接服务器\ncannot connect to ", 0),
                    0u);
            }
        }
        Driver->ClickRowCheckBox(Row);
    }
    EXPECT_EQ(ReadLog(), "");
}

// Closing during a download asks first: no goes on with it, yes ends the program with the
// state saved. Meanwhile the status bar shows the download's progress.
TEST_F(InstallWindowTest, ClosingDuringADownloadAsksAndYesKeepsTheResumeState) {
    TTestHttpServer Server;
    TTestFile Slow{std::string(400000, 's')};
    Slow.BlockSize = 4096;
    Slow.BlockDelayMs = 300;
    // Each answer stops after three blocks and stays open: the download cannot end before
    // both questions have been answered, however slowly a loaded machine shows them.
    Slow.StallAfter = 3 * 4096;
    Server.ServeFile("/slow.exe", Slow);
    MakeFolder("install-close");
    WriteSetupIni("慢速=" + Server.Url("/slow.exe") + "\n");
    Open("install-close");

    std::vector<bool> Answers = {false, true}; // no, then yes
    std::vector<std::string> Questions;
    bool CloseAsked = false;
    TTimer Answerer;
    Answerer.SetInterval(50);
    Answerer.SetOnTimer([&](TTimer*) {
        TSeenMessageBox Seen;
        if (Answers.empty() || !DismissMessageBox(Seen, "install-close-question", Answers.front()))
            return;
        Questions.push_back(Seen.Text);
        Answers.erase(Answers.begin());
        CloseAsked = false;
    });
    OnTick = [&] {
        const std::string Status = Driver->StatusText();
        if (CloseAsked || Answers.empty() || Status.rfind("正在下载 慢速  ", 0) != 0) return;
        CloseAsked = true;
        Application().Post([this] { Window->Close(); });
    };
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(Questions,
              (std::vector<std::string>{"下载尚未完成，下次运行时将继续。确定退出吗？",
                                        "下载尚未完成，下次运行时将继续。确定退出吗？"}));
    EXPECT_FALSE(Window->Exists());
    EXPECT_EQ(ExitCode, 1602);
    const std::string Saved = U8(Folder->Path() / "slow.exe");
    EXPECT_TRUE(fs::exists(fs::u8path(Saved + ".~qmvt2")));
    EXPECT_FALSE(fs::exists(fs::u8path(Saved)));
    bool SawProgress = false;
    for (const std::string& S : Statuses)
        SawProgress = SawProgress || (S.rfind("正在下载 慢速  ", 0) == 0 &&
                                      S.find(" / 390.6 KB  ") != std::string::npos);
    EXPECT_TRUE(SawProgress);
}

// A copy of the helper that logs "ran Name" and exits with Code.
std::string ExitingScript(const std::string& Log, const std::string& Name,
                          const std::string& Code) {
    return HelperLogLine(Log, "ran " + Name) + "exit " + Code + "\n";
}

// Real installers' exit codes decide their rows. Windows passes all 32 bits of a code on;
// Linux only the low 8, so the codes of the Windows Installer are tried under Windows only.
TEST_F(InstallWindowTest, AnInstallersExitCodeDecidesItsRow) {
    struct TCase {
        std::string Code, Cell, Hint;
    };
    std::vector<TCase> Cases = {
        {"0", "完成", ""},
        {"3", "失败", "失败原因：安装程序返回错误代码 3"},
    };
    if (std::string(SETUP_EXE_SUFFIX) == ".exe") {
        Cases.push_back({"1638", "完成", ""});
        Cases.push_back({"3010", "完成", "需要重新启动计算机才能完成安装"});
        Cases.push_back({"1602", "失败", "失败原因：安装已取消"});
        Cases.push_back({"1603", "失败", "失败原因：安装程序返回错误代码 1603"});
        Cases.push_back(
            {"0x80070005", "失败", "失败原因：安装程序返回错误代码 2147942405 (0x80070005)"});
    }
    MakeFolder("install-exit-codes");
    std::string Rows;
    for (std::size_t I = 0; I < Cases.size(); ++I) {
        const std::string Name = "code" + std::to_string(I);
        const std::string File = Name + SETUP_EXE_SUFFIX;
        HelperInstaller(Folder->Path() / File, ExitingScript(Log, Name, Cases[I].Code));
        Rows += "退出码" + Cases[I].Code + "=" + File + "\n";
    }
    WriteSetupIni(Rows);
    Open("install-exit-codes");
    // A row asked for a restart (under Windows): the box comes at the end of the walk.
    std::vector<TSeenMessageBox> Boxes;
    TTimer Watcher;
    Watcher.SetInterval(50);
    Watcher.SetOnTimer([&](TTimer*) {
        TSeenMessageBox Seen;
        if (DismissMessageBox(Seen, "install-exit-codes-box")) Boxes.push_back(Seen);
    });
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(Boxes.size(), std::string(SETUP_EXE_SUFFIX) == ".exe" ? 1u : 0u);
    std::string Ran;
    for (std::size_t I = 0; I < Cases.size(); ++I)
        Ran += "ran code" + std::to_string(I) + "\n";
    EXPECT_EQ(ReadLog(), Ran);
    int Failed = 0;
    for (std::size_t I = 0; I < Cases.size(); ++I) {
        const int Row = static_cast<int>(I);
        EXPECT_EQ(Driver->CellText(Row, 1), Cases[I].Cell) << Cases[I].Code;
        EXPECT_EQ(Form->SoftTreeGetHint(Row), Cases[I].Hint) << Cases[I].Code;
        Failed += Cases[I].Cell == "失败";
    }
    EXPECT_EQ(
        Driver->StatusText(),
        "退出码3：安装程序返回错误代码 3" +
            (Failed > 1 ? "（共 " + std::to_string(Failed) + " 个组件安装失败）" : std::string()));
    EXPECT_TRUE(Window->Exists());
    RunLoopFor(200);
    SaveScreenshot("install-exit-codes");
    if (Driver->ListShowsTips()) {
        EXPECT_EQ(Driver->HoverTip(1), "失败原因：安装程序返回错误代码 3");
    }
}

// A row asking for a restart: the program says so in a box at the end of the walk, also when
// another row failed, and again before the window closes after the retry that mends it; it
// restarts nothing itself.
TEST_F(InstallWindowTest, ARestartNeededIsAnnouncedWhenEveryRowIsDone) {
    if (std::string(SETUP_EXE_SUFFIX) != ".exe")
        GTEST_SKIP() << "exit code 3010 does not pass through a Linux process's 8-bit status";
    MakeFolder("install-restart");
    const std::string Restart = "restart" SETUP_EXE_SUFFIX, Fails = "fails" SETUP_EXE_SUFFIX;
    HelperInstaller(Folder->Path() / Restart, ExitingScript(Log, "restart", "3010"));
    HelperInstaller(Folder->Path() / Fails, ExitingScript(Log, "fails", "1603"));
    WriteSetupIni("重启=" + Restart + "\n出错=" + Fails + "\n");
    Open("install-restart");
    std::vector<TSeenMessageBox> Boxes;
    TTimer Watcher;
    Watcher.SetInterval(50);
    Watcher.SetOnTimer([&](TTimer*) {
        TSeenMessageBox Seen;
        if (DismissMessageBox(Seen, "install-restart-box")) Boxes.push_back(Seen);
    });
    ASSERT_TRUE(PressInstallAndRun());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "部分组件需要重新启动计算机才能完成安装。");
    EXPECT_EQ(Driver->CellText(0, 1), "完成");
    EXPECT_EQ(Driver->CellText(1, 1), "失败");
    EXPECT_EQ(Driver->StatusText(), "出错：安装程序返回错误代码 1603");

    WriteHelperScript(Folder->Path() / Fails, ExitingScript(Log, "fails", "0"));
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_EQ(ReadLog(), "ran restart\nran fails\nran fails\n");
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Text, "部分组件需要重新启动计算机才能完成安装。");
    EXPECT_EQ(Boxes[1].Caption, "提示");
    EXPECT_FALSE(Window->Exists());
}

// The remote row below a local one downloads while the local installer runs; the local
// installer ends only once that download is over, so the walk finds the file there and
// never shows the download in the status bar.
TEST_F(InstallWindowTest, ARemoteRowDownloadsWhileTheInstallerAboveItRuns) {
    const std::string Helper = ReadFile(HelperProgram());
    TTestHttpServer Server;
    TTestFile File{Helper};
    File.BlockSize = 16384;
    File.BlockDelayMs = 20;
    Server.ServeFile("/ahead" SETUP_EXE_SUFFIX, File);
    MakeFolder("install-ahead");
    const std::string Go = U8(Folder->Path() / "go");
    const std::string Remote = "ahead" SETUP_EXE_SUFFIX;
    WriteHelperScript(Folder->Path() / Remote, Script("remote", 0));
    WriteSetupIni("本地=" + AwaitingInstaller("local", Go) +
                  "\n远程=" + Server.Url("/ahead" SETUP_EXE_SUFFIX) + "\n");
    Open("install-ahead");
    bool SeenFetched = false;
    OnTick = [&] {
        if (SeenFetched || Form->Row(1).Download != rdDone) return;
        SeenFetched = true;
        EXPECT_EQ(ReadLog(), "start local\n"); // still running
        EXPECT_EQ(Driver->CellText(1, 1), "100 %");
        Folder->Write("go", "");
    };
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_TRUE(SeenFetched);
    EXPECT_EQ(ReadLog(), "start local\nend local\nstart remote\nend remote\n");
    EXPECT_EQ(Statuses,
              (std::vector<std::string>{OSName(), Installing("本地"), Installing("远程")}));
    EXPECT_FALSE(Window->Exists());
}

// Closing the window while an installer runs asks first; yes keeps the window, saying why,
// until that installer has ended, and then it closes with nothing more started: the program
// ends with 1602, and the log tells of the close.
TEST_F(InstallWindowTest, ClosingDuringAnInstallerWaitsForItAndStartsNothingMore) {
    MakeFolder("install-close-installer");
    const std::string Go = U8(Folder->Path() / "go");
    WriteSetupIni("一=" + AwaitingInstaller("一", Go) + "\n二=" + Installer("二", 0) + "\n");
    TSetupLog SetupLog;
    ASSERT_TRUE(SetupLog.Open(U8(Folder->Path() / "setup.log")));
    Open("install-close-installer", &SetupLog);
    std::vector<std::string> Questions;
    TTimer Answerer;
    Answerer.SetInterval(50);
    Answerer.SetOnTimer([&](TTimer*) {
        TSeenMessageBox Seen;
        if (DismissMessageBox(Seen, "install-close-installer-question", true))
            Questions.push_back(Seen.Text);
    });
    bool CloseAsked = false, SeenWaiting = false;
    int TicksSince = 0;
    OnTick = [&] {
        if (!CloseAsked && ReadLog() == "start 一\n") {
            CloseAsked = true;
            Application().Post([this] { Window->Close(); });
        }
        if (CloseAsked && !SeenWaiting &&
            Driver->StatusText() == "正在等待当前组件安装完成，然后退出") {
            SeenWaiting = true;
            EXPECT_TRUE(Window->Exists());
            EXPECT_TRUE(Driver->Visible());
        }
        // Once the window has painted itself without the box, the installer may end.
        if (SeenWaiting && ++TicksSince == 30) {
            SaveScreenshot("install-close-installer-waiting");
            Folder->Write("go", "");
        }
    };
    ASSERT_TRUE(PressInstallAndRun());
    SetupLog.Close();
    EXPECT_EQ(Questions, std::vector<std::string>{"当前组件安装完成后退出？"});
    EXPECT_TRUE(SeenWaiting);
    EXPECT_FALSE(Window->Exists());
    RunLoopFor(300);
    EXPECT_EQ(ReadLog(), "start 一\nend 一\n");
    EXPECT_EQ(ExitCode, 1602);
    const std::string Logged = ReadFile(Folder->Path() / "setup.log");
    EXPECT_NE(Logged.find("row 1: closed by the user: the walk ends when this installer has ended"),
              std::string::npos)
        << Logged;
    EXPECT_NE(Logged.find("walk stopped: the window was closed"), std::string::npos) << Logged;
}

// The question about a download that ends while it is open goes away by itself; the close,
// weighed again, ends the program, and the downloaded installer is never started.
TEST_F(InstallWindowTest, AClosingQuestionThatNoLongerAppliesGoesAway) {
    TTestHttpServer Server;
    TTestFile Slow{ReadFile(HelperProgram()).substr(0, 100000)}; // one range, about 3 s
    Slow.BlockSize = 4096;
    Slow.BlockDelayMs = 120;
    Server.ServeFile("/stale" SETUP_EXE_SUFFIX, Slow);
    MakeFolder("install-stale-question");
    WriteHelperScript(Folder->Path() / ("stale" SETUP_EXE_SUFFIX), Script("stale", 0));
    WriteSetupIni("过时=" + Server.Url("/stale" SETUP_EXE_SUFFIX) + "\n");
    Open("install-stale-question");
    bool CloseAsked = false, Forced = false;
    OnTick = [&] {
        if (CloseAsked || !Form->Downloading()) return; // past the probe, into the download
        CloseAsked = true;
        Application().Post([this] { Window->Close(); });
    };
    // Nobody answers; only a box still open long after the download says the test failed.
    TTimer Guard;
    Guard.SetInterval(20000);
    Guard.SetOnTimer([&](TTimer* Self) {
        TSeenMessageBox Seen;
        if (DismissMessageBox(Seen, "install-stale-question-left", false)) Forced = true;
        Self->SetEnabled(false);
    });
    ASSERT_TRUE(PressInstallAndRun());
    EXPECT_TRUE(CloseAsked);
    EXPECT_FALSE(Forced) << "the question stayed after its download had ended";
    EXPECT_FALSE(Window->Exists());
    EXPECT_TRUE(fs::exists(Folder->Path() / ("stale" SETUP_EXE_SUFFIX))); // fetched whole
    RunLoopFor(300);
    EXPECT_EQ(ReadLog(), ""); // but never run
    EXPECT_EQ(ExitCode, 1602);
}

// /passive: the window shows and walks every row at once, with no box and no key pressed;
// a row's switches reach its installer; the window closes when the walk ends, though a row
// failed, and the exit code says so.
TEST_F(InstallWindowTest, PassiveWalksEveryRowWithoutABoxAndCloses) {
    MakeFolder("install-passive");
    const std::string Go = U8(Folder->Path() / "go");
    std::ostringstream Script;
    Script << "args " << std::quoted(Log) << "\nawait " << std::quoted(Go) << '\n';
    const std::string Switched = "switched" SETUP_EXE_SUFFIX, Fails = "fails" SETUP_EXE_SUFFIX;
    HelperInstaller(Folder->Path() / Switched, Script.str());
    HelperInstaller(Folder->Path() / Fails, ExitingScript(Log, "fails", "3"));
    WriteSetupIni("开关=\"" + Switched + "\" /S /v\"/qn REBOOT=R\"\n出错=" + Fails + "\n");
    Form = std::make_unique<TMainForm>(OSName(), DecimalSeparator());
    Form->SetUnattended(true);
    Window = CreateMainWindow(*Form);
    Driver = std::make_unique<TWindowDriver>(*Window);
    std::vector<TSeenMessageBox> Boxes;
    bool SeenRunning = false;
    int TicksSince = 0;
    TTimer Watcher;
    Watcher.SetInterval(20);
    Watcher.SetOnTimer([&](TTimer*) {
        TSeenMessageBox Seen;
        if (DismissMessageBox(Seen, "install-passive-box")) Boxes.push_back(Seen);
        // The first installer has started by itself, in the window the user sees; once the
        // window has painted, it may end.
        if (!SeenRunning && ReadLog() != "" && Driver->Visible()) {
            SeenRunning = true;
            EXPECT_FALSE(Driver->InstallEnabled());
            EXPECT_EQ(Driver->StatusText(), Installing("开关"));
        }
        if (SeenRunning && ++TicksSince == 25) {
            SaveScreenshot("install-passive");
            Folder->Write("go", "");
        }
    });
    TTimer Guard;
    Guard.SetInterval(30000);
    Guard.SetOnTimer([&](TTimer*) { Window->Close(); });
    EXPECT_EQ(RunMainWindow(*Form, *Window), 1603);
    EXPECT_TRUE(SeenRunning);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(ReadLog(), "[/S][/v/qn REBOOT=R]\nran fails\n");
    EXPECT_EQ(Form->SoftTreeGetText(0, 1), "完成");
    EXPECT_EQ(Form->SoftTreeGetText(1, 1), "失败");
    EXPECT_FALSE(Window->Exists());
}

// The lines of the log that contain Text.
std::vector<std::string> LinesWith(const std::string& Log, const std::string& Text) {
    std::vector<std::string> Lines;
    std::istringstream In(Log);
    for (std::string Line; std::getline(In, Line);)
        if (Line.find(Text) != std::string::npos) Lines.push_back(Line);
    return Lines;
}

// A log asked for: a local row, a remote row and a failed row, each with what was done and
// why the failure happened; the header names the program, the system and the Setup.ini.
TEST_F(InstallWindowTest, TheLogTellsWhatWasDoneWithEachRow) {
    const std::string Helper = ReadFile(HelperProgram());
    TTestHttpServer Server;
    Server.ServeFile("/logged" SETUP_EXE_SUFFIX, {Helper});
    Server.ServeFile("/pinned" SETUP_EXE_SUFFIX, {Helper});
    MakeFolder("install-log");
    const std::string Remote = "logged" SETUP_EXE_SUFFIX;
    WriteHelperScript(Folder->Path() / Remote, Script("remote", 0));
    WriteHelperScript(Folder->Path() / ("pinned" SETUP_EXE_SUFFIX), Script("pinned", 0));
    const std::string Address = Server.Url("/logged" SETUP_EXE_SUFFIX);
    const std::string Pinned = Server.Url("/pinned" SETUP_EXE_SUFFIX);
    const std::string Pin = Sha256OfFile(U8(HelperProgram()));
    const std::string Dead = "127.0.0.1:" + std::to_string(DeadPort());
    WriteSetupIni("本地=" + Installer("local", 0) + "\n远程=" + Address +
                  "\n坏的=" + Server.Url("/none" SETUP_EXE_SUFFIX) + "\n校验=" + Pinned +
                  "#sha256=" + Pin + "\n停机=http://" + Dead + "/setup.exe\n");
    const std::string LogFile = U8(Folder->Path() / "日志" / "setup.log");
    fs::create_directories(Folder->Path() / "日志");
    TSetupLog SetupLog;
    ASSERT_TRUE(SetupLog.Open(LogFile));
    WriteLogHeader(SetupLog, OSName());
    Open("install-log", &SetupLog);
    ASSERT_TRUE(PressInstallAndRun());
    SetupLog.Close();
    const std::string Text = ReadFile(fs::u8path(LogFile));
    std::printf("%s", Text.c_str());
    EXPECT_EQ(LinesWith(Text, "Setup 1.").size(), 1u);
    EXPECT_EQ(LinesWith(Text, "system: " + OSName() + " (").size(), 1u);
    const std::string Ini = U8(Folder->Path() / "Setup.ini");
    EXPECT_EQ(
        LinesWith(Text, "Setup.ini: " + Ini + " (UTF-8), section [" + OSName() + "]: 5 row(s)")
            .size(),
        1u);
    EXPECT_EQ(LinesWith(Text, "row 1 \"本地\" = local" SETUP_EXE_SUFFIX).size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 2 \"远程\" = " + Address).size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 2: download starts").size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 2: probe: status 200, final address " + Address + ", size " +
                                  std::to_string(Helper.size()) + " bytes, name \"" + Remote + "\"")
                  .size(),
              1u);
    const std::vector<std::string> Complete = LinesWith(
        Text, "row 2: download complete: " + U8(Folder->Path() / Remote) + ", fresh start; " +
                  std::to_string(Helper.size()) + " bytes fetched in ");
    ASSERT_EQ(Complete.size(), 1u);
    EXPECT_NE(Complete[0].find("; ranges served, "), std::string::npos);
    EXPECT_NE(Complete[0].find("; no pin"), std::string::npos);
    EXPECT_EQ(LinesWith(Text, "\", plain http").size(), 2u);
    EXPECT_EQ(LinesWith(Text, "row 2: installer: \"" + U8(Folder->Path() / Remote) + "\"").size(),
              1u);
    EXPECT_EQ(LinesWith(Text, "row 1: exit code 0 after ").size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 2: exit code 0 after ").size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 3: probe: status 404").size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 3: failed: the server answered 404").size(), 1u);
    // The pin is no part of the address the file came from; a refused connection has no
    // status to tell.
    EXPECT_EQ(
        LinesWith(Text, "row 4: probe: status 200, final address " + Pinned + ", size ").size(),
        1u);
    EXPECT_EQ(LinesWith(Text, "row 5: probe: cannot connect to " + Dead + ": ").size(), 1u);
    EXPECT_EQ(LinesWith(Text, "row 5: failed: cannot connect to " + Dead + ": ").size(), 1u);
    EXPECT_TRUE(LinesWith(Text, "probe: status 404, cannot").empty());
    EXPECT_EQ(LinesWith(Text, "walk over: 2 row(s) failed").size(), 1u);
    // Each line begins with the seconds since the log began.
    for (const std::string& Line : LinesWith(Text, ""))
        EXPECT_EQ(Line.rfind("[", 0), 0u) << Line;
}

} // namespace
