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

// Looks for an open information box; when there is one, reads it, saves its picture as Name
// and presses its button. False when no box is open.
bool DismissMessageBox(TSeenMessageBox& Seen, const std::string& Name);

// The folder beside the test program's working directory where pictures are kept.
std::string ArtifactFolder();
