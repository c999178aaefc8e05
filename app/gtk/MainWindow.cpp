/*
 * Builds and drives the installer's main window with GTK 3, placing every control at fixed pixel
 * positions and sending clicks, toggles, link activations and close requests to the form. The
 * component list keeps only one value per row, its check state; every cell's text is fetched from
 * the form whenever the cell is drawn, so rows must be redrawn to show new text. The constructor
 * builds all controls but leaves the window hidden until Show. Closing hides the window and stops
 * the loop rather than destroying it, and the destroy signal clears the stored window pointer.
 */
#include "app/gtk/MainWindow.h"

#include "app/StatusText.h"
#include "app/WindowLayout.h"
#include "app/fmMain.h"
#include "platform/Application.h"

namespace {

// The Windows font is "宋体"; any Chinese-capable face of the same size stands in.
const char* const WindowCss = R"(
.setup-main, .setup-main * {
  font-family: "SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif;
  font-size: %dpx;
}
.setup-main label.setup-label1 { color: #%02x%02x%02x; }
.setup-main button.setup-install { padding: 0 6px; min-height: 0; }
.setup-main .setup-status { border-top: 1px solid alpha(black, 0.15); }
.setup-main treeview.view header button { padding: 0 4px; min-height: 0; }
)";

// The list store holds one boolean column, so ColCount is 1; the visible texts are never stored in
// it.
enum { ColChecked, ColCount };

// The provider is added to the whole screen, so a second window reuses the rules and the static
// flag keeps them from being added twice.
void InstallCss() {
    static bool Installed = false;
    if (Installed) return;
    // FontHeight fills %d, and the three colour parts fill the %02x slots in order as two-digit
    // hex, e.g. red 255, green 0, blue 0 gives ff0000.
    gchar* Css = g_strdup_printf(WindowCss, FontHeight, Label1Color.Red, Label1Color.Green,
                                 Label1Color.Blue);
    GtkCssProvider* Provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(Provider, Css, -1, nullptr);
    g_free(Css);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(Provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so this one can be released at once.
    g_object_unref(Provider);
    Installed = true;
}

void AddClass(GtkWidget* Widget, const char* Name) {
    gtk_style_context_add_class(gtk_widget_get_style_context(Widget), Name);
}

// The control's position is fixed inside the GtkFixed, and its size is requested rather than left
// to its content.
void Place(GtkWidget* Fixed, GtkWidget* Widget, const TControlRect& Rect) {
    gtk_widget_set_size_request(Widget, Rect.Width, Rect.Height);
    gtk_fixed_put(GTK_FIXED(Fixed), Widget, Rect.Left, Rect.Top);
}

// The name when it is wider than the room its column gives it (the box takes about a row's
// height of that); empty otherwise.
std::string NameIfCut(GtkTreeView* View, GtkTreePath* Path, GtkTreeViewColumn* Column,
                      const std::string& Name) {
    PangoLayout* Layout = gtk_widget_create_pango_layout(GTK_WIDGET(View), Name.c_str());
    int TextWidth = 0, TextHeight = 0;
    pango_layout_get_pixel_size(Layout, &TextWidth, &TextHeight);
    g_object_unref(Layout);
    GdkRectangle Cell;
    gtk_tree_view_get_cell_area(View, Path, Column, &Cell);
    // Worked example: if RowHeight were 16 and the cell were 200 pixels wide, 168 pixels are left
    // for the name. A 170-pixel name is returned, and a 160-pixel one gives an empty string.
    return TextWidth > Cell.width - 2 * RowHeight ? Name : std::string();
}

// Negative rows are rejected before GTK is asked, and a row past the end makes the GTK call fail.
// Either way the iterator is left unset.
bool NthRow(GtkListStore* Rows, int Row, GtkTreeIter& Iter) {
    return Row >= 0 &&
           gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(Rows), &Iter, nullptr, Row) != FALSE;
}

} // namespace

std::unique_ptr<TMainWindow> NewMainWindow(TMainForm& Form) {
    return std::make_unique<TGtkMainWindow>(Form);
}

