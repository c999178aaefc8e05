#include "app/QuietView.h"

#include "app/fmMain.h"
#include "platform/Application.h"

void TQuietView::Close() {
    FClosed = true;
    Application().Terminate();
}

int RunWithoutWindow(TMainForm& Form) {
    TQuietView View;
    Form.SetView(View);
    Form.FormCreate();
    if (!View.Closed()) {
        Application().Post([&Form] { Form.StartUnattended(); });
        Application().Run();
    }
    // A download cut off (Ctrl-C on Linux) keeps its resume state for the next run.
    Form.FormClose();
    return Form.ExitCode();
}
