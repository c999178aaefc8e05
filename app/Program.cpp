#include <cstdlib>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/SetupLog.h"
#include "app/fmMain.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"

std::unique_ptr<TMainWindow> CreateMainWindow(TMainForm& Form) {
    std::unique_ptr<TMainWindow> Window = NewMainWindow(Form);
    Form.SetView(*Window);
    // Before the window is first shown: without a Setup.ini it closes unseen.
    Form.FormCreate();
    return Window;
}

namespace {

// The window with only a box, which ends the program when it is dismissed.
int ShowBoxAndEnd(TMainForm& Form, const std::string& Text) {
    const std::unique_ptr<TMainWindow> Window = NewMainWindow(Form);
    Window->ShowInformation(Text, "提示");
    return 2;
}

} // namespace

int RunSetupProgram(const std::vector<std::string>& Args, const char* UsageText) {
    TMainForm Form(OSName(), DecimalSeparator());
    const TSetupOptions Options = ParseSetupArguments(Args, DefaultLogFile());
    if (Options.ShowUsage) return ShowBoxAndEnd(Form, UsageText);
    TSetupLog Log;
    if (!Options.LogFile.empty()) {
        if (!Log.Open(Options.LogFile))
            return ShowBoxAndEnd(Form, "无法写入日志文件：" + Options.LogFile);
        WriteLogHeader(Log, OSName());
        Form.SetLog(&Log);
    }
    // The benchmark measures the walk with and without downloads ahead of it.
    const char* Ahead = std::getenv("SETUP_BENCH_DOWNLOAD_AHEAD");
    if (Ahead && Ahead[0] == '0') Form.SetDownloadAhead(false);
    const std::unique_ptr<TMainWindow> Window = CreateMainWindow(Form);
    return RunMainWindow(Form, *Window);
}

int RunMainWindow(TMainForm& Form, TMainWindow& Window) {
    Window.Show();
    Application().Run();
    // A download cut off by the close keeps its resume state for the next run.
    Form.FormClose();
    return 0;
}