TGtkMainWindow::TGtkMainWindow(TMainForm& Form) : FForm(Form) {
    InstallCss();
    // The CSS must be installed before any widget exists, so the first widgets already take its
    // rules.
    FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    AddClass(FWindow, "setup-main");
    gtk_window_set_resizable(GTK_WINDOW(FWindow), FALSE);
    gtk_window_set_position(GTK_WINDOW(FWindow), GTK_WIN_POS_CENTER);
    g_signal_connect(FWindow, "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(FWindow, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    GtkWidget* Fixed = gtk_fixed_new();
    gtk_widget_set_size_request(Fixed, ClientWidth, ClientHeight);
    gtk_container_add(GTK_CONTAINER(FWindow), Fixed);
    CreateControls(Fixed);
    // Only the contents are shown here. The window itself stays hidden until Show, so the form can
    // fill in texts and rows first.
    gtk_widget_show_all(Fixed);
}

TGtkMainWindow::~TGtkMainWindow() {
    // OnDestroy has set FWindow to null if GTK already destroyed the window, so it is not
    // destroyed twice.
    if (FWindow) gtk_widget_destroy(FWindow);
    // The tree view holds its own reference to the store; this releases the one taken by
    // gtk_list_store_new.
    if (FRows) g_object_unref(FRows);
}

void TGtkMainWindow::CreateControls(GtkWidget* Fixed) {
    FLabel1 = gtk_label_new(Label1Text);
    AddClass(FLabel1, "setup-label1");
    gtk_label_set_xalign(GTK_LABEL(FLabel1), 0);
    Place(Fixed, FLabel1, Label1Rect);

    CreateSoftTree(Fixed);

    FInstallBtn = gtk_button_new_with_label(InstallBtnText);
    AddClass(FInstallBtn, "setup-install");
    gtk_widget_set_can_default(FInstallBtn, TRUE); // Enter anywhere presses it
    g_signal_connect(FInstallBtn, "clicked", G_CALLBACK(OnInstallClicked), this);
    Place(Fixed, FInstallBtn, InstallBtnRect);

    // SetWebsite writes into this label, so the label must exist before that call.
    FWebsiteLabel = gtk_label_new(nullptr);
    SetWebsite(WebsiteSite, WebsiteAddress);
    gtk_label_set_xalign(GTK_LABEL(FWebsiteLabel), 0);
    g_signal_connect(FWebsiteLabel, "activate-link", G_CALLBACK(OnActivateLink), this);
    Place(Fixed, FWebsiteLabel, WebsiteLabelRect);

    // A status bar with a single panel is one simple text.
    FStatusBar = gtk_event_box_new();
    AddClass(FStatusBar, "setup-status");
    FStatusLabel = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(FStatusLabel), 0);
    gtk_label_set_ellipsize(GTK_LABEL(FStatusLabel), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(FStatusLabel, 4);
    gtk_container_add(GTK_CONTAINER(FStatusBar), FStatusLabel);
    Place(Fixed, FStatusBar, StatusBarRect);

    // Tab order: the button, the link, then the list.
    GList* Chain = nullptr;
    Chain = g_list_append(Chain, FInstallBtn);
    Chain = g_list_append(Chain, FWebsiteLabel);
    // The tree sits inside its scrolled window, so the scroller is what joins the container's
    // focus chain. Label1 and the status bar are left out and never take focus by Tab.
    Chain = g_list_append(Chain, gtk_widget_get_parent(FSoftTree));
    // gtk_container_set_focus_chain is deprecated in GTK 3, so its warning is silenced around the
    // call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(Fixed), Chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(Chain);
}

void TGtkMainWindow::CreateSoftTree(GtkWidget* Fixed) {
    FRows = gtk_list_store_new(ColCount, G_TYPE_BOOLEAN);
    FSoftTree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(FRows));
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(FSoftTree), FALSE);
    // Screen readers name the list after the label above it.
    atk_object_set_name(gtk_widget_get_accessible(FSoftTree), Label1Text);
    g_signal_connect(FSoftTree, "key-press-event", G_CALLBACK(OnTreeKeyPress), this);
    g_signal_connect(FSoftTree, "focus-in-event", G_CALLBACK(OnTreeFocusIn), this);
    gtk_widget_set_has_tooltip(FSoftTree, TRUE);
    g_signal_connect(FSoftTree, "query-tooltip", G_CALLBACK(OnTreeQueryTooltip), this);

    // Column 0 is the name column. The toggle is packed into that same column instead of a column
    // of its own.
    GtkTreeViewColumn* Name = AddTextColumn(0, SoftTreeColumns[0]);
    GtkCellRenderer* Check = gtk_cell_renderer_toggle_new();
    g_signal_connect(Check, "toggled", G_CALLBACK(OnToggled), this);
    gtk_tree_view_column_pack_start(Name, Check, FALSE);
    gtk_cell_layout_reorder(GTK_CELL_LAYOUT(Name), Check, 0); // the box left of the name
    // The box shows the row's ColChecked value, and OnToggled flips that value when the box is
    // clicked.
    gtk_tree_view_column_add_attribute(Name, Check, "active", ColChecked);
    for (int Column = 1; Column < SoftTreeColumnCount; ++Column)
        AddTextColumn(Column, SoftTreeColumns[Column]);
    // The space right of the columns stays empty instead of widening the last one.
    gtk_tree_view_append_column(GTK_TREE_VIEW(FSoftTree), gtk_tree_view_column_new());

    GtkWidget* Scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(Scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(Scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(Scroller), FSoftTree);
    Place(Fixed, Scroller, SoftTreeRect);
}

