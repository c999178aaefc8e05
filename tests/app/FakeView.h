/*
 * Stands in for the main window: every call the form makes is stored in public fields a test
 * reads, and the test sets check states by writing Rows directly. AddRow starts each row ticked.
 * Confirm records the question and runs WhileAsking inside it, so a test can drive the loop as a
 * modal box would. It then answers with Answer, unless CancelQuestion came meanwhile.
 */
#pragma once
// A window that records what the form does to it, and whose check boxes a test sets.

#include <functional>
#include <string>
#include <vector>

#include "app/MainView.h"

class TFakeView : public TMainView {
public:
    struct TMessage {
        std::string Text, Caption;
    };
    // "(unset)" tells a field the form never set apart from one it set to empty.
    std::string Caption = "(unset)", Status = "(unset)";
    std::string Instruction = "(unset)", Site = "(unset)", Link = "(unset)";
    bool InstallEnabled = true;
    std::vector<TCheckState> Rows;
    std::vector<int> Invalidated;
    std::vector<TMessage> Messages;
    std::vector<std::string> Links;
    std::vector<std::string> Questions;
    bool Answer = false; // to every question
    // Runs inside a question, as the loop runs while a real box is open.
    std::function<void()> WhileAsking;
    bool QuestionCancelled = false;
    std::vector<std::string> StatusHistory;
    int CloseCount = 0;
    bool Closed = false;

    void SetCaption(const std::string& Text) override { Caption = Text; }
    void SetInstruction(const std::string& Text) override { Instruction = Text; }
    void SetWebsite(const std::string& SiteName, const std::string& Address) override {
        Site = SiteName;
        Link = Address;
    }
    void SetStatusText(const std::string& Text) override {
        Status = Text;
        StatusHistory.push_back(Text);
    }
    void SetInstallEnabled(bool Enabled) override { InstallEnabled = Enabled; }
    void ClearRows() override { Rows.clear(); }
    void AddRow() override { Rows.push_back(csCheckedNormal); }
    // at() throws for a row the form never added.
    TCheckState RowCheckState(int Row) const override { return Rows.at(Row); }
    void InvalidateRow(int Row) override { Invalidated.push_back(Row); }
    void ShowInformation(const std::string& Text, const std::string& BoxCaption) override {
        Messages.push_back({Text, BoxCaption});
    }
    bool Confirm(const std::string& Text, const std::string&) override {
        Questions.push_back(Text);
        // Reset for each question, so a cancel during an earlier one does not carry over.
        QuestionCancelled = false;
        if (WhileAsking) WhileAsking();
        return Answer && !QuestionCancelled;
    }
    void CancelQuestion() override { QuestionCancelled = true; }
    void OpenLink(const std::string& Target) override { Links.push_back(Target); }
    // CloseCount also catches a second close, which the Closed flag alone would hide.
    void Close() override {
        Closed = true;
        ++CloseCount;
    }
};
