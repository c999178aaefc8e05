#pragma once
// The main window drawn with Win32 controls: a report ListView with check boxes for the
// component list, a SysLink for the publisher's link, a status bar with one simple text.

#include <windows.h>

#include <commctrl.h>

#include "app/MainWindow.h"

class TMainForm;
struct TControlRect;
struct TListColumn;

class TWin32MainWindow : public TMainWindow {
public:
    explicit TWin32MainWindow(TMainForm& Form);
    ~TWin32MainWindow() override;

    void SetCaption(const std::string& Text) override;
    void SetInstruction(const std::string& Text) override;
    void SetWebsite(const std::string& Site, const std::string& Link) override;
    void SetStatusText(const std::string& Text) override;
    void SetInstallEnabled(bool Enabled) override;
    void ClearRows() override;
    void AddRow() override;
    TCheckState RowCheckState(int Row) const override;
    void InvalidateRow(int Row) override;
    void ShowInformation(const std::string& Text, const std::string& Caption) override;
    bool Confirm(const std::string& Text, const std::string& Caption) override;
    void CancelQuestion() override;
    void OpenLink(const std::string& Target) override;
    void Close() override;
    void Show() override;
    // Closed windows are hidden, not destroyed: the walk may still read their rows.
    bool Exists() const override { return FHandle != nullptr && !FClosed; }

    // The controls, for those who drive the window from outside (tests).
    HWND Handle() const { return FHandle; }
    HWND SoftTree() const { return FSoftTree; }
    HWND StatusBar() const { return FStatusBar; }
    HWND InstallBtn() const { return FInstallBtn; }
    HWND WebsiteLabel() const { return FWebsiteLabel; }
    HWND Label1() const { return FLabel1; }

private:
    static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleNotify(NMHDR& Header);
    LRESULT HandleCtlColorStatic(HDC Dc, HWND Control);
    void CloseWindow();
    void MarkFirstRow();
    void FillCellText(LVITEMW& Item);
    void FillInfoTip(NMLVGETINFOTIPW& Tip);
    void CreateControls();
    void CreateSoftTree();
    void AddColumn(int Index, const TListColumn& Source);
    HWND CreateControl(const wchar_t* Class, const wchar_t* Text, DWORD Style,
                       const TControlRect& Rect, int Id);
    int Scaled(int Value) const;

    TMainForm& FForm;
    int FDpi = 96;
    HWND FHandle = nullptr;
    bool FClosed = false;
    HWND FLabel1 = nullptr;
    HWND FSoftTree = nullptr;
    HWND FInstallBtn = nullptr;
    HWND FWebsiteLabel = nullptr;
    HWND FStatusBar = nullptr;
    HFONT FFont = nullptr;
    // Blank images one pixel wide: a list's rows are as high as its small images.
    HIMAGELIST FRowHeightImages = nullptr;
};
