/*
 * GTK implementation of the window driver and its helper functions for the window tests. The
 * constructor puts a paint counter on the list widget, and every query reaches the widgets through
 * the GTK main window's accessors. Reads use GTK's own getters or fill the cell renderers for a
 * row. Clicks are emitted as the signals a real click raises. Pointer moves and key presses go to
 * the X server through xdotool command lines, and a global test environment starts GTK once before
 * any test runs.
 */
#include "app/WindowDriver.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "LoopHelpers.h"
#include "app/gtk/MainWindow.h"
#include "platform/Files.h"

namespace {

// Unchecked downcast: every window handed to a driver in this program must be a TGtkMainWindow.
TGtkMainWindow& Gtk(TMainWindow& Window) {
    return static_cast<TGtkMainWindow&>(Window);
}

// Empty when the widget has no GdkWindow yet (not realized) or the capture or save fails.
std::string SaveWindowPicture(GtkWidget* Window, const std::string& Name) {
    GdkWindow* Native = gtk_widget_get_window(Window);
    if (!Native) return std::string();
    // The whole native window, from its own origin at its current size, so it is drawn without the
    // decorations around it.
    GdkPixbuf* Picture = gdk_pixbuf_get_from_window(Native, 0, 0, gdk_window_get_width(Native),
                                                    gdk_window_get_height(Native));
    if (!Picture) return std::string();
    const std::string Path = ArtifactFolder() + Name + ".png";
    const bool Saved = gdk_pixbuf_save(Picture, Path.c_str(), "png", nullptr, nullptr);
    g_object_unref(Picture);
    return Saved ? Path : std::string();
}

GtkTreeViewColumn* Column(GtkWidget* Tree, int Index) {
    return gtk_tree_view_get_column(GTK_TREE_VIEW(Tree), Index);
}

// The first renderer of the given kind in a column.
GtkCellRenderer* Renderer(GtkTreeViewColumn* Col, GType Kind) {
    // The list is newly made and freed below; the renderers stay owned by the column.
    GList* Cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(Col));
    GtkCellRenderer* Found = nullptr;
    // Stops at the first match; null when the column has no renderer of that kind.
    for (GList* C = Cells; C && !Found; C = C->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(C->data, Kind)) Found = GTK_CELL_RENDERER(C->data);
    g_list_free(Cells);
    return Found;
}

// The count lives on the list widget itself, so it cannot outlive what it counts.
const char* const PaintCountKey = "setup-paint-count";

// FALSE lets the draw signal go on to other handlers. The counter is always present because it is
// set before this handler is connected.
gboolean CountPaint(GtkWidget* Widget, cairo_t*, gpointer) {
    ++*static_cast<int*>(g_object_get_data(G_OBJECT(Widget), PaintCountKey));
    return FALSE;
}

void StartCountingPaints(GtkWidget* Tree) {
    // A second driver on the same list keeps the existing count and handler, so PaintCount counts
    // from the first driver.
    if (g_object_get_data(G_OBJECT(Tree), PaintCountKey)) return;
    g_object_set_data_full(G_OBJECT(Tree), PaintCountKey, new int(0),
                           [](gpointer Count) { delete static_cast<int*>(Count); });
    g_signal_connect_after(Tree, "draw", G_CALLBACK(CountPaint), nullptr);
}

} // namespace

// Made once, on the first call; the fixture's SetUp calls it before a scratch folder becomes
// current, so the folder stays under the original working directory.
std::string ArtifactFolder() {
    static const std::string Folder = [] {
        const std::string Path = IncludeTrailingPathDelimiter(GetCurrentDir()) + "artifacts/";
        ForceDirectories(Path);
        return Path;
    }();
    return Folder;
}

