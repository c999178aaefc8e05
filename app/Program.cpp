#include "app/MainWindow.h"
#include "app/fmMain.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"

int RunSetupProgram() {
    TMainForm Form(OSName(), DecimalSeparator());
    const std::unique_ptr<TMainWindow> Window = CreateMainWindow(Form);
    Window->Show();
    Application().Run();
    return 0;
}
