// The install walk with a stand-in runner, and remote rows against the test server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LoopHelpers.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "app/FakeView.h"
#include "app/fmMain.h"
#include "download/HttpDownload.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Sha256.h"

namespace fs = std::filesystem;

namespace {

// A form on a Setup.ini of the given [Windows 7] lines (and [Config] lines beside the
// title), whose installer steps are recorded
// instead of run; OnStep runs inside each step, as the user's clicks would. A step starts
// its installer unless its file is empty or listed in Unstartable; the installer exits with
// the code ExitCodes gives its file, 0 when none.
struct TWalk {
    TWalk(const std::string& Name, const std::string& Lines, const std::string& Config = "")
        : Folder(Name) {
        Folder.Write("Setup.ini", "[Config]\nTitle=T\n" + Config + "[Windows 7]\n" + Lines);
        Form.SetView(View);
        Form.FormCreate();
        Form.SetSetupRunner(
            [this](const TSetupCommand& Command, const std::function<void()>& OnEnded) {
                const std::string& File = Command.FileName;
                Steps.push_back(File);
                CommandLines.push_back(Command.CommandLine);
                StatusAtStep.push_back(View.Status);
                if (OnStep) OnStep(Steps.size());
                OnEnded();
                const auto Code = ExitCodes.find(File);
                return TSetupResult{!File.empty() && Unstartable.count(File) == 0,
                                    Code == ExitCodes.end() ? 0u : Code->second};
            });
    }
    // The progress cells of all rows.
    std::vector<std::string> Outcomes() const {
        std::vector<std::string> Cells;
        for (int Row = 0; Row < Form.RowCount(); ++Row)
            Cells.push_back(Form.SoftTreeGetText(Row, 1));
        return Cells;
    }
    std::string Full(const std::string& Name) const {
        return IncludeTrailingPathDelimiter(GetCurrentDir()) + Name;
    }
    TScratchFolder Folder;
    TFakeView View;
    TMainForm Form{"Windows 7", "."};
    std::vector<std::string> Steps, CommandLines, StatusAtStep;
    std::set<std::string> Unstartable;
    std::map<std::string, std::uint32_t> ExitCodes;
    std::function<void(std::size_t)> OnStep;
};

TEST(InstallSequence, RunsTickedRowsInOrderAndCloses) {
    TWalk W("walk-order", "一=a.exe\n二=sub/b.exe\n三=c.msi\n");
    W.View.Rows[1] = csUncheckedNormal;
    W.Form.InstallBtnClick();
    EXPECT_FALSE(W.View.InstallEnabled);
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("a.exe"), W.Full("c.msi")}));
    EXPECT_EQ(W.StatusAtStep, (std::vector<std::string>{"正在安装 一", "正在安装 三"}));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "0 %", "完成"}));
    EXPECT_EQ(W.View.CloseCount, 1);
    EXPECT_EQ(W.Form.CurNode(), -1);
    // Without the site's own words, the program's.
    EXPECT_EQ(W.View.Site, "澄岚下载");
    EXPECT_EQ(W.View.Link, "www.chenglan.example");
    EXPECT_EQ(W.View.Instruction,
              "本软件需要安装如下组件，如果您的电脑已经安装，请将组件前的钩去掉");
    EXPECT_EQ(W.Form.Agent(), DownloadAgent);
}

// Rows that fail do not stop the walk; the window stays, its status bar naming the first
// failed row and its cause, and each press walks again over the ticked rows that failed,
// until none fails. An installer that is there and does not start is told apart from one
// that is missing.
TEST(InstallSequence, FailedRowsKeepTheWindowAndAPressRetriesOnlyThem) {
    TWalk W("walk-failures", "一=a.exe\n二=b.exe\n三=\n四=d.exe\n五=e.exe\n");
    W.Folder.Write("a.exe", "not a program");
    W.Unstartable = {W.Full("a.exe"), W.Full("d.exe"), W.Full("e.exe")};
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps.size(), 5u);
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"失败", "完成", "失败", "失败", "失败"}));
    EXPECT_EQ(W.Form.Row(0).FailureCause, "安装程序无法启动");
    EXPECT_EQ(W.Form.SoftTreeGetHint(0),
              "失败原因：安装程序无法启动\nthe installer could not be started");
    EXPECT_EQ(W.Form.SoftTreeGetHint(1), ""); // it ran
    EXPECT_EQ(W.Form.SoftTreeGetHint(2), "失败原因：找不到安装程序\nnot found: ");
    EXPECT_EQ(W.Form.SoftTreeGetHint(3), "失败原因：找不到安装程序\nnot found: " + W.Full("d.exe"));
    EXPECT_EQ(W.View.CloseCount, 0);
    EXPECT_EQ(W.View.Status, "一：安装程序无法启动（共 4 个组件安装失败）");
    EXPECT_TRUE(W.View.InstallEnabled);
    EXPECT_EQ(W.Form.CurNode(), -1);
    EXPECT_TRUE(W.Form.FormCloseQuery()); // nothing under way: no question
    EXPECT_TRUE(W.View.Questions.empty());

    // The second press: "四" was unticked meanwhile, "一" can be started now.
    W.Steps.clear();
    W.View.Rows[3] = csUncheckedNormal;
    W.Unstartable.erase(W.Full("a.exe"));
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("a.exe"), "", W.Full("e.exe")}));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成", "失败", "失败", "失败"}));
    EXPECT_EQ(W.View.Status, "三：找不到安装程序（共 2 个组件安装失败）");
    EXPECT_EQ(W.View.CloseCount, 0);

    // The third: the rest succeed; the unticked failure is left alone and the window closes.
    W.Steps.clear();
    W.Unstartable.clear();
    W.View.Rows[2] = csUncheckedNormal;
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps, std::vector<std::string>{W.Full("e.exe")});
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成", "失败", "失败", "完成"}));
    EXPECT_EQ(W.View.CloseCount, 1);
    EXPECT_FALSE(W.View.InstallEnabled);
}