bool DismissMessageBox(TSeenMessageBox& Seen, const std::string& Name, bool Yes) {
    // Takes the first mapped message dialog among all toplevel windows.
    GList* Windows = gtk_window_list_toplevels();
    GtkWidget* Box = nullptr;
    for (GList* W = Windows; W && !Box; W = W->next)
        if (GTK_IS_MESSAGE_DIALOG(W->data) && gtk_widget_get_mapped(GTK_WIDGET(W->data)))
            Box = GTK_WIDGET(W->data);
    g_list_free(Windows);
    if (!Box) return false;
    Seen.Shown = true;
    // A box that has just been mapped may not have its final size or its text drawn yet.
    for (int I = 0; I < 20; ++I) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    const char* Title = gtk_window_get_title(GTK_WINDOW(Box));
    Seen.Caption = Title ? Title : "";
    gchar* Text = nullptr;
    // The dialog's primary text, returned as a copy that the caller frees.
    g_object_get(Box, "text", &Text, nullptr);
    Seen.Text = Text ? Text : "";
    g_free(Text);
    Seen.Screenshot = SaveWindowPicture(Box, Name);
    // A box with a Yes button counts as a question. For example, with Yes false a yes/no box gets
    // GTK_RESPONSE_NO, while any other box gets OK whatever Yes says.
    const bool Question = gtk_dialog_get_widget_for_response(GTK_DIALOG(Box), GTK_RESPONSE_YES);
    gtk_dialog_response(GTK_DIALOG(Box), !Question ? GTK_RESPONSE_OK
                                         : Yes     ? GTK_RESPONSE_YES
                                                   : GTK_RESPONSE_NO);
    return true;
}

// Starts /bin/sh -c Script without waiting for it; the result only says whether the spawn began.
bool StartHostShell(const std::string& Script) {
    const char* Argv[] = {"/bin/sh", "-c", Script.c_str(), nullptr};
    return g_spawn_async(nullptr, const_cast<char**>(Argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                         nullptr, nullptr, nullptr) != FALSE;
}

// Paths need no conversion on this host.
std::string HostPath(const std::string& Path) {
    return Path;
}

TWindowDriver::TWindowDriver(TMainWindow& Window) : FWindow(Window) {
    StartCountingPaints(Gtk(FWindow).SoftTree());
}

std::string TWindowDriver::Caption() const {
    const char* Title = gtk_window_get_title(GTK_WINDOW(Gtk(FWindow).Window()));
    return Title ? Title : "";
}

std::string TWindowDriver::StatusText() const {
    return gtk_label_get_text(GTK_LABEL(Gtk(FWindow).StatusLabel()));
}

std::string TWindowDriver::Instruction() const {
    return gtk_label_get_text(GTK_LABEL(Gtk(FWindow).Label1()));
}

std::string TWindowDriver::WebsiteLine() const {
    return gtk_label_get_text(GTK_LABEL(Gtk(FWindow).WebsiteLabel()));
}

// The label's markup holds one link: its href, with the markup's escapes undone.
std::string TWindowDriver::WebsiteTarget() const {
    // The markup as it was set, tags included, unlike the plain text that WebsiteLine reads.
    const std::string Markup = gtk_label_get_label(GTK_LABEL(Gtk(FWindow).WebsiteLabel()));
    const std::size_t Begin = Markup.find("href=\"");
    if (Begin == std::string::npos) return std::string();
    // Six skips the characters of href=". For example, <a href="a&amp;b"> gives a&amp;b here and
    // a&b after the loop. If no closing quote exists, the length is npos-based and the rest of the
    // markup is taken.
    std::string Target = Markup.substr(Begin + 6, Markup.find('"', Begin + 6) - Begin - 6);
    const struct {
        const char *Escape, *Plain;
    } Escapes[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& E : Escapes)
        for (std::size_t At; (At = Target.find(E.Escape)) != std::string::npos;)
            Target.replace(At, std::string(E.Escape).size(), E.Plain);
    return Target;
}

std::string TWindowDriver::ColumnTitle(int Index) const {
    const char* Title = gtk_tree_view_column_get_title(Column(Gtk(FWindow).SoftTree(), Index));
    return Title ? Title : "";
}

int TWindowDriver::RowCount() const {
    // Counts only top-level rows.
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(Gtk(FWindow).Rows()), nullptr);
}

// What the column's text renderer is given to draw for the row.
std::string TWindowDriver::CellText(int Row, int Index) const {
    GtkTreeModel* Model = GTK_TREE_MODEL(Gtk(FWindow).Rows());
    GtkTreeIter Iter;
    // The marker text makes a missing row plain in a failed comparison.
    if (!gtk_tree_model_iter_nth_child(Model, &Iter, nullptr, Row)) return "(no row)";
    GtkTreeViewColumn* Col = Column(Gtk(FWindow).SoftTree(), Index);
    // Applies the column's attributes and data functions for this row to its renderers, so the
    // properties read next are what drawing would use.
    gtk_tree_view_column_cell_set_cell_data(Col, Model, &Iter, FALSE, FALSE);
    gchar* Text = nullptr;
    g_object_get(Renderer(Col, GTK_TYPE_CELL_RENDERER_TEXT), "text", &Text, nullptr);
    std::string Result = Text ? Text : "";
    g_free(Text);
    return Result;
}

