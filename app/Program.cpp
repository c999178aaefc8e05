#include <cstdlib>

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/MainWindow.h"
#include "app/QuietView.h"
#include "app/SetupLog.h"
#include "app/fmMain.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

std::unique_ptr<TMainWindow> CreateMainWindow(TMainForm& Form) {
    std::unique_ptr<TMainWindow> Window = NewMainWindow(Form);
    Form.SetView(*Window);
    // Before the window is first shown: without a Setup.ini it closes unseen.
    Form.FormCreate();
    return Window;
}

namespace {

// The window with only a box, which ends the program when it is dismissed.
void ShowBoxAndEnd(TMainForm& Form, const std::string& Text) {
    const std::unique_ptr<TMainWindow> Window = NewMainWindow(Form);
    Window->ShowInformation(Text, "提示");
}

const char* ModeName(TRunMode Mode) {
    return Mode == TRunMode::Quiet     ? "quiet"
           : Mode == TRunMode::Passive ? "passive"
                                       : "interactive";
}

} // namespace

int RunSetupProgram(const std::vector<std::string>& Args, const char* UsageText) {
    TMainForm Form(OSName(), DecimalSeparator());
    const TSetupOptions Options = ParseSetupArguments(Args, DefaultLogFile());
    const bool Unattended = Options.Mode != TRunMode::Interactive;
    if (Options.ShowUsage) {
        if (!Unattended) ShowBoxAndEnd(Form, UsageText);
        return ExitUnknownSwitch;
    }
    TSetupLog Log;
    const bool Logging = !Options.LogFile.empty();
    if (Logging) {
        if (!Log.Open(Options.LogFile)) {
            if (!Unattended) ShowBoxAndEnd(Form, "无法写入日志文件：" + Options.LogFile);
            return ExitLogFailed;
        }
        WriteLogHeader(Log, OSName());
        Log.Write({"mode: ", ModeName(Options.Mode)});
        Form.SetLog(&Log);
    }
    Form.SetUnattended(Unattended);
    // SETUP_DOWNLOAD_AHEAD=0 keeps the line free while an installer runs (README): an
    // installer that fetches its own payload then has it to itself.
    const char* Ahead = std::getenv("SETUP_DOWNLOAD_AHEAD");
    if (Ahead && Ahead[0] == '0') {
        Form.SetDownloadAhead(false);
        if (Logging) Log.Write({"downloads ahead of the walk: off (SETUP_DOWNLOAD_AHEAD=0)"});
    }
    int Code;
    if (Options.Mode == TRunMode::Quiet) {
        Code = RunWithoutWindow(Form);
    } else {
        const std::unique_ptr<TMainWindow> Window = CreateMainWindow(Form);
        Code = RunMainWindow(Form, *Window);
    }
    if (Logging) Log.Write({"exit code ", IntToStr(Code)});
    return Code;
}

int RunMainWindow(TMainForm& Form, TMainWindow& Window) {
    Window.Show();
    if (Form.Unattended() && Window.Exists())
        Application().Post([&Form] { Form.StartUnattended(); });
    Application().Run();
    // A download cut off by the close keeps its resume state for the next run.
    Form.FormClose();
    return Form.ExitCode();
}
