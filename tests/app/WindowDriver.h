#pragma once
// Drives the real main window from inside the test program: reads its controls as the user
// sees them, clicks them, and takes screenshots. One implementation per toolkit.

#include <string>

#include "app/MainWindow.h"

class TWindowDriver {
public:
    explicit TWindowDriver(TMainWindow& Window);

    std::string Caption() const;
    std::string StatusText() const;
    // The red instruction above the list; the link line at the foot as it reads, and the
    // address its link opens.
    std::string Instruction() const;
    std::string WebsiteLine() const;
    std::string WebsiteTarget() const;
    std::string ColumnTitle(int Column) const;
    int RowCount() const;
    std::string CellText(int Row, int Column) const;
    bool RowChecked(int Row) const;
    void ClickRowCheckBox(int Row);
    bool InstallEnabled() const;
    // Presses the install button as a mouse click does; its handler has run on return.
    void ClickInstall();
    // How often the list has been painted since the first driver on this window was made.
    int PaintCount() const;
    // Whether the whole link line, address included, fits into its label on one line.
    bool LinkFullyShown() const;
    bool Visible() const;
    bool Resizable() const;
    // The client area's size in layout pixels (96 per inch).
    void ClientSize(int& Width, int& Height) const;
    // How far the window's centre lies from the screen's, in pixels.
    int DistanceFromScreenCentre() const;
    // Whether the list has the keyboard focus, and the row that is both selected and marked
    // for the keyboard (-1 when none).
    bool ListHasFocus() const;
    int MarkedRow() const;
    // What a screen reader calls the list.
    std::string ListAccessibleName() const;
    // Types Keys (xdotool's names, blank-separated: "Tab Tab Return") into the window as the
    // X server's own key events, after giving it the input focus; the loop keeps turning
    // until the keys are typed. False when they could not be sent.
    bool TypeKeys(const std::string& Keys);
    // Moves the X server's pointer onto the row's name and returns the text of the tip that
    // shows within 3 s; empty when none shows. The pointer is moved off the window after.
    std::string HoverTip(int Row);
    // Whether the toolkit's list shows tips at all on this system.
    bool ListShowsTips() const;
    // Saves the window's picture as Name plus the toolkit's image suffix under the test's
    // artifact folder; returns the file's path, empty on failure.
    std::string SaveScreenshot(const std::string& Name) const;

private:
    TMainWindow& FWindow;
};

// An information box open on this thread.
struct TSeenMessageBox {
    bool Shown = false;
    std::string Caption, Text, Screenshot;
};

// Looks for an open box; when there is one, reads it, saves its picture as Name and presses
// its button (a question's yes or no, as Yes says). False when no box is open.
bool DismissMessageBox(TSeenMessageBox& Seen, const std::string& Name, bool Yes = true);

// Runs a shell command line of the machine (not of the emulated system) and keeps the loop
// turning until it has ended; false when it could not be started or did not end in time.
bool RunHostCommand(const std::string& Command, unsigned TimeoutMs = 15000);

// The folder beside the test program's working directory where pictures are kept.
std::string ArtifactFolder();
