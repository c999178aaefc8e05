#pragma once
// The main window as both toolkits draw it: where each control sits, how wide the list's
// columns and rows are, and what the controls say. Pixels at 96 per inch: the Win32 window
// scales them to the screen's DPI, the GTK window uses them as they are. The texts shown
// later live with the code that shows them: the download's status, the boxes' texts and the
// progress cells in app/StatusText.h, an installer's exit code in app/ExitCodes.h, and the
// short status lines and box captions where the walk sets them.

#include <string>

// A control's place in the window's client area.
struct TControlRect {
    int Left, Top, Width, Height;
};

struct TColorRgb {
    int Red, Green, Blue;
};

// A column of the component list: its heading, width and whether its cells hug the right.
struct TListColumn {
    const char* Title;
    int Width;
    bool AlignRight;
};

constexpr int ClientWidth = 440, ClientHeight = 390;
// The space between the window's edges and the controls, left, top and right.
constexpr int Margin = 20;
constexpr int StatusBarHeight = 19;
constexpr int InstallBtnWidth = 75, InstallBtnHeight = 25;

constexpr TControlRect Label1Rect = {Margin, Margin, 384, 12};
constexpr TControlRect SoftTreeRect = {Margin, 47, ClientWidth - 2 * Margin, 283};
constexpr TControlRect InstallBtnRect = {ClientWidth - Margin - InstallBtnWidth, 338,
                                         InstallBtnWidth, InstallBtnHeight};
// The link line's box is fixed, whatever the address: from the margin to just short of the
// button, one line high, so that the text never wraps out of sight. The Windows link control
// cuts a longer address at the box's end; the GTK label is drawn at its natural width.
constexpr TControlRect WebsiteLabelRect = {Margin, 347, 320, 16};
// One simple text across the foot of the window.
constexpr TControlRect StatusBarRect = {0, ClientHeight - StatusBarHeight, ClientWidth,
                                        StatusBarHeight};

// The height of each row of the list, whatever the text's height.
constexpr int RowHeight = 20;
constexpr int SoftTreeColumnCount = 2;
// Column 0 holds the name (the check box sits left of it), column 1 the progress.
extern const TListColumn SoftTreeColumns[SoftTreeColumnCount];

// All the window's text is drawn in one face at this pixel height ("宋体" on Windows).
constexpr int FontHeight = 12;
// The request above the list stands out in red.
constexpr TColorRgb Label1Color = {255, 0, 0};

// The program's name, given to the desktop for its window list and task switcher.
extern const char* const ApplicationTitle;
// The instruction above the list; Setup.ini's [Config] Hint replaces it.
extern const char* const Label1Text;
extern const char* const InstallBtnText;
// The publisher's name and address at the foot of the window, until Setup.ini's [Config]
// Site and Link name the site's own.
extern const char* const WebsiteSite;
extern const char* const WebsiteAddress;
// The line before the link: "来源：Site  网址：".
std::string WebsiteText(const std::string& Site);
