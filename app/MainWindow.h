#pragma once
// The platform's main window for a TMainForm. CreateMainWindow builds it hidden with all its
// controls, joins it to the form and runs the form's FormCreate; Show then shows it.

#include <memory>
#include <string>
#include <vector>

#include "app/MainView.h"

class TMainForm;

// The program's main window: closing it, or its destruction, ends the message loop (each
// toolkit's way), so its end is the program's end.
class TMainWindow : public TMainView {
public:
    virtual void Show() = 0;
    // Whether the window still exists (it is gone once closed).
    virtual bool Exists() const = 0;
};

// The window, hidden, with all its controls laid out as app/WindowLayout.h says; not yet
// joined to the form. Implemented by app/win32 and app/gtk.
std::unique_ptr<TMainWindow> NewMainWindow(TMainForm& Form);

// NewMainWindow, then the form is given the window as its view and runs FormCreate.
std::unique_ptr<TMainWindow> CreateMainWindow(TMainForm& Form);

// The program after the platform's own preparations: reads its switches (Args, without the
// program's name), determines what the form needs of the system, creates the window (none
// with /quiet) and runs the message loop until the window is closed. UsageText is the box
// that lists the platform's switches, shown for an argument the program does not know.
// Returns the program's exit code (app/ExitCodes.h).
int RunSetupProgram(const std::vector<std::string>& Args, const char* UsageText);

// The part of RunSetupProgram after the window exists: shows it (and, for an unattended
// form, starts the walk), runs the loop until the window is closed and lets a download that
// the close cut off save its state. Returns the form's exit code.
int RunMainWindow(TMainForm& Form, TMainWindow& Window);
