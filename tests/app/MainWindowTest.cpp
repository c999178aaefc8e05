// The real window under Xvfb (and Wine): built from a Setup.ini in a scratch folder, then
// read back from its controls.

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "app/WindowFixture.h"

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
    EXPECT_FALSE(Driver->Resizable());
    int Width = 0, Height = 0;
    Driver->ClientSize(Width, Height);
    EXPECT_EQ(Width, 440);
    EXPECT_EQ(Height, 390);
    EXPECT_LE(Driver->DistanceFromScreenCentre(), 40);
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

TEST_F(MainWindowTest, NoSetupIniShowsAnEmptyMessageFirst) {
    TScratchFolder Folder("mainwindow");
    Open("window-no-ini");
    SaveScreenshot("window-no-ini");
    EXPECT_TRUE(Box.Shown);
    EXPECT_EQ(Box.Caption, "提示");
    EXPECT_EQ(Box.Text, "");
    EXPECT_FALSE(Box.Screenshot.empty());
    EXPECT_EQ(Driver->Caption(), "");
    EXPECT_EQ(Driver->RowCount(), 0);
    EXPECT_EQ(Driver->StatusText(), OSName());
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

} // namespace
