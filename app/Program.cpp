#include "app/MainWindow.h"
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

int RunSetupProgram() {
    TMainForm Form(OSName(), DecimalSeparator());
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