// The installer's exit code decides its row: 0 and 1638 are done, 1641 and 3010 done with
// a restart to come, 1602 a cancel, anything else an error, shown in decimal and, for an
// HRESULT, in hex. A restart is announced at the end of the walk whose installers asked for
// it, rows that failed or not, and again when the window closes after the last walk.
TEST(InstallSequence, ExitCodesDecideTheRowsAndARestartIsAnnounced) {
    struct TCase {
        std::uint32_t Code;
        const char* Cell;
        const char* Hint;
    };
    const TCase Cases[] = {
        {0, "完成", ""},
        {1638, "完成", ""},
        {1641, "完成", "需要重新启动计算机才能完成安装"},
        {3010, "完成", "需要重新启动计算机才能完成安装"},
        {1602, "失败", "失败原因：安装已取消"},
        {1603, "失败", "失败原因：安装程序返回错误代码 1603"},
        {1, "失败", "失败原因：安装程序返回错误代码 1"},
        {0x80070005u, "失败", "失败原因：安装程序返回错误代码 2147942405 (0x80070005)"},
        {0xFFFFFFFFu, "失败", "失败原因：安装程序返回错误代码 4294967295 (0xFFFFFFFF)"},
    };
    std::string Lines;
    for (std::size_t I = 0; I < std::size(Cases); ++I)
        Lines += "行" + std::to_string(I) + "=" + std::to_string(I) + ".exe\n";
    TWalk W("walk-exit-codes", Lines);
    for (std::size_t I = 0; I < std::size(Cases); ++I)
        W.ExitCodes[W.Full(std::to_string(I) + ".exe")] = Cases[I].Code;
    W.Form.InstallBtnClick();
    for (std::size_t I = 0; I < std::size(Cases); ++I) {
        const int Row = static_cast<int>(I);
        EXPECT_EQ(W.Form.SoftTreeGetText(Row, 1), Cases[I].Cell) << Cases[I].Code;
        EXPECT_EQ(W.Form.SoftTreeGetHint(Row), Cases[I].Hint) << Cases[I].Code;
    }
    EXPECT_EQ(W.View.Status, "行4：安装已取消（共 5 个组件安装失败）");
    EXPECT_EQ(W.View.CloseCount, 0);
    ASSERT_EQ(W.View.Messages.size(), 1u);
    EXPECT_EQ(W.View.Messages[0].Text, "部分组件需要重新启动计算机才能完成安装。");
    EXPECT_EQ(W.View.Messages[0].Caption, "提示");

    // The failed installers now succeed: the retry ends the walk, and before the window
    // closes the user is reminded that rows done in the first walk need a restart.
    W.ExitCodes.clear();
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps.size(), std::size(Cases) + 5);
    ASSERT_EQ(W.View.Messages.size(), 2u);
    EXPECT_EQ(W.View.Messages[1].Text, "部分组件需要重新启动计算机才能完成安装。");
    EXPECT_EQ(W.View.CloseCount, 1);
}

TEST(InstallSequence, NoRestartBoxWhenNoInstallerAskedForOne) {
    TWalk W("walk-no-restart", "一=a.exe\n二=b.exe\n");
    W.ExitCodes[W.Full("b.exe")] = 1638;
    W.Form.InstallBtnClick();
    EXPECT_TRUE(W.View.Messages.empty());
    EXPECT_EQ(W.View.CloseCount, 1);
}

TEST(InstallSequence, BoxesAreReadWhenTheWalkReachesThem) {
    TWalk W("walk-boxes", "一=a.exe\n二=b.exe\n三=c.exe\n四=d.exe\n");
    W.View.Rows[3] = csUncheckedNormal; // unticked before the press
    W.OnStep = [&](std::size_t Step) {
        if (Step == 1) {
            W.View.Rows[2] = csUncheckedNormal; // unticked while the first runs
            W.View.Rows[3] = csCheckedNormal;   // ticked again
            W.View.Rows[0] = csUncheckedNormal; // the row in hand: no effect
        }
    };
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps,
              (std::vector<std::string>{W.Full("a.exe"), W.Full("b.exe"), W.Full("d.exe")}));
}

TEST(InstallSequence, OnlyCheckedNormalCountsAsTicked) {
    TWalk W("walk-pressed", "一=a.exe\n二=b.exe\n三=c.exe\n");
    W.View.Rows[0] = csCheckedPressed;
    W.View.Rows[1] = csUncheckedPressed;
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps, std::vector<std::string>{W.Full("c.exe")});
}

TEST(InstallSequence, NoTickedRowClosesAtOnceWithTheStatusUnchanged) {
    TWalk W("walk-none", "一=a.exe\n二=b.exe\n");
    W.View.Rows = {csUncheckedNormal, csUncheckedNormal};
    W.Form.InstallBtnClick();
    EXPECT_TRUE(W.Steps.empty());
    EXPECT_EQ(W.View.Status, "Windows 7");
    EXPECT_EQ(W.View.CloseCount, 1);
}

