#pragma once
// Tests of the real window: it is built as the program builds it (in a scratch folder that a
// test sets up first) and read and driven through TWindowDriver. A failing test leaves a
// picture of the window under the artifact folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "LoopHelpers.h"
#include "app/WindowDriver.h"
#include "app/fmMain.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ArtifactFolder(); // before a scratch folder becomes the current directory
    }
    void TearDown() override {
        if (HasFailure() && Driver && Window->Exists())
            SaveScreenshot(std::string("failed-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Close();
    }

    // Creates the form and its window as the program does; an information box shown while
    // it is being created is read and dismissed. A window open before is closed first.
    // Log, when given, is the form's log from the start, as the log switch makes it.
    void Open(const std::string& Name, TSetupLog* Log = nullptr) {
        Close();
        Form = std::make_unique<TMainForm>(OSName(), DecimalSeparator());
        Form->SetLog(Log);
        TTimer Watcher;
        Watcher.SetInterval(100);
        Watcher.SetOnTimer([&](TTimer* Self) {
            if (DismissMessageBox(Box, Name + "-message")) Self->SetEnabled(false);
        });
        Window = CreateMainWindow(*Form);
        Watcher.SetEnabled(false);
        Window->Show();
        Driver = std::make_unique<TWindowDriver>(*Window);
        RunLoopUntil([&] { return Driver->Visible() || !Window->Exists(); }, 5000);
        RunLoopFor(300); // let it paint
    }

    void Close() {
        Driver.reset();
        Window.reset();
        Form.reset();
        Application().ProcessMessages(); // the window's end posts a request to quit
        Application().ClearTerminated();
    }

    void SaveScreenshot(const std::string& Name) {
        const std::string Path = Driver->SaveScreenshot(Name);
        EXPECT_FALSE(Path.empty()) << "no screenshot of " << Name;
        std::printf("screenshot: %s\n", Path.c_str());
    }

    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TMainWindow> Window;
    std::unique_ptr<TWindowDriver> Driver;
    TSeenMessageBox Box;
};