GtkTreeViewColumn* TGtkMainWindow::AddTextColumn(int Column, const TListColumn& Source) {
    const float Align = Source.AlignRight ? 1.0f : 0.0f;
    GtkCellRenderer* Text = gtk_cell_renderer_text_new();
    // The same alignment is used for the cells and the header, so a right-aligned column has
    // right-aligned numbers under a right-aligned title.
    g_object_set(Text, "xalign", Align, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    // The height is fixed at RowHeight and the width at -1, so row height does not depend on the
    // font's measure.
    gtk_cell_renderer_set_fixed_size(Text, -1, RowHeight);
    GtkTreeViewColumn* Col = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(Col, Source.Title);
    gtk_tree_view_column_set_alignment(Col, Align);
    gtk_tree_view_column_set_sizing(Col, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(Col, Source.Width);
    gtk_tree_view_column_set_resizable(Col, TRUE);
    gtk_tree_view_column_pack_start(Col, Text, TRUE);
    // Every text column shares the single CellText callback. This tag tells it which of the form's
    // columns the renderer shows.
    g_object_set_data(G_OBJECT(Text), "setup-column", GINT_TO_POINTER(Column));
    gtk_tree_view_column_set_cell_data_func(Col, Text, CellText, this, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(FSoftTree), Col);
    return Col;
}

void TGtkMainWindow::CellText(GtkTreeViewColumn*, GtkCellRenderer* Renderer, GtkTreeModel* Model,
                              GtkTreeIter* Iter, gpointer Self) {
    GtkTreePath* Path = gtk_tree_model_get_path(Model, Iter);
    // The list is flat, so the path holds one index, which is the row number the form expects.
    const int Row = gtk_tree_path_get_indices(Path)[0];
    gtk_tree_path_free(Path);
    const int Column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Renderer), "setup-column"));
    const std::string Text = static_cast<TGtkMainWindow*>(Self)->FForm.SoftTreeGetText(Row, Column);
    g_object_set(Renderer, "text", Text.c_str(), nullptr);
}

// In the list Enter would toggle or activate a row; here it presses the default button, as
// everywhere else in the window.
gboolean TGtkMainWindow::OnTreeKeyPress(GtkWidget*, GdkEventKey* Event, gpointer Self) {
    if (Event->keyval != GDK_KEY_Return && Event->keyval != GDK_KEY_KP_Enter &&
        Event->keyval != GDK_KEY_ISO_Enter)
        return FALSE;
    gtk_window_activate_default(GTK_WINDOW(static_cast<TGtkMainWindow*>(Self)->FWindow));
    return TRUE;
}

// A list entered with no row selected would show no focus at all: the first row takes it.
gboolean TGtkMainWindow::OnTreeFocusIn(GtkWidget* Tree, GdkEvent*, gpointer) {
    GtkTreeSelection* Selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(Tree));
    GtkTreeModel* Model = gtk_tree_view_get_model(GTK_TREE_VIEW(Tree));
    GtkTreeIter First;
    if (gtk_tree_selection_count_selected_rows(Selection) > 0 ||
        !gtk_tree_model_get_iter_first(Model, &First))
        return FALSE;
    GtkTreePath* Path = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(Tree), Path, nullptr, FALSE);
    gtk_tree_path_free(Path);
    // Returning FALSE lets the tree finish its usual focus-in handling after the cursor is set.
    return FALSE;
}