TEST(InstallSequence, AnEmptyListOnlyDisablesTheButton) {
    TWalk W("walk-empty", "");
    W.Form.InstallBtnClick();
    EXPECT_FALSE(W.View.InstallEnabled);
    EXPECT_EQ(W.View.CloseCount, 0);
    EXPECT_EQ(W.View.Status, "Windows 7");
    EXPECT_TRUE(W.Steps.empty());
}

// A row's switches follow its installer's path, a package's after msiexec.exe's own; the log
// shows the whole command line, the row's tip and status do not.
TEST(InstallSequence, SwitchesFollowThePathAndTheLogShowsThem) {
    TWalk W("walk-switches", "一=\"a b.exe\" /S /D=\"C:\\x y\"\n"
                             "二=\"c.msi\" /qn\n三=\"d.exe\"\n");
    TSetupLog Log;
    ASSERT_TRUE(Log.Open(W.Full("setup.log")));
    W.Form.SetLog(&Log);
    W.ExitCodes[W.Full("a b.exe")] = 1;
    W.Form.InstallBtnClick();
    Log.Close();
    const std::string Sys = GetSystemDir();
    const std::string Msiexec = Sys.empty() ? "" : Sys + "msiexec.exe";
    EXPECT_EQ(W.CommandLines,
              (std::vector<std::string>{"\"" + W.Full("a b.exe") + "\" /S /D=\"C:\\x y\"",
                                        "\"" + Msiexec + "\" /i \"" + W.Full("c.msi") + "\" /qn",
                                        "\"" + W.Full("d.exe") + "\" "}));
    EXPECT_EQ(W.Form.Row(0).Path, "a b.exe");
    EXPECT_EQ(W.Form.Row(0).Switches, "/S /D=\"C:\\x y\"");
    EXPECT_EQ(W.StatusAtStep[0], "正在安装 一");
    EXPECT_EQ(W.Form.SoftTreeGetHint(0), "失败原因：安装程序返回错误代码 1");
    std::ifstream In(fs::u8path(W.Full("setup.log")), std::ios::binary);
    const std::string Text(std::istreambuf_iterator<char>(In), {});
    EXPECT_NE(Text.find("row 1: installer: " + W.CommandLines[0] + "\n"), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("row 2: installer: " + W.CommandLines[1] + "\n"), std::string::npos)
        << Text;
}

// Closing while a local installer runs: asked; no goes on with the walk, yes lets the running
// installer end and then closes, with nothing more started.
TEST(InstallSequence, ClosingDuringAnInstallerAsksAndYesEndsTheWalkAfterIt) {
    for (const bool Yes : {false, true}) {
        TWalk W(Yes ? "close-yes" : "close-no", "一=a.exe\n二=b.exe\n三=c.exe\n");
        W.View.Answer = Yes;
        W.OnStep = [&](std::size_t Step) {
            if (Step == 1) {
                EXPECT_FALSE(W.Form.FormCloseQuery()) << Yes;
            }
        };
        W.Form.InstallBtnClick();
        EXPECT_EQ(W.View.Questions, std::vector<std::string>{"当前组件安装完成后退出？"});
        EXPECT_EQ(W.Steps.size(), Yes ? 1u : 3u);
        EXPECT_EQ(W.View.CloseCount, 1);
        EXPECT_EQ(W.Form.ExitCode(), Yes ? 1602 : 0);
        if (Yes) {
            EXPECT_EQ(W.View.Status, "正在等待当前组件安装完成，然后退出");
        }
    }
}

// The program's exit code for each way a run can end, as a deployment tool reads it.
TEST(InstallSequence, TheExitCodeSaysHowTheRunEnded) {
    {
        TWalk W("exit-done", "一=a.exe\n二=b.exe\n");
        EXPECT_EQ(W.Form.ExitCode(), 1602); // closed before any walk
        W.ExitCodes[W.Full("b.exe")] = 1638;
        W.Form.InstallBtnClick();
        EXPECT_EQ(W.Form.ExitCode(), 0);
    }
    {
        TWalk W("exit-restart", "一=a.exe\n二=b.exe\n");
        W.ExitCodes[W.Full("a.exe")] = 1641;
        W.Form.InstallBtnClick();
        EXPECT_EQ(W.Form.ExitCode(), 3010);
    }
    {
        // A failure outweighs a restart; the retry that mends it leaves the restart.
        TWalk W("exit-failed", "一=a.exe\n二=b.exe\n");
        W.ExitCodes[W.Full("a.exe")] = 3010;
        W.ExitCodes[W.Full("b.exe")] = 1602; // the installer's own cancel is a failed row
        W.Form.InstallBtnClick();
        EXPECT_EQ(W.Form.ExitCode(), 1603);
        W.ExitCodes.clear();
        W.Form.InstallBtnClick();
        EXPECT_EQ(W.Form.ExitCode(), 3010);
    }
    {
        TWalk W("exit-unticked", "一=a.exe\n");
        W.View.Rows[0] = csUncheckedNormal;
        W.Form.InstallBtnClick(); // nothing to do
        EXPECT_EQ(W.Form.ExitCode(), 0);
    }
    {
        TWalk W("exit-empty", "");
        EXPECT_EQ(W.Form.ExitCode(), 0);
    }
    {
        TScratchFolder Folder("exit-no-ini");
        TFakeView View;
        TMainForm Form("Windows 7", ".");
        Form.SetView(View);
        Form.FormCreate();
        EXPECT_EQ(Form.ExitCode(), 2);
    }
}