bool TWindowDriver::RowChecked(int Row) const {
    GtkTreeModel* Model = GTK_TREE_MODEL(Gtk(FWindow).Rows());
    GtkTreeIter Iter;
    if (!gtk_tree_model_iter_nth_child(Model, &Iter, nullptr, Row)) return false;
    // The check box lives in column 0, beside the name.
    GtkTreeViewColumn* Col = Column(Gtk(FWindow).SoftTree(), 0);
    gtk_tree_view_column_cell_set_cell_data(Col, Model, &Iter, FALSE, FALSE);
    gboolean Active = FALSE;
    g_object_get(Renderer(Col, GTK_TYPE_CELL_RENDERER_TOGGLE), "active", &Active, nullptr);
    return Active != FALSE;
}

// The toggle renderer reports a click on its box as "toggled" with the row's path.
void TWindowDriver::ClickRowCheckBox(int Row) {
    GtkCellRenderer* Toggle =
        Renderer(Column(Gtk(FWindow).SoftTree(), 0), GTK_TYPE_CELL_RENDERER_TOGGLE);
    // On failure the assertion returns from this function without emitting anything.
    ASSERT_NE(Toggle, nullptr);
    const std::string Path = std::to_string(Row);
    // A top-level row's path string is its index, e.g. "3". The window's toggled handler runs as
    // for a mouse click, without the pointer moving.
    g_signal_emit_by_name(Toggle, "toggled", Path.c_str());
}

bool TWindowDriver::InstallEnabled() const {
    return gtk_widget_get_sensitive(Gtk(FWindow).InstallBtn()) != FALSE;
}

void TWindowDriver::ClickInstall() {
    GtkWidget* Button = Gtk(FWindow).InstallBtn();
    // A greyed button ignores the call, as it ignores a click; gtk_button_clicked runs the handler
    // before returning.
    if (gtk_widget_is_sensitive(Button)) gtk_button_clicked(GTK_BUTTON(Button));
}

int TWindowDriver::PaintCount() const {
    return *static_cast<int*>(g_object_get_data(G_OBJECT(Gtk(FWindow).SoftTree()), PaintCountKey));
}

bool TWindowDriver::LinkFullyShown() const {
    GtkWidget* Link = Gtk(FWindow).WebsiteLabel();
    int Minimum = 0, Natural = 0;
    gtk_widget_get_preferred_width(Link, &Minimum, &Natural);
    // When the allocated width is below the natural width, the label cannot show its whole text on
    // one line.
    return Natural <= gtk_widget_get_allocated_width(Link);
}

bool TWindowDriver::Visible() const {
    return gtk_widget_get_mapped(Gtk(FWindow).Window()) != FALSE;
}

bool TWindowDriver::Resizable() const {
    return gtk_window_get_resizable(GTK_WINDOW(Gtk(FWindow).Window())) != FALSE;
}

void TWindowDriver::ClientSize(int& Width, int& Height) const {
    gtk_window_get_size(GTK_WINDOW(Gtk(FWindow).Window()), &Width, &Height);
}

int TWindowDriver::DistanceFromScreenCentre() const {
    int X = 0, Y = 0, Width = 0, Height = 0;
    GtkWindow* Window = GTK_WINDOW(Gtk(FWindow).Window());
    gtk_window_get_position(Window, &X, &Y);
    gtk_window_get_size(Window, &Width, &Height);
    GdkScreen* Screen = gtk_window_get_screen(Window);
    // gdk_screen_get_width and gdk_screen_get_height are deprecated; the warnings are silenced
    // only around them.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const int ScreenWidth = gdk_screen_get_width(Screen),
              ScreenHeight = gdk_screen_get_height(Screen);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return std::max(std::abs(X + Width / 2 - ScreenWidth / 2),
                    std::abs(Y + Height / 2 - ScreenHeight / 2));
}

bool TWindowDriver::ListHasFocus() const {
    return gtk_widget_is_focus(Gtk(FWindow).SoftTree()) != FALSE;
}

int TWindowDriver::MarkedRow() const {
    GtkTreeView* Tree = GTK_TREE_VIEW(Gtk(FWindow).SoftTree());
    GtkTreePath* Path = nullptr;
    // The cursor row counts only when it is also selected; otherwise the result is -1.
    gtk_tree_view_get_cursor(Tree, &Path, nullptr);
    if (!Path) return -1;
    const bool Selected =
        gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(Tree), Path) != FALSE;
    const int Row = gtk_tree_path_get_indices(Path)[0];
    gtk_tree_path_free(Path);
    return Selected ? Row : -1;
}

