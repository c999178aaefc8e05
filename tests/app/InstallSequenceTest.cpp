// The install walk with a stand-in runner, and remote rows against the test server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "LoopHelpers.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "app/FakeView.h"
#include "app/fmMain.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// A form on a Setup.ini of the given [Windows 7] lines, whose installer steps are recorded
// instead of run; OnStep runs inside each step, as the user's clicks would. A step starts
// its installer unless its file is empty or listed in Unstartable.
struct TWalk {
    TWalk(const std::string& Name, const std::string& Lines) : Folder(Name) {
        Folder.Write("Setup.ini", "[Config]\nTitle=T\n[Windows 7]\n" + Lines);
        Form.SetView(View);
        Form.FormCreate();
        Form.SetSetupRunner([this](const std::string& File) {
            Steps.push_back(File);
            StatusAtStep.push_back(View.Status);
            if (OnStep) OnStep(Steps.size());
            return !File.empty() && Unstartable.count(File) == 0;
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
    std::vector<std::string> Steps, StatusAtStep;
    std::set<std::string> Unstartable;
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
}

// Rows that fail do not stop the walk; the window stays, and each press walks again over
// the ticked rows that failed, until none fails.
TEST(InstallSequence, FailedRowsKeepTheWindowAndAPressRetriesOnlyThem) {
    TWalk W("walk-failures", "一=a.exe\n二=b.exe\n三=\n四=d.exe\n五=e.exe\n");
    W.Unstartable = {W.Full("a.exe"), W.Full("d.exe"), W.Full("e.exe")};
    W.Form.InstallBtnClick();
    EXPECT_EQ(W.Steps.size(), 5u);
    EXPECT_EQ(W.Outcomes(), (std::vector<std::string>{"失败", "完成", "失败", "失败", "失败"}));
    EXPECT_EQ(W.Form.Row(0).FailureText, "the installer could not be started");
    EXPECT_EQ(W.Form.SoftTreeGetHint(0), "失败原因：the installer could not be started");
    EXPECT_EQ(W.Form.SoftTreeGetHint(1), ""); // it ran
    EXPECT_EQ(W.View.CloseCount, 0);
    EXPECT_EQ(W.View.Status, "有 4 个组件安装失败");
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
    EXPECT_EQ(W.View.Status, "有 2 个组件安装失败");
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
    // The address as written, twice probed (the window, then the job), then the range.
    const auto Requests = Server.RequestsFor("/dl/setup.exe?id=7");
    ASSERT_GE(Requests.size(), 3u);
    EXPECT_EQ(Requests[0].Method, "HEAD");
    EXPECT_EQ(Requests[1].Method, "HEAD");
    EXPECT_EQ(Requests[2].Method, "GET");
    EXPECT_FALSE(fs::exists(fs::u8path(W.Full("setup.exe.~qmvt"))));
}

// A download that does not start fails its row, runs nothing and lets the walk go on once.
// An https:// row is remote like http://: asked of a port where nothing listens, it fails
// the same way.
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
    EXPECT_EQ(W.View.Status, "有 2 个组件安装失败");
    EXPECT_FALSE(FileExists(W.Full("tls.exe")));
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
                  "失败原因：the server answered 403 Forbidden for bytes ", 0),
              0u)
        << W.Form.SoftTreeGetHint(0);
    EXPECT_EQ(W.View.Status, "有 1 个组件安装失败");
    EXPECT_TRUE(W.Steps.empty());
    EXPECT_TRUE(FileExists(W.Full("gone.exe.~qmvt2")));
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
}

} // namespace