// Unattended, no box is shown: what it would say goes to the log, and the window closes when
// the walk ends, failures or not.
TEST(InstallSequence, UnattendedShowsNoBoxAndClosesWhateverTheOutcome) {
    const auto LogOf = [](TWalk& W) {
        std::ifstream In(fs::u8path(W.Full("setup.log")), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    };
    {
        TWalk W("unattended-failed", "一=a.exe\n二=b.exe\n三=c.exe\n");
        W.Form.SetUnattended(true);
        W.ExitCodes[W.Full("a.exe")] = 3010;
        W.Unstartable = {W.Full("b.exe")};
        W.Form.StartUnattended();
        EXPECT_EQ(W.Steps.size(), 3u);
        EXPECT_EQ(W.View.CloseCount, 1);
        EXPECT_TRUE(W.View.Messages.empty());
        EXPECT_EQ(W.Form.ExitCode(), 1603);
    }
    {
        TWalk W("unattended-restart", "一=a.exe\n");
        TSetupLog Log;
        ASSERT_TRUE(Log.Open(W.Full("setup.log")));
        W.Form.SetLog(&Log);
        W.Form.SetUnattended(true);
        W.ExitCodes[W.Full("a.exe")] = 3010;
        W.Form.StartUnattended();
        Log.Close();
        EXPECT_TRUE(W.View.Messages.empty());
        EXPECT_EQ(W.View.CloseCount, 1);
        EXPECT_EQ(W.Form.ExitCode(), 3010);
        EXPECT_NE(
            LogOf(W).find("box not shown (unattended): 部分组件需要重新启动计算机才能完成安装。"),
            std::string::npos);
    }
    {
        // Nothing for this system: no empty-list box, the window closes, and that is done.
        TScratchFolder Folder("unattended-empty");
        Folder.Write("Setup.ini", "[Config]\nMsg=没有组件。\n[Windows XP]\n一=a.exe\n");
        TFakeView View;
        TMainForm Form("Windows 7", ".");
        TSetupLog Log;
        ASSERT_TRUE(Log.Open("setup.log"));
        Form.SetLog(&Log);
        Form.SetUnattended(true);
        Form.SetView(View);
        Form.FormCreate();
        Form.StartUnattended();
        Log.Close();
        EXPECT_TRUE(View.Messages.empty());
        EXPECT_EQ(View.CloseCount, 1);
        EXPECT_EQ(Form.ExitCode(), 0);
        std::ifstream In("setup.log", std::ios::binary);
        const std::string Text(std::istreambuf_iterator<char>(In), {});
        EXPECT_NE(Text.find("box not shown (unattended): 没有组件。"), std::string::npos) << Text;
    }
    {
        TScratchFolder Folder("unattended-no-ini");
        TFakeView View;
        TMainForm Form("Windows 7", ".");
        Form.SetUnattended(true);
        Form.SetView(View);
        Form.FormCreate();
        EXPECT_TRUE(View.Messages.empty());
        EXPECT_EQ(View.CloseCount, 1);
        EXPECT_EQ(Form.ExitCode(), 2);
    }
}

TEST(InstallSequence, NamesAndPathsAsTheListGivesThem) {
    TWalk W("walk-names", "100% 组件 %s=x.exe\n空=\nftp=ftp://example.com/a.exe\n");
    W.Form.InstallBtnClick();
    ASSERT_EQ(W.StatusAtStep.size(), 3u);
    EXPECT_EQ(W.StatusAtStep[0], "正在安装 100% 组件 %s");
    // An empty path stays empty; another scheme is a local path that names no file.
    EXPECT_EQ(W.Steps[1], "");
    EXPECT_EQ(W.Steps[2], ExpandFileName("ftp://example.com/a.exe"));
}

// Remote rows against a server of the test's own.
class RemoteRows : public ::testing::Test {
protected:
    TTestHttpServer Server;
};

TEST_F(RemoteRows, DownloadThenRunThenMoveOn) {
    const std::string Content(300000, 'r');
    Server.ServeFile("/dl/setup.exe", {Content});
    TWalk W("walk-remote", "远程=HTTP://127.0.0.1:" + std::to_string(Server.Port()) +
                               "/dl/setup.exe?id=7\n" + "本地=after.exe\n");
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Form.CurNode(), 0); // the walk rests on the remote row
    EXPECT_TRUE(W.Steps.empty());
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("setup.exe"), W.Full("after.exe")}));
    EXPECT_EQ(W.View.StatusHistory[1], "正在下载 远程");
    EXPECT_EQ(W.StatusAtStep[0], "正在安装 远程");
    std::ifstream In(fs::u8path(W.Full("setup.exe")), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), Content);
    EXPECT_EQ(W.Form.Row(0).Percent, 100.0f);
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成"}));
    EXPECT_FALSE(W.View.Invalidated.empty());
    // The address as written, probed once (the job takes the window's probe over), then the
    // range.
    const auto Requests = Server.RequestsFor("/dl/setup.exe?id=7");
    ASSERT_GE(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Method, "HEAD");
    EXPECT_EQ(Requests[1].Method, "GET");
    EXPECT_FALSE(fs::exists(fs::u8path(W.Full("setup.exe.~qmvt"))));
}