// A name wider than its column is cut with "…"; the tip shows it whole. A failed row's tip
// also says why.
gboolean TGtkMainWindow::OnTreeQueryTooltip(GtkWidget* Tree, gint X, gint Y, gboolean Keyboard,
                                            GtkTooltip* Tip, gpointer Self) {
    GtkTreeView* View = GTK_TREE_VIEW(Tree);
    GtkTreePath* Path = nullptr;
    GtkTreeIter Iter;
    // GTK converts the coordinates to the tree's own frame and finds the row under them, or the
    // cursor row for a keyboard tip. It returns FALSE when there is no row there.
    if (!gtk_tree_view_get_tooltip_context(View, &X, &Y, Keyboard, nullptr, &Path, &Iter))
        return FALSE;
    const int Row = gtk_tree_path_get_indices(Path)[0];
    const TMainForm& Form = static_cast<TGtkMainWindow*>(Self)->FForm;
    // Only the name column is measured, since only names get a tip for being cut.
    GtkTreeViewColumn* Name = gtk_tree_view_get_column(View, 0);
    const std::string Text = RowTipText(NameIfCut(View, Path, Name, Form.SoftTreeGetText(Row, 0)),
                                        Form.SoftTreeGetHint(Row));
    if (!Text.empty()) {
        gtk_tooltip_set_text(Tip, Text.c_str());
        // The tip is placed over the whole row rather than at the pointer.
        gtk_tree_view_set_tooltip_row(View, Tip, Path);
    }
    gtk_tree_path_free(Path);
    // Returning FALSE when the text is empty means no tip appears for that row.
    return !Text.empty();
}

void TGtkMainWindow::OnToggled(GtkCellRendererToggle*, gchar* Path, gpointer Self) {
    GtkTreeModel* Model = GTK_TREE_MODEL(static_cast<TGtkMainWindow*>(Self)->FRows);
    GtkTreeIter Iter;
    // The renderer hands in the row as a path string, and a string naming no row is ignored.
    if (!gtk_tree_model_get_iter_from_string(Model, &Iter, Path)) return;
    gboolean Checked = FALSE;
    gtk_tree_model_get(Model, &Iter, ColChecked, &Checked, -1);
    // Changing the store makes the tree redraw the row, so the box shows the new state with no
    // further call.
    gtk_list_store_set(GTK_LIST_STORE(Model), &Iter, ColChecked, !Checked, -1);
}

// Closing hides the window and ends the loop; the controls live on until the program ends,
// so an installer step that is under way can finish its walk.
gboolean TGtkMainWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer Self) {
    static_cast<TGtkMainWindow*>(Self)->CloseWindow();
    // Returning TRUE stops GTK's default handling, which would destroy the window.
    return TRUE;
}

void TGtkMainWindow::CloseWindow() {
    // The form can refuse the close through FormCloseQuery. FClosed makes a second close request
    // do nothing.
    if (FClosed || !FWindow || !FForm.FormCloseQuery()) return;
    FClosed = true;
    gtk_widget_hide(FWindow);
    Application().Terminate();
}

void TGtkMainWindow::OnDestroy(GtkWidget*, gpointer Self) {
    // The pointer is cleared first, so the destructor and Exists never touch the destroyed widget.
    static_cast<TGtkMainWindow*>(Self)->FWindow = nullptr;
    Application().Terminate();
}

void TGtkMainWindow::OnInstallClicked(GtkButton*, gpointer Self) {
    static_cast<TGtkMainWindow*>(Self)->FForm.InstallBtnClick();
}

gboolean TGtkMainWindow::OnActivateLink(GtkLabel*, gchar* Uri, gpointer Self) {
    static_cast<TGtkMainWindow*>(Self)->FForm.WebsiteLabelLinkClick(Uri);
    // Returning TRUE keeps GTK from opening the address itself, so the form alone decides what
    // happens.
    return TRUE;
}

void TGtkMainWindow::SetCaption(const std::string& Text) {
    gtk_window_set_title(GTK_WINDOW(FWindow), Text.c_str());
}

void TGtkMainWindow::SetInstruction(const std::string& Text) {
    gtk_label_set_text(GTK_LABEL(FLabel1), Text.c_str());
    // This keeps the list's accessible name equal to the label's text, as set in CreateSoftTree.
    atk_object_set_name(gtk_widget_get_accessible(FSoftTree), Text.c_str());
}

// Escaped, so that the site's words show as they are written, whatever they hold.
void TGtkMainWindow::SetWebsite(const std::string& Site, const std::string& Link) {
    // Link fills both the href and the visible text. Example: a site named A&B is shown as A&B and
    // not read as markup.
    gchar* Markup = g_markup_printf_escaped("%s<a href=\"%s\">%s</a>", WebsiteText(Site).c_str(),
                                            Link.c_str(), Link.c_str());
    gtk_label_set_markup(GTK_LABEL(FWebsiteLabel), Markup);
    g_free(Markup);
}

