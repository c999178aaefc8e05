#pragma once
// The main window's logic: start-up, the [Config] values of Setup.ini and the component
// list. The window itself is drawn by app/win32 or app/gtk and reached through TMainView.

#include <string>
#include <vector>

#include "app/MainView.h"

// The record of one row of the component list.
struct TSoftData {
    std::string Name;  // the key in Setup.ini
    std::string Path;  // its value: a local path or an "http://" address
    float Percent = 0; // download progress
};

// The publisher's line at the foot of the window, and its link (a bare host name).
extern const char* const WebsiteText;
extern const char* const WebsiteAddress;
extern const char* const ApplicationTitle;

class TMainForm {
public:
    // OSName names the component section; DecimalSeparator is the user's.
    TMainForm(std::string OSName, std::string DecimalSeparator);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The window calls this once its controls exist, before it is first shown.
    void SetView(TMainView& View) { FView = &View; }

    // Handlers, called by the window.
    void FormCreate();
    void InstallBtnClick();
    void WebsiteLabelLinkClick(const std::string& Link);
    std::string SoftTreeGetText(int Row, int Column) const;

    int RowCount() const { return static_cast<int>(FRows.size()); }
    const TSoftData& Row(int Index) const { return FRows[static_cast<std::size_t>(Index)]; }
    const std::string& Msg() const { return FMsg; }

    static bool IsRemoteSource(const std::string& Path);

private:
    void LoadConfig();
    void LoadSoftList(const std::string& Section);

    TMainView* FView = nullptr;
    std::string FOSName;
    std::string FDecimalSeparator;
    std::string FMsg;
    std::vector<TSoftData> FRows;
};