std::string TWindowDriver::ListAccessibleName() const {
    const char* Name = atk_object_get_name(gtk_widget_get_accessible(Gtk(FWindow).SoftTree()));
    return Name ? Name : "";
}

// TypeKeys treats an id of 0 as no window to type into.
unsigned long X11WindowId(GtkWidget* Toplevel); // X11Window.cpp

namespace {

void CollectLabelText(GtkWidget* Widget, gpointer Text) {
    // Recurses with forall, which also visits internal children, and appends the visible labels'
    // text in child order.
    if (GTK_IS_LABEL(Widget) && gtk_widget_get_visible(Widget))
        *static_cast<std::string*>(Text) += gtk_label_get_text(GTK_LABEL(Widget));
    else if (GTK_IS_CONTAINER(Widget))
        gtk_container_forall(GTK_CONTAINER(Widget), CollectLabelText, Text);
}

// The text of the tooltip window on show; empty when none is.
std::string ShownTip() {
    std::string Text;
    GList* Windows = gtk_window_list_toplevels();
    for (GList* W = Windows; W; W = W->next)
        if (g_str_equal(G_OBJECT_TYPE_NAME(W->data), "GtkTooltipWindow") &&
            gtk_widget_get_mapped(GTK_WIDGET(W->data)))
            CollectLabelText(GTK_WIDGET(W->data), &Text);
    g_list_free(Windows);
    return Text;
}

} // namespace

bool TWindowDriver::ListShowsTips() const {
    // GTK's tree view is taken to show tips on every system here.
    return true;
}

std::string TWindowDriver::HoverTip(int Row) {
    GtkTreeView* Tree = GTK_TREE_VIEW(Gtk(FWindow).SoftTree());
    GtkTreePath* Path = gtk_tree_path_new_from_indices(Row, -1);
    GdkRectangle Cell;
    // The cell of column 0, the name; its centre is the point the pointer moves to.
    gtk_tree_view_get_cell_area(Tree, Path, gtk_tree_view_get_column(Tree, 0), &Cell);
    gtk_tree_path_free(Path);
    int X = 0, Y = 0, RootX = 0, RootY = 0;
    // Bin-window to tree coordinates, then tree to toplevel, then the toplevel's origin is added
    // to get the root-window point that xdotool needs.
    gtk_tree_view_convert_bin_window_to_widget_coords(Tree, Cell.x + Cell.width / 2,
                                                      Cell.y + Cell.height / 2, &X, &Y);
    gtk_widget_translate_coordinates(GTK_WIDGET(Tree), Gtk(FWindow).Window(), X, Y, &X, &Y);
    gdk_window_get_origin(gtk_widget_get_window(Gtk(FWindow).Window()), &RootX, &RootY);
    std::string Tip;
    if (RunHostCommand("xdotool mousemove " + std::to_string(RootX + X) + " " +
                       std::to_string(RootY + Y)))
        RunLoopUntil([&] { return !(Tip = ShownTip()).empty(); }, 3000);
    // Runs even when the first move failed, so the pointer leaves the window and no tip stays open
    // for the next test.
    RunHostCommand("xdotool mousemove 0 0");
    return Tip;
}

bool TWindowDriver::TypeKeys(const std::string& Keys) {
    const unsigned long Id = X11WindowId(Gtk(FWindow).Window());
    if (Id == 0) return false;
    // Keys is appended unquoted, so each blank-separated name becomes its own xdotool argument.
    // The 0.3 s pause lets the focus arrive, and 150 ms separates the keys.
    return RunHostCommand("xdotool windowfocus " + std::to_string(Id) +
                          " && sleep 0.3 && xdotool key --delay 150 " + Keys);
}

std::string TWindowDriver::SaveScreenshot(const std::string& Name) const {
    return SaveWindowPicture(Gtk(FWindow).Window(), Name);
}

namespace {

// The toolkit is set up once, before the first test, as the program's main does.
class TGtkEnvironment : public ::testing::Environment {
public:
    // gtk_init_check fails rather than exiting when no display can be opened, so every test then
    // fails with "no display".
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

// Registered during static initialization; gtest takes ownership of the environment and runs its
// SetUp before the first test.
const auto* const GtkEnvironment = ::testing::AddGlobalTestEnvironment(new TGtkEnvironment);

} // namespace
