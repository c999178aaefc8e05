#pragma once
// What TMainForm needs of its window. The window (app/win32, app/gtk) draws the controls and
// keeps the rows' check boxes; the form keeps the rows' data and gives their cell texts
// (TMainForm::SoftTreeGetText). Rows are numbered from 0 in the order they were added.

#include <string>

// A row's check box. Only csCheckedNormal counts as ticked; a box that the mouse holds down
// is in one of the pressed states.
enum TCheckState { csUncheckedNormal, csUncheckedPressed, csCheckedNormal, csCheckedPressed };

class TMainView {
public:
    virtual ~TMainView() = default;

    virtual void SetCaption(const std::string& Text) = 0;
    // The instruction above the list (drawn in red).
    virtual void SetInstruction(const std::string& Text) = 0;
    // The publisher's line at the foot: the site's name, and the address that its link shows
    // and opens.
    virtual void SetWebsite(const std::string& Site, const std::string& Link) = 0;
    virtual void SetStatusText(const std::string& Text) = 0;
    virtual void SetInstallEnabled(bool Enabled) = 0;

    virtual void ClearRows() = 0;
    // Appends a row at the end of the list, its box ticked.
    virtual void AddRow() = 0;
    virtual TCheckState RowCheckState(int Row) const = 0;
    // Has the row drawn again with the form's current cell texts.
    virtual void InvalidateRow(int Row) = 0;

    // An information box with one OK button, owned by the window; returns when dismissed.
    virtual void ShowInformation(const std::string& Text, const std::string& Caption) = 0;
    // A question with the buttons yes and no, owned by the window, no being the default;
    // true for yes. Returns when answered.
    virtual bool Confirm(const std::string& Text, const std::string& Caption) = 0;
    // Takes away the question that Confirm shows, which then returns false; nothing when
    // none is open. For a question that no longer applies.
    virtual void CancelQuestion() = 0;
    // Opens a web address with the desktop's handler; failures show nothing.
    virtual void OpenLink(const std::string& Target) = 0;
    // Closes the window, which ends the program.
    virtual void Close() = 0;
};