// A pinned row whose file is already here, whole, asks no server: the walk runs the file, and
// the log says why nothing was fetched.
TEST_F(RemoteRows, APinnedRowWhoseFileIsHereSendsNoRequest) {
    const std::string Content(300000, 'p');
    Server.ServeFile("/dl/setup.exe", {Content});
    TSha256 Hash;
    Hash.Update(Content.data(), Content.size());
    TWalk W("walk-here", "远程=" + Server.Url("/dl/setup.exe") + "#sha256=" + Hash.Final() + "\n");
    W.Folder.Write("setup.exe", Content);
    TSetupLog Log;
    ASSERT_TRUE(Log.Open(W.Full("setup.log")));
    W.Form.SetLog(&Log);
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    Log.Close();
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("setup.exe")}));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成"}));
    EXPECT_TRUE(Server.Requests().empty());
    std::ifstream In(fs::u8path(W.Full("setup.log")), std::ios::binary);
    const std::string Text(std::istreambuf_iterator<char>(In), {});
    EXPECT_NE(Text.find("row 1: already here, SHA-256 matches: " + W.Full("setup.exe")),
              std::string::npos)
        << Text;
}

// A download that does not start fails its row, runs nothing and lets the walk go on once.
// An https:// row is remote like http://: asked of a port where nothing listens, it fails
// the same way.
// For a server that refuses the downloader's usual User-Agent, [Config] Agent is what every
// request sends, probes and ranges alike; the window's words come from [Config] too.
TEST_F(RemoteRows, ConfigNamesTheAgentOfEveryRequestAndTheWindowsWords) {
    Server.ServeFile("/dl/setup.exe", {std::string(300000, 'a')});
    TWalk W("walk-agent", "远程=" + Server.Url("/dl/setup.exe") + "\n",
            "Agent=SiteFetcher/2.0 (compatible)\nSite=星河软件站\nLink=soft.example.cn\n"
            "Hint=请勾选需要安装的组件\n");
    EXPECT_EQ(W.View.Site, "星河软件站");
    EXPECT_EQ(W.View.Link, "soft.example.cn");
    EXPECT_EQ(W.View.Instruction, "请勾选需要安装的组件");
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    const auto Requests = Server.RequestsFor("/dl/setup.exe");
    ASSERT_GE(Requests.size(), 3u); // two probes and a range at least
    for (const TTestRequest& R : Requests)
        EXPECT_EQ(R.Header("User-Agent"), "SiteFetcher/2.0 (compatible)") << R.Method;
}

TEST_F(RemoteRows, ADownloadThatDoesNotStartFailsItsRowOnce) {
    const std::string Base = "127.0.0.1:" + std::to_string(Server.Port());
    TWalk W("walk-404", "缺少=http://" + Base +
                            "/missing.exe\n本地=after.exe\n加密=HTTPS://127.0.0.1:1/tls.exe\n");
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.InstallEnabled; }, 10000));
    RunLoopFor(100);
    EXPECT_EQ(W.View.CloseCount, 0);
    EXPECT_EQ(W.Steps, std::vector<std::string>{W.Full("after.exe")});
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"失败", "完成", "失败"}));
    EXPECT_FALSE(W.Form.Row(0).FailureText.empty());
    EXPECT_EQ(W.Form.Row(2).FailureCause, "无法连接服务器") << W.Form.Row(2).FailureText;
    EXPECT_EQ(W.View.Status, "缺少：服务器上没有这个文件（共 2 个组件安装失败）");
    EXPECT_FALSE(FileExists(W.Full("tls.exe")));
}

// Rows whose addresses cannot be used fail with 下载地址有误 before any request: local files
// among addresses, an empty address, pins that differ (whichever addresses carry them) or one
// that is malformed. The walk goes on to the next row.
TEST_F(RemoteRows, RowsWhoseMirrorsCannotBeUsedFailWithoutARequest) {
    Server.ServeFile("/dl/a.exe", {std::string(1000, 'a')});
    const std::string A = Server.Url("/dl/a.exe");
    const std::string One(64, '1'), Two(64, '2');
    TWalk W("walk-bad-mirrors", "混合=" + A + " | a.exe\n空的=" + A + " |  | " + A + "\n两个=" + A +
                                    "#sha256=" + One + " | " + A + "#sha256=" + Two +
                                    "\n坏的=" + A + " | " + A + "#sha256=123\n本地=after.exe\n");
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.InstallEnabled; }, 10000));
    EXPECT_EQ(W.Steps, std::vector<std::string>{W.Full("after.exe")});
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"失败", "失败", "失败", "失败", "完成"}));
    const char* Details[] = {"mixed", "empty address", "different", "not 64 hex digits"};
    for (int Row = 0; Row < 4; ++Row) {
        EXPECT_EQ(W.Form.Row(Row).FailureCause, "下载地址有误") << Row;
        EXPECT_NE(W.Form.Row(Row).FailureText.find(Details[Row]), std::string::npos)
            << W.Form.Row(Row).FailureText;
    }
    EXPECT_TRUE(Server.Requests().empty());
}

