// The real window under Xvfb (and Wine): built from a Setup.ini in a scratch folder, then
// read back from its controls.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "LoopHelpers.h"
#include "ScratchFolder.h"
#include "app/WindowDriver.h"
#include "app/fmMain.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ArtifactFolder(); // before the scratch folder becomes the current directory
        Application().ProcessMessages();
        Application().ClearTerminated();
    }
    void TearDown() override {
        if (HasFailure() && Driver && Window->Exists())
            SaveScreenshot(std::string("failed-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Window.reset();
        Application().ProcessMessages(); // the window's end posts a request to quit
        Application().ClearTerminated();
    }

    // Creates the window as the program does; an information box shown while it is being
    // created is read and dismissed.
    void Open(const std::string& Name) {
        TTimer Watcher;
        Watcher.SetInterval(100);
        Watcher.SetOnTimer([&](TTimer* Self) {
            if (DismissMessageBox(Box, Name + "-message")) Self->SetEnabled(false);
        });
        Window = CreateMainWindow(Form);
        Watcher.SetEnabled(false);
        Window->Show();
        Driver = std::make_unique<TWindowDriver>(*Window);
        RunLoopUntil([&] { return Driver->Visible(); }, 5000);
        RunLoopFor(300); // let it paint
    }

    void SaveScreenshot(const std::string& Name) {
        const std::string Path = Driver->SaveScreenshot(Name);
        EXPECT_FALSE(Path.empty()) << "no screenshot of " << Name;
        std::printf("screenshot: %s\n", Path.c_str());
    }

    TMainForm Form{OSName(), DecimalSeparator()};
    std::unique_ptr<TMainWindow> Window;
    std::unique_ptr<TWindowDriver> Driver;
    TSeenMessageBox Box;
};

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