void TGtkMainWindow::SetStatusText(const std::string& Text) {
    gtk_label_set_text(GTK_LABEL(FStatusLabel), Text.c_str());
}

void TGtkMainWindow::SetInstallEnabled(bool Enabled) {
    gtk_widget_set_sensitive(FInstallBtn, Enabled);
}

void TGtkMainWindow::ClearRows() {
    // Clearing the rows also drops their check states.
    gtk_list_store_clear(FRows);
}

void TGtkMainWindow::AddRow() {
    GtkTreeIter Iter;
    // Passing -1 appends the row at the end, and each new row starts checked. Its texts come from
    // the form through CellText.
    gtk_list_store_insert_with_values(FRows, &Iter, -1, ColChecked, TRUE, -1);
}

TCheckState TGtkMainWindow::RowCheckState(int Row) const {
    GtkTreeIter Iter;
    gboolean Checked = FALSE;
    if (NthRow(FRows, Row, Iter))
        gtk_tree_model_get(GTK_TREE_MODEL(FRows), &Iter, ColChecked, &Checked, -1);
    // A row that does not exist reads as unchecked.
    return Checked ? csCheckedNormal : csUncheckedNormal;
}

void TGtkMainWindow::InvalidateRow(int Row) {
    GtkTreeIter Iter;
    if (!NthRow(FRows, Row, Iter)) return;
    GtkTreePath* Path = gtk_tree_model_get_path(GTK_TREE_MODEL(FRows), &Iter);
    // Texts live in the form and not in the store, so this signal is what makes the view call
    // CellText again for the row.
    gtk_tree_model_row_changed(GTK_TREE_MODEL(FRows), Path, &Iter);
    gtk_tree_path_free(Path);
}

void TGtkMainWindow::ShowInformation(const std::string& Text, const std::string& Caption) {
    // The "%s" format keeps a percent sign in Text from being read as a conversion.
    GtkWidget* Box = gtk_message_dialog_new(GTK_WINDOW(FWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", Text.c_str());
    gtk_window_set_title(GTK_WINDOW(Box), Caption.c_str());
    // gtk_dialog_run blocks in a nested loop until the box is answered.
    gtk_dialog_run(GTK_DIALOG(Box));
    gtk_widget_destroy(Box);
}

bool TGtkMainWindow::Confirm(const std::string& Text, const std::string& Caption) {
    GtkWidget* Box =
        gtk_message_dialog_new(GTK_WINDOW(FWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_YES_NO, "%s", Text.c_str());
    gtk_window_set_title(GTK_WINDOW(Box), Caption.c_str());
    // With NO as the default, Enter answers no.
    gtk_dialog_set_default_response(GTK_DIALOG(Box), GTK_RESPONSE_NO);
    // FQuestion is set only while the box runs, so CancelQuestion reaches this box and no other.
    FQuestion = Box;
    // Closing the box without a button returns a response other than YES, which counts as no.
    const bool Yes = gtk_dialog_run(GTK_DIALOG(Box)) == GTK_RESPONSE_YES;
    FQuestion = nullptr;
    gtk_widget_destroy(Box);
    return Yes;
}

void TGtkMainWindow::CancelQuestion() {
    // This response makes gtk_dialog_run in Confirm return, so Confirm gives false.
    if (FQuestion) gtk_dialog_response(GTK_DIALOG(FQuestion), GTK_RESPONSE_NO);
}

void TGtkMainWindow::OpenLink(const std::string& Target) {
    // The link is a bare host name; the desktop's handlers want an address with a scheme.
    const std::string Uri = Target.find("://") == std::string::npos ? "http://" + Target : Target;
    gtk_show_uri_on_window(FWindow ? GTK_WINDOW(FWindow) : nullptr, Uri.c_str(), GDK_CURRENT_TIME,
                           nullptr);
}

void TGtkMainWindow::Close() {
    // Close goes through the same form veto and FClosed guard as the window's close button.
    CloseWindow();
}

void TGtkMainWindow::Show() {
    if (FClosed) return; // closed while it was being made (no Setup.ini)
    gtk_widget_show(FWindow);
    // Making the button the default is what lets OnTreeKeyPress and Enter elsewhere press it.
    gtk_widget_grab_default(FInstallBtn);
    gtk_widget_grab_focus(FInstallBtn);
}