// A server that refuses the file for good once the download has begun: the row fails with
// the status in its cause, and what was fetched stays for the next press.
TEST_F(RemoteRows, ARefusalDuringTheDownloadFailsTheRowWithItsCause) {
    const std::string Content(300000, 'g');
    Server.Handle("/gone.exe", [Content](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "HEAD") return ServeFileRequest({Content}, R, C);
        C.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    TWalk W("walk-403", "拒绝=http://127.0.0.1:" + std::to_string(Server.Port()) + "/gone.exe\n");
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.InstallEnabled; }, 30000));
    EXPECT_EQ(W.Outcomes(), std::vector<std::string>{"失败"});
    EXPECT_EQ(W.Form.SoftTreeGetHint(0).rfind(
                  "失败原因：服务器拒绝下载\nthe server answered 403 Forbidden for bytes ", 0),
              0u)
        << W.Form.SoftTreeGetHint(0);
    EXPECT_EQ(W.View.Status, "拒绝：服务器拒绝下载");
    EXPECT_TRUE(W.Steps.empty());
    EXPECT_TRUE(FileExists(W.Full("gone.exe.~qmvt2")));
}

// The targets of the server's requests in the order they came, a run of requests for the
// same target counted once: {"/a", "/b"} when every request for /a came before any for /b.
std::vector<std::string> TargetRuns(const TTestHttpServer& Server) {
    std::vector<std::string> Targets;
    for (const TTestRequest& R : Server.Requests())
        if (Targets.empty() || Targets.back() != R.Target) Targets.push_back(R.Target);
    return Targets;
}

// While the first installer runs, the remote rows below it download one after the other in
// row order; a row unticked before its turn is not fetched. The walk then finds their files
// there and never waits, and no download's progress takes the status bar from the installer.
TEST_F(RemoteRows, RemoteRowsDownloadOneByOneWhileAnEarlierInstallerRuns) {
    for (const char* Name : {"/two.exe", "/three.exe", "/four.exe"}) {
        TTestFile File{std::string(200000, Name[1])};
        File.BlockSize = 8192;
        File.BlockDelayMs = 5;
        Server.ServeFile(Name, File);
    }
    const std::string Base = "http://127.0.0.1:" + std::to_string(Server.Port());
    TWalk W("walk-ahead", "一=a.exe\n二=" + Base + "/two.exe\n三=" + Base +
                              "/three.exe\n四=" + Base + "/four.exe\n五=e.exe\n");
    bool BothFetched = false;
    W.OnStep = [&](std::size_t Step) {
        if (Step != 1) return;
        W.View.Rows[3] = csUncheckedNormal;
        BothFetched = RunLoopUntil(
            [&] { return W.Form.Row(1).Download == rdDone && W.Form.Row(2).Download == rdDone; },
            20000);
        // Fetched, but not installed before the walk gets there.
        EXPECT_EQ(W.Form.SoftTreeGetText(1, 1), "100 %");
    };
    W.Form.InstallBtnClick();
    EXPECT_TRUE(BothFetched);
    // One download at a time: every request for the second file came after the first's.
    EXPECT_EQ(TargetRuns(Server), (std::vector<std::string>{"/two.exe", "/three.exe"}));
    // The walk went through without resting: no download was left to wait for.
    EXPECT_TRUE(W.View.Closed);
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("a.exe"), W.Full("two.exe"),
                                                 W.Full("three.exe"), W.Full("e.exe")}));
    for (const std::string& Status : W.View.StatusHistory)
        EXPECT_NE(Status.rfind("正在下载", 0), 0u) << Status;
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成", "完成", "0 %", "完成"}));
}

// Two addresses whose files take the same name (a script's address with another query): the
// second is not fetched ahead, where it would replace the first's installer before it ran;
// each row runs its own file.
TEST_F(RemoteRows, ADownloadAheadNeverReplacesAnInstallerTheWalkStillRuns) {
    const std::string Two(150000, '2'), Three(150000, '3');
    Server.Handle("/dl.php", [Two, Three](const TTestRequest& R, TTestConnection& C) {
        ServeFileRequest({R.Target == "/dl.php?id=3" ? Three : Two}, R, C);
    });
    const std::string Base = "http://127.0.0.1:" + std::to_string(Server.Port());
    TWalk W("walk-same-name",
            "一=a.exe\n二=" + Base + "/dl.php?id=2\n三=" + Base + "/dl.php?id=3\n");
    std::vector<std::string> RunContents;
    bool SecondWaited = false;
    W.OnStep = [&](std::size_t Step) {
        if (Step == 1)
            SecondWaited =
                RunLoopUntil([&] { return W.Form.Row(2).Download == rdWaitsForWalk; }, 20000);
        std::ifstream In(fs::u8path(W.Steps.back()), std::ios::binary);
        RunContents.emplace_back(std::istreambuf_iterator<char>(In),
                                 std::istreambuf_iterator<char>());
    };
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    EXPECT_TRUE(SecondWaited);
    EXPECT_EQ(W.Steps,
              (std::vector<std::string>{W.Full("a.exe"), W.Full("dl.php"), W.Full("dl.php")}));
    EXPECT_EQ(RunContents, (std::vector<std::string>{"", Two, Three}));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成", "完成"}));
}

