// The real window under Xvfb (and Wine): built from a Setup.ini in a scratch folder, then
// read back from its controls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "app/HelperInstaller.h"
#include "app/WindowFixture.h"
#include "platform/Files.h"
#include "platform/Sha256.h"

namespace fs = std::filesystem;

namespace {

using MainWindowTest = TWindowTest;

TEST_F(MainWindowTest, ShowsTheComponentsOfTheRunningSystem) {
    TScratchFolder Folder("mainwindow");
    Folder.Write("Setup.ini", "[Config]\nTitle=演示安装器\nMsg=无\n[" + OSName() +
                                  "]\n运行库合集=vc.exe\nDirectX 组件=http://example.com/dx.exe\n"
                                  "[Other]\nX=x.exe\n");
    Open("window-two-rows");
    SaveScreenshot("window-two-rows");
    EXPECT_FALSE(Box.Shown);
    EXPECT_EQ(Driver->Caption(), "演示安装器");
    EXPECT_EQ(Driver->StatusText(), OSName());
    EXPECT_EQ(Driver->ColumnTitle(0), "名称");
    EXPECT_EQ(Driver->ColumnTitle(1), "进度");
    ASSERT_EQ(Driver->RowCount(), 2);
    EXPECT_EQ(Driver->CellText(0, 0), "运行库合集");
    EXPECT_EQ(Driver->CellText(1, 0), "DirectX 组件");
    for (int Row = 0; Row < 2; ++Row) {
        EXPECT_EQ(Driver->CellText(Row, 1), "0 %");
        EXPECT_TRUE(Driver->RowChecked(Row));
    }
    EXPECT_TRUE(Driver->InstallEnabled());
    EXPECT_TRUE(Driver->LinkFullyShown());
    // Without the site's own words, the program's.
    EXPECT_EQ(Driver->Instruction(),
              "本软件需要安装如下组件，如果您的电脑已经安装，请将组件前的钩去掉");
    EXPECT_EQ(Driver->WebsiteLine(), "来源：澄岚下载  网址：www.chenglan.example");
    EXPECT_EQ(Driver->WebsiteTarget(), "www.chenglan.example");
    EXPECT_FALSE(Driver->Resizable());
    int Width = 0, Height = 0;
    Driver->ClientSize(Width, Height);
    EXPECT_EQ(Width, 440);
    EXPECT_EQ(Height, 390);
    EXPECT_LE(Driver->DistanceFromScreenCentre(), 40);
}

// Before "安装": what the folder already holds for the remote rows. A pinned row whose file is
// here with the pinned SHA-256 says "已下载", wherever its pin stands among its addresses; a
// file that does not match, or has no pin to be checked against, is not trusted by its name;
// a row partly downloaded shows the share its saved state records. No server is asked (the
// addresses lead nowhere).
TEST_F(MainWindowTest, RowsAlreadyHereSayItBeforeInstall) {
    TScratchFolder Folder("mainwindow-here");
    const std::string Whole = "the whole installer", Dead = "http://127.0.0.1:1/";
    TSha256 Hash;
    Hash.Update(Whole.data(), Whole.size());
    const std::string Pin = "#sha256=" + Hash.Final();
    for (const char* Name : {"pinned.exe", "mirrored.exe", "unpinned.exe"})
        Folder.Write(Name, Whole);
    Folder.Write("changed.exe", Whole + "!");
    // A stopped download: 250 of the first 500 bytes and 100 of the second 500.
    Folder.Write("part.exe.~qmvt", std::string(1000, '\0'));
    Folder.Write("part.exe.~qmvt2", "[Part_1]\r\nStartOffset=0\r\nEndOffset=499\r\n"
                                    "RcvdSize=250\r\n[Part_2]\r\nStartOffset=500\r\n"
                                    "EndOffset=999\r\nRcvdSize=100\r\n");
    // A state that does not describe its temporary file (the size differs) says nothing.
    Folder.Write("odd.exe.~qmvt", std::string(999, '\0'));
    Folder.Write("odd.exe.~qmvt2", "[Part_1]\r\nStartOffset=0\r\nEndOffset=999\r\n"
                                   "RcvdSize=500\r\n");
    struct TCase {
        std::string Row, Cell;
    };
    const TCase Cases[] = {
        {"pinned.exe" + Pin, "已下载"},
        {"mirrored.exe | " + Dead + "m/mirrored.exe" + Pin, "已下载"},
        {"changed.exe" + Pin, "0 %"},
        {"unpinned.exe", "0 %"},
        {"part.exe", "35 %"},
        {"odd.exe", "0 %"},
    };
    std::string Rows;
    for (std::size_t I = 0; I < std::size(Cases); ++I)
        Rows += "行" + std::to_string(I) + "=" + Dead + Cases[I].Row + "\n";
    Folder.Write("Setup.ini", "[" + OSName() + "]\n" + Rows);
    Open("window-already-here");
    // The hashes are computed from the loop, after the window shows.
    RunLoopUntil([&] { return Driver->CellText(1, 1) == "已下载"; }, 5000);
    SaveScreenshot("window-already-here");
    for (int Row = 0; Row < static_cast<int>(std::size(Cases)); ++Row)
        EXPECT_EQ(Driver->CellText(Row, 1), Cases[Row].Cell) << Cases[Row].Row;
}

// A site's own name, address and instruction from [Config], shown as written ("&" in the
// address too).
TEST_F(MainWindowTest, TheFooterAndTheInstructionComeFromConfig) {
    TScratchFolder Folder("mainwindow");
    Folder.Write("Setup.ini", "[Config]\nTitle=星河软件站\nSite=星河软件站\nLink=soft.example.cn/"
                              "get?a=1&b=2\nHint=请勾选需要安装的运行库，然后点击“安装”\n[" +
                                  OSName() + "]\n运行库=vc.exe\n");
    Open("window-config-footer");
    SaveScreenshot("window-config-footer");
    EXPECT_EQ(Driver->Instruction(), "请勾选需要安装的运行库，然后点击“安装”");
    EXPECT_EQ(Driver->WebsiteLine(), "来源：星河软件站  网址：soft.example.cn/get?a=1&b=2");
    EXPECT_EQ(Driver->WebsiteTarget(), "soft.example.cn/get?a=1&b=2");
    EXPECT_TRUE(Driver->LinkFullyShown());
}

TEST_F(MainWindowTest, UserUntickingARowIsWhatTheFormReads) {
    TScratchFolder Folder("mainwindow");
    Folder.Write("Setup.ini", "[" + OSName() + "]\nA=a.exe\nB=b.exe\nC=c.exe\n");
    Open("window-untick");
    Driver->ClickRowCheckBox(1);
    RunLoopFor(100);
    EXPECT_TRUE(Driver->RowChecked(0));
    EXPECT_FALSE(Driver->RowChecked(1));
    EXPECT_EQ(Window->RowCheckState(0), csCheckedNormal);
    EXPECT_EQ(Window->RowCheckState(1), csUncheckedNormal);
    EXPECT_EQ(Window->RowCheckState(2), csCheckedNormal);
    Driver->ClickRowCheckBox(1);
    RunLoopFor(100);
    EXPECT_EQ(Window->RowCheckState(1), csCheckedNormal);
}

TEST_F(MainWindowTest, StatusButtonAndRowRedrawReachTheControls) {
    TScratchFolder Folder("mainwindow");
    Folder.Write("Setup.ini", "[" + OSName() + "]\nA=a.exe\n");
    Open("window-updates");
    Window->SetStatusText("正在安装 A 100%");
    Window->SetInstallEnabled(false);
    Window->InvalidateRow(0);
    RunLoopFor(100);
    EXPECT_EQ(Driver->StatusText(), "正在安装 A 100%");
    EXPECT_FALSE(Driver->InstallEnabled());
    Window->Close();
    // Closing the main window ends the loop.
    EXPECT_TRUE(RunLoopUntil([&] { return Application().Terminated(); }, 5000));
    EXPECT_FALSE(Window->Exists());
}

TEST_F(MainWindowTest, NoSetupIniSaysSoAndTheProgramEndsWithTheBox) {
    TScratchFolder Folder("mainwindow");
    Open("window-no-ini");
    EXPECT_TRUE(Box.Shown);
    EXPECT_EQ(Box.Caption, "提示");
    EXPECT_EQ(Box.Text, "找不到 Setup.ini。\n查找的文件夹：" + GetCurrentDir());
    EXPECT_FALSE(Box.Screenshot.empty());
    EXPECT_FALSE(Window->Exists());
    EXPECT_FALSE(Driver->Visible());
    // The program's loop ends without the window ever being shown.
    RunMainWindow(*Form, *Window);
    EXPECT_FALSE(Driver->Visible());
}

TEST_F(MainWindowTest, SectionWithoutRowsShowsTheConfiguredMessage) {
    TScratchFolder Folder("mainwindow");
    Folder.Write("Setup.ini",
                 "[Config]\nTitle=标题\nMsg=本系统没有需要安装的组件。\n[" + OSName() + "]\n");
    Open("window-empty-section");
    EXPECT_TRUE(Box.Shown);
    EXPECT_EQ(Box.Caption, "提示");
    EXPECT_EQ(Box.Text, "本系统没有需要安装的组件。");
    EXPECT_EQ(Driver->Caption(), "标题");
    EXPECT_EQ(Driver->RowCount(), 0);
}

TEST_F(MainWindowTest, TheListIsNamedAfterItsLabelAndCutNamesAreOnlyCut) {
    TScratchFolder Folder("mainwindow");
    const std::string Long = "一个名字很长很长很长很长很长很长很长的组件，它的名字比列还要宽得多";
    Folder.Write("Setup.ini", "[" + OSName() + "]\n" + Long + "=a.exe\n");
    Open("window-long-name");
    EXPECT_EQ(Driver->ListAccessibleName(),
              "本软件需要安装如下组件，如果您的电脑已经安装，请将组件前的钩去掉");
    EXPECT_EQ(Driver->CellText(0, 0), Long);
    if (Driver->ListShowsTips()) {
        EXPECT_EQ(Driver->HoverTip(0), Long);
    } else {
        std::printf("no tip to check: this system's list view shows none\n");
    }
}

// Real key presses: Tab from the button over the link into the list marks the first row,
// and Enter there presses "安装".
TEST_F(MainWindowTest, TabIntoTheListMarksARowAndEnterInstalls) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for key events";
    TScratchFolder Folder("mainwindow-keys");
    const std::string Log = U8(Folder.Path() / "log.txt");
    HelperInstaller(Folder.Path() / ("a" SETUP_EXE_SUFFIX), HelperLogLine(Log, "ran a"));
    Folder.Write("Setup.ini",
                 "[Config]\nTitle=keys\n[" + OSName() + "]\nA=a" SETUP_EXE_SUFFIX "\nB=b.exe\n");
    Open("window-keys");
    EXPECT_EQ(Driver->MarkedRow(), -1);
    ASSERT_TRUE(Driver->TypeKeys("Tab Tab"));
    EXPECT_TRUE(RunLoopUntil([&] { return Driver->ListHasFocus(); }, 3000));
    EXPECT_EQ(Driver->MarkedRow(), 0);
    SaveScreenshot("window-keys-list");
    ASSERT_TRUE(Driver->TypeKeys("Return"));
    // The walk ran: "A" installed, "B" failed, and the window stays saying why.
    EXPECT_TRUE(RunLoopUntil([&] { return Driver->StatusText() == "B：找不到安装程序"; }, 10000))
        << Driver->StatusText();
    EXPECT_TRUE(fs::exists(fs::u8path(Log)));
    EXPECT_EQ(Driver->CellText(0, 1), "完成");
    EXPECT_EQ(Driver->CellText(1, 1), "失败");
}

