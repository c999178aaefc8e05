#pragma once
// The program without any window (/quiet; on Linux --quiet, which needs no display at all):
// a view that keeps the rows' boxes, every one ticked, and shows nothing. The form, set
// unattended, writes what a box would have said to the log.

#include <vector>

#include "app/MainView.h"

class TMainForm;

class TQuietView : public TMainView {
public:
    void SetCaption(const std::string&) override {}
    void SetInstruction(const std::string&) override {}
    void SetWebsite(const std::string&, const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void SetInstallEnabled(bool) override {}
    void ClearRows() override { FRows = 0; }
    void AddRow() override { ++FRows; }
    TCheckState RowCheckState(int Row) const override {
        return Row >= 0 && Row < FRows ? csCheckedNormal : csUncheckedNormal;
    }
    void InvalidateRow(int) override {}
    void ShowInformation(const std::string&, const std::string&) override {}
    bool Confirm(const std::string&, const std::string&) override { return true; }
    void CancelQuestion() override {}
    void OpenLink(const std::string&) override {}
    // Ends the loop, as closing the window would.
    void Close() override;
    bool Closed() const { return FClosed; }

private:
    int FRows = 0;
    bool FClosed = false;
};

// Reads Setup.ini, walks every row and ends when the walk does; the program's exit code.
// The form is set unattended by the caller.
int RunWithoutWindow(TMainForm& Form);