// With downloading ahead switched off (SETUP_DOWNLOAD_AHEAD=0), nothing is fetched while an
// installer runs.
TEST_F(RemoteRows, WithoutDownloadingAheadTheWalkFetchesEachRowWhenItArrives) {
    Server.ServeFile("/two.exe", {std::string(1000, 't')});
    TWalk W("walk-no-ahead",
            "一=a.exe\n二=http://127.0.0.1:" + std::to_string(Server.Port()) + "/two.exe\n");
    W.Form.SetDownloadAhead(false);
    std::size_t DuringStep = 1;
    W.OnStep = [&](std::size_t Step) {
        if (Step != 1) return;
        RunLoopFor(500);
        DuringStep = Server.Requests().size();
    };
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    EXPECT_EQ(DuringStep, 0u);
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("a.exe"), W.Full("two.exe")}));
}

// A download that fails ahead of the walk leaves its row as it was until the walk gets
// there; then the row fails with the download's cause and the walk goes on. A second press
// fetches it again.
TEST_F(RemoteRows, ADownloadThatFailsAheadFailsItsRowWhenTheWalkArrives) {
    const std::string Base = "http://127.0.0.1:" + std::to_string(Server.Port());
    TWalk W("walk-ahead-fails", "一=a.exe\n二=" + Base + "/missing.exe\n三=c.exe\n");
    std::string CellAfterFailure;
    W.OnStep = [&](std::size_t Step) {
        if (Step != 1) return;
        EXPECT_TRUE(RunLoopUntil([&] { return W.Form.Row(1).Download == rdFailed; }, 10000));
        CellAfterFailure = W.Form.SoftTreeGetText(1, 1);
    };
    W.Form.InstallBtnClick();
    EXPECT_EQ(CellAfterFailure, "0 %");
    EXPECT_EQ(W.Steps, (std::vector<std::string>{W.Full("a.exe"), W.Full("c.exe")}));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "失败", "完成"}));
    EXPECT_FALSE(W.Form.Row(1).FailureText.empty());
    EXPECT_EQ(W.View.Status, "二：服务器上没有这个文件");

    Server.ServeFile("/missing.exe", {std::string(1000, 'm')});
    W.OnStep = nullptr;
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成", "完成"}));
}

// A server that takes the connection and never answers, on a row fetched ahead of the walk:
// its probe runs on the loop, so the walk sees the installer before it end when it ends and
// moves on to rest on the row, instead of being held until the probe gives up. Closing then
// drops the probe; nothing was fetched.
TEST_F(RemoteRows, ASilentServerAheadOfTheWalkHoldsNothingUp) {
    Server.Handle("/silent.exe", [](const TTestRequest&, TTestConnection& C) { C.Stall(); });
    TWalk W("walk-silent-ahead", "一=a.exe\n二=" + Server.Url("/silent.exe") + "\n");
    W.OnStep = [&](std::size_t Step) {
        if (Step == 1) {
            EXPECT_TRUE(RunLoopUntil([&] { return !Server.Requests().empty(); }, 10000));
        }
    };
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps, std::vector<std::string>{W.Full("a.exe")});
    EXPECT_EQ(W.Form.Row(0).Outcome, roDone);
    EXPECT_EQ(W.Form.CurNode(), 1);
    EXPECT_EQ(W.Form.Row(1).Download, rdRunning); // its servers are still being asked
    EXPECT_FALSE(W.Form.Downloading());
    W.Form.FormClose();
    EXPECT_EQ(W.Form.Row(1).Download, rdNone);
    for (const auto& Request : Server.Requests())
        EXPECT_EQ(Request.Method, "HEAD");
}

// Closing while an installer runs, with a download ahead of the walk: the question is the
// installer's; the answer no lets both go on.
TEST_F(RemoteRows, ClosingDuringADownloadAheadAsks) {
    TTestFile Slow{std::string(200000, 's')};
    Slow.BlockSize = 4096;
    Slow.BlockDelayMs = 20;
    Server.ServeFile("/slow.exe", Slow);
    TWalk W("walk-ahead-close",
            "一=a.exe\n二=http://127.0.0.1:" + std::to_string(Server.Port()) + "/slow.exe\n");
    bool Asked = false;
    W.OnStep = [&](std::size_t Step) {
        if (Step != 1) return;
        ASSERT_TRUE(RunLoopUntil([&] { return W.Form.Downloading(); }, 10000));
        Asked = !W.Form.FormCloseQuery();
        EXPECT_TRUE(W.Form.Downloading());
    };
    W.Form.InstallBtnClick();
    EXPECT_TRUE(Asked);
    EXPECT_EQ(W.View.Questions, std::vector<std::string>{"当前组件安装完成后退出？"});
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"完成", "完成"}));
    EXPECT_EQ(W.Form.ExitCode(), 0);
}

