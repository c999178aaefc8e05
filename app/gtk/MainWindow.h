#pragma once
// The main window drawn with GTK 3: a GtkTreeView with a toggle column for the component
// list, a label with the publisher's link, a status bar. Positions are those of
// app/WindowLayout.h, in the same pixels as on Windows at 96 DPI.

#include <gtk/gtk.h>

#include "app/MainWindow.h"

class TMainForm;
struct TListColumn;

class TGtkMainWindow : public TMainWindow {
public:
    explicit TGtkMainWindow(TMainForm& Form);
    ~TGtkMainWindow() override;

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
    bool Exists() const override { return FWindow != nullptr && !FClosed; }

    // The controls, for those who drive the window from outside (tests).
    GtkWidget* Window() const { return FWindow; }
    GtkWidget* SoftTree() const { return FSoftTree; }
    GtkWidget* InstallBtn() const { return FInstallBtn; }
    GtkWidget* WebsiteLabel() const { return FWebsiteLabel; }
    GtkWidget* StatusLabel() const { return FStatusLabel; }
    GtkWidget* Label1() const { return FLabel1; }
    GtkListStore* Rows() const { return FRows; }

private:
    static void OnDestroy(GtkWidget* Widget, gpointer Self);
    static gboolean OnDeleteEvent(GtkWidget* Widget, GdkEvent* Event, gpointer Self);
    void CloseWindow();
    static void OnInstallClicked(GtkButton* Button, gpointer Self);
    static gboolean OnActivateLink(GtkLabel* Label, gchar* Uri, gpointer Self);
    static gboolean OnTreeKeyPress(GtkWidget* Tree, GdkEventKey* Event, gpointer Self);
    static gboolean OnTreeFocusIn(GtkWidget* Tree, GdkEvent* Event, gpointer Self);
    static gboolean OnTreeQueryTooltip(GtkWidget* Tree, gint X, gint Y, gboolean Keyboard,
                                       GtkTooltip* Tip, gpointer Self);
    static void OnToggled(GtkCellRendererToggle* Renderer, gchar* Path, gpointer Self);
    static void CellText(GtkTreeViewColumn* Column, GtkCellRenderer* Renderer, GtkTreeModel* Model,
                         GtkTreeIter* Iter, gpointer Self);
    void CreateControls(GtkWidget* Fixed);
    void CreateSoftTree(GtkWidget* Fixed);
    GtkTreeViewColumn* AddTextColumn(int Column, const TListColumn& Source);

    TMainForm& FForm;
    GtkWidget* FWindow = nullptr;
    GtkWidget* FLabel1 = nullptr;
    GtkWidget* FSoftTree = nullptr;
    GtkWidget* FInstallBtn = nullptr;
    GtkWidget* FWebsiteLabel = nullptr;
    GtkWidget* FStatusBar = nullptr;
    GtkWidget* FStatusLabel = nullptr;
    GtkListStore* FRows = nullptr;
    bool FClosed = false;
    GtkWidget* FQuestion = nullptr; // the question box while one is open
};