// The program started with an argument it does not know shows the box of its switches and
// ends; one with a log file that cannot be written says so and ends too, writing nothing.
TEST_F(MainWindowTest, UnknownArgumentsShowTheSwitchesAndTheProgramEnds) {
    TScratchFolder Folder("arguments");
    Folder.Write("Setup.ini", "[Config]\nTitle=T\n[" + OSName() + "]\n组件=a.exe\n");
    struct TCase {
        std::vector<std::string> Args;
        std::string Text;
        int ExitCode;
    };
    const std::string NoFolder = U8(Folder.Path() / "missing" / "setup.log");
    const TCase Cases[] = {
        {{"/help"}, "USAGE", 87},
        {{"/log", "a.log", "b"}, "USAGE", 87},
        {{"/log", NoFolder}, "无法写入日志文件：" + NoFolder, 1622},
    };
    for (const TCase& C : Cases) {
        TSeenMessageBox Seen;
        TTimer Watcher;
        Watcher.SetInterval(50);
        Watcher.SetOnTimer([&](TTimer* Self) {
            if (DismissMessageBox(Seen, "arguments-box")) Self->SetEnabled(false);
        });
        EXPECT_EQ(RunSetupProgram(C.Args, "USAGE"), C.ExitCode) << C.Text;
        EXPECT_TRUE(Seen.Shown) << C.Text;
        EXPECT_EQ(Seen.Text, C.Text);
        EXPECT_EQ(Seen.Caption, "提示");
        Application().ProcessMessages();
        Application().ClearTerminated();
    }
    EXPECT_FALSE(fs::exists(fs::u8path(NoFolder)));
}

} // namespace