// The same close answered yes: the download ahead stops with its state kept, the running
// installer is waited for, the window says so, and then closes with nothing more started.
TEST_F(RemoteRows, ClosingDuringAnInstallerStopsTheWalkWhenItEnds) {
    TTestFile Slow{std::string(400000, 's')};
    Slow.BlockSize = 4096;
    Slow.BlockDelayMs = 50;
    Server.ServeFile("/slow.exe", Slow);
    TWalk W("walk-installer-close", "一=a.exe\n二=http://127.0.0.1:" +
                                        std::to_string(Server.Port()) + "/slow.exe\n三=c.exe\n");
    W.View.Answer = true;
    W.OnStep = [&](std::size_t Step) {
        if (Step != 1) return;
        ASSERT_TRUE(RunLoopUntil([&] { return W.Form.Downloading(); }, 10000));
        EXPECT_FALSE(W.Form.FormCloseQuery()); // the window stays while the installer runs
        EXPECT_EQ(W.View.Status, "正在等待当前组件安装完成，然后退出");
        EXPECT_FALSE(W.Form.Downloading());
        EXPECT_EQ(W.View.CloseCount, 0);
        RunLoopFor(200);
        EXPECT_FALSE(W.Form.Downloading()); // and nothing starts meanwhile
    };
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.View.Questions, std::vector<std::string>{"当前组件安装完成后退出？"});
    EXPECT_EQ(W.Steps, std::vector<std::string>{W.Full("a.exe")});
    EXPECT_EQ(W.View.CloseCount, 1); // once the installer had ended
    EXPECT_TRUE(W.Form.FormCloseQuery());
    EXPECT_TRUE(FileExists(W.Full("slow.exe.~qmvt2")));
    RunLoopFor(200);
    EXPECT_EQ(W.Steps.size(), 1u);
    EXPECT_EQ(W.Form.ExitCode(), 1602);
}

// A question about a download that ends while it is open goes away by itself, and the
// close, weighed again, ends the program: nothing was started meanwhile, nor after.
TEST_F(RemoteRows, AQuestionThatNoLongerAppliesGoesAway) {
    TTestFile File{std::string(100000, 'f')};
    File.BlockSize = 4096;
    File.BlockDelayMs = 40;
    Server.ServeFile("/f.exe", File);
    TWalk W("walk-stale-question",
            "一=http://127.0.0.1:" + std::to_string(Server.Port()) + "/f.exe\n二=b.exe\n");
    W.View.WhileAsking = [&] {
        EXPECT_TRUE(RunLoopUntil([&] { return !W.Form.Downloading(); }, 20000));
        RunLoopFor(300);
        EXPECT_TRUE(W.View.QuestionCancelled);
        EXPECT_TRUE(W.Steps.empty()); // the downloaded installer waits for the answer
    };
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.Form.Downloading(); }, 10000));
    EXPECT_TRUE(W.Form.FormCloseQuery());
    EXPECT_EQ(W.View.Questions,
              std::vector<std::string>{"下载尚未完成，下次运行时将继续。确定退出吗？"});
    RunLoopFor(300);
    EXPECT_TRUE(W.Steps.empty());
    EXPECT_EQ(W.Form.ExitCode(), 1602);
}

TEST_F(RemoteRows, AServerCannotNameAFileOutsideTheFolder) {
    const std::string Content(1000, 'e');
    for (const char* Name : {"/..%5C..%5Cevil.exe", "/a%2Fb:c"})
        Server.Handle(Name, [Content](const TTestRequest& R, TTestConnection& C) {
            ServeFileRequest({Content}, R, C);
        });
    Server.Redirect("/evil", 302, "/..\\..\\evil.exe");
    Server.Handle("/..\\..\\evil.exe", [Content](const TTestRequest& R, TTestConnection& C) {
        ServeFileRequest({Content}, R, C);
    });
    const std::string Base = "http://127.0.0.1:" + std::to_string(Server.Port());
    TWalk W("walk-evil", "甲=" + Base + "/evil\n乙=" + Base + "/a%2Fb:c\n");
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil([&] { return W.View.Closed; }, 20000));
    ASSERT_EQ(W.Steps.size(), 2u);
    for (const std::string& Step : W.Steps) {
        EXPECT_EQ(ExtractFilePath(Step), IncludeTrailingPathDelimiter(GetCurrentDir())) << Step;
        EXPECT_TRUE(FileExists(Step)) << Step;
    }
}

TEST_F(RemoteRows, ClosingDuringADownloadKeepsItsResumeState) {
    TTestFile Slow{std::string(400000, 's')};
    Slow.BlockSize = 4096;
    Slow.BlockDelayMs = 150; // about 3 s a part: the first progress tick comes before the end
    Server.ServeFile("/big.exe", Slow);
    TWalk W("walk-close", "慢=http://127.0.0.1:" + std::to_string(Server.Port()) + "/big.exe\n");
    W.Form.InstallBtnClick();
    ASSERT_TRUE(RunLoopUntil(
        [&] { return FileExists(W.Full("big.exe.~qmvt")) && W.Form.Row(0).Percent > 0; }, 10000));
    const std::string Progress = W.View.Status;
    EXPECT_EQ(Progress.rfind("正在下载 慢  ", 0), 0u) << Progress;
    EXPECT_NE(Progress.find(" / 390.6 KB  "), std::string::npos) << Progress;
    // The user closes the window: asked, says no, and the download goes on; then yes.
    EXPECT_FALSE(W.Form.FormCloseQuery());
    EXPECT_EQ(W.View.Questions,
              std::vector<std::string>{"下载尚未完成，下次运行时将继续。确定退出吗？"});
    EXPECT_TRUE(W.Form.Downloading());
    W.View.Answer = true;
    EXPECT_TRUE(W.Form.FormCloseQuery());
    Application().Terminate();
    W.Form.FormClose();
    EXPECT_FALSE(W.Form.Downloading());
    EXPECT_TRUE(FileExists(W.Full("big.exe.~qmvt2")));
    EXPECT_TRUE(FileExists(W.Full("big.exe.~qmvt")));
    EXPECT_TRUE(W.Steps.empty()); // nothing is run after a close
    EXPECT_EQ(W.Form.ExitCode(), 1602);
}

} // namespace
