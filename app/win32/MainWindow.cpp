#include "app/win32/MainWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>

#include "app/StatusText.h"
#include "app/WindowLayout.h"
#include "app/fmMain.h"
#include "platform/Application.h"
#include "platform/win32/MessageHook.h"
#include "platform/win32/WinText.h"

namespace {

const wchar_t* const WindowClassName = L"TMainForm";

enum { IdLabel1 = 100, IdSoftTree, IdInstallBtn, IdWebsiteLabel, IdStatusBar };

constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = WS_EX_CONTROLPARENT;

HWND MainHandle = nullptr; // for Tab and Enter navigation between the controls

bool DialogMessage(MSG* Message) {
    return MainHandle && IsWindowVisible(MainHandle) && IsDialogMessageW(MainHandle, Message);
}

int ScreenDpi() {
    const HDC Dc = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Dc, LOGPIXELSY);
    ReleaseDC(nullptr, Dc);
    return Dpi > 0 ? Dpi : 96;
}

void RegisterWindowClass(WNDPROC Procedure) {
    static bool Registered = false;
    if (Registered) return;
    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = Procedure;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.hIcon = LoadIconW(Class.hInstance, MAKEINTRESOURCEW(1));
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = WindowClassName;
    RegisterClassExW(&Class);
    Registered = true;
}

} // namespace

std::unique_ptr<TMainWindow> NewMainWindow(TMainForm& Form) {
    return std::make_unique<TWin32MainWindow>(Form);
}

TWin32MainWindow::TWin32MainWindow(TMainForm& Form) : FForm(Form), FDpi(ScreenDpi()) {
    RegisterWindowClass(WindowProc);
    RECT Frame = {0, 0, Scaled(ClientWidth), Scaled(ClientHeight)};
    AdjustWindowRectEx(&Frame, WindowStyle, FALSE, WindowExStyle);
    const int Width = Frame.right - Frame.left, Height = Frame.bottom - Frame.top;
    const int Left = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
    const int Top = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
    FHandle = CreateWindowExW(WindowExStyle, WindowClassName, L"", WindowStyle, Left, Top, Width,
                              Height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    FFont = CreateFontW(-Scaled(FontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"宋体");
    CreateControls();
    MainHandle = FHandle;
    SetDialogMessageHook(DialogMessage);
}

TWin32MainWindow::~TWin32MainWindow() {
    if (FHandle) DestroyWindow(FHandle);
    if (FFont) DeleteObject(FFont);
    if (FRowHeightImages) ImageList_Destroy(FRowHeightImages);
}

int TWin32MainWindow::Scaled(int Value) const {
    return MulDiv(Value, FDpi, 96);
}

HWND TWin32MainWindow::CreateControl(const wchar_t* Class, const wchar_t* Text, DWORD Style,
                                     const TControlRect& Rect, int Id) {
    const HWND Control = CreateWindowExW(
        0, Class, Text, WS_CHILD | WS_VISIBLE | Style, Scaled(Rect.Left), Scaled(Rect.Top),
        Scaled(Rect.Width), Scaled(Rect.Height), FHandle,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    return Control;
}

// Creation order is tab order: the button, the link, then the list. The label comes right
// before the list, so that screen readers name the list after it; a label takes no focus, so
// the tab order stays.
void TWin32MainWindow::CreateControls() {
    FInstallBtn = CreateControl(L"BUTTON", Widen(InstallBtnText).c_str(),
                                WS_TABSTOP | BS_DEFPUSHBUTTON, InstallBtnRect, IdInstallBtn);
    FWebsiteLabel = CreateControl(WC_LINK, L"", WS_TABSTOP, WebsiteLabelRect, IdWebsiteLabel);
    SetWebsite(WebsiteSite, WebsiteAddress);
    FLabel1 = CreateControl(L"STATIC", Widen(Label1Text).c_str(), SS_LEFT | SS_NOPREFIX, Label1Rect,
                            IdLabel1);
    CreateSoftTree();
    FStatusBar = CreateControl(STATUSCLASSNAMEW, L"", 0, StatusBarRect, IdStatusBar);
    SendMessageW(FStatusBar, SB_SETMINHEIGHT, Scaled(StatusBarRect.Height), 0);
    SendMessageW(FStatusBar, SB_SIMPLE, TRUE, 0);
    SendMessageW(FStatusBar, WM_SIZE, 0, 0);
}

void TWin32MainWindow::CreateSoftTree() {
    // Its own text is the label's too, for tools that read a control's name from its text.
    FSoftTree = CreateControl(WC_LISTVIEWW, Widen(Label1Text).c_str(),
                              WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                              SoftTreeRect, IdSoftTree);
    SetWindowLongPtrW(FSoftTree, GWL_EXSTYLE,
                      GetWindowLongPtrW(FSoftTree, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    SetWindowPos(FSoftTree, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // A name cut short by its column shows whole in a tip under the mouse; a failed row's
    // tip also says why.
    ListView_SetExtendedListViewStyle(FSoftTree, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT |
                                                     LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP |
                                                     LVS_EX_INFOTIP);
    FRowHeightImages = ImageList_Create(1, Scaled(RowHeight), ILC_COLOR32, 1, 0);
    ListView_SetImageList(FSoftTree, FRowHeightImages, LVSIL_SMALL);
    for (int I = 0; I < SoftTreeColumnCount; ++I)
        AddColumn(I, SoftTreeColumns[I]);
}

void TWin32MainWindow::AddColumn(int Index, const TListColumn& Source) {
    std::wstring Title = Widen(Source.Title);
    LVCOLUMNW Column = {};
    Column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    Column.fmt = Source.AlignRight ? LVCFMT_RIGHT : LVCFMT_LEFT;
    Column.cx = Scaled(Source.Width);
    Column.pszText = Title.data();
    Column.iSubItem = Index;
    ListView_InsertColumn(FSoftTree, Index, &Column);
}

// One procedure for the class: CreateWindowExW hands the object in with WM_NCCREATE, and the
// window keeps it from then on. The few messages before that one get the default handling.
LRESULT CALLBACK TWin32MainWindow::WindowProc(HWND Wnd, UINT Message, WPARAM WParam,
                                              LPARAM LParam) {
    if (Message == WM_NCCREATE) {
        auto* Created = static_cast<TWin32MainWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(LParam)->lpCreateParams);
        Created->FHandle = Wnd;
        SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Created));
    }
    auto* Self = reinterpret_cast<TWin32MainWindow*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
    if (!Self) return DefWindowProcW(Wnd, Message, WParam, LParam);
    return Self->HandleMessage(Message, WParam, LParam);
}

LRESULT TWin32MainWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_COMMAND:
        // Enter anywhere in the window arrives here too, as a click of the default button;
        // a disabled button takes none.
        if (LOWORD(WParam) == IdInstallBtn && HIWORD(WParam) == BN_CLICKED &&
            IsWindowEnabled(FInstallBtn))
            FForm.InstallBtnClick();
        return 0;
    case DM_GETDEFID:
        return MAKELRESULT(IdInstallBtn, DC_HASDEFID);
    case WM_NOTIFY:
        // The sender's structure: some notifications are answered by filling it in.
        return HandleNotify(*reinterpret_cast<NMHDR*>(LParam));
    case WM_CTLCOLORSTATIC:
        return HandleCtlColorStatic(reinterpret_cast<HDC>(WParam), reinterpret_cast<HWND>(LParam));
    case WM_CLOSE:
        if (!FClosed && FForm.FormCloseQuery()) CloseWindow();
        return 0;
    case WM_DESTROY:
        MainHandle = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        const HWND Handle = FHandle;
        SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
        FHandle = nullptr;
        return DefWindowProcW(Handle, Message, WParam, LParam);
    }
    }
    return DefWindowProcW(FHandle, Message, WParam, LParam);
}

// Hidden, not destroyed: the controls live on until the program ends, so an installer step
// that is under way can finish its walk.
void TWin32MainWindow::CloseWindow() {
    FClosed = true;
    ShowWindow(FHandle, SW_HIDE);
    PostQuitMessage(0);
}

// A list entered with no row selected would show no focus at all: the first row takes it.
void TWin32MainWindow::MarkFirstRow() {
    if (ListView_GetItemCount(FSoftTree) == 0 ||
        ListView_GetNextItem(FSoftTree, -1, LVNI_SELECTED) >= 0)
        return;
    const UINT Mark = LVIS_SELECTED | LVIS_FOCUSED;
    ListView_SetItemState(FSoftTree, 0, Mark, Mark);
}

LRESULT TWin32MainWindow::HandleNotify(NMHDR& Header) {
    if (Header.hwndFrom == FSoftTree && Header.code == NM_SETFOCUS) {
        MarkFirstRow();
        return 0;
    }
    if (Header.hwndFrom == FSoftTree && Header.code == LVN_GETINFOTIPW) {
        FillInfoTip(reinterpret_cast<NMLVGETINFOTIPW&>(Header));
        return 0;
    }
    if (Header.hwndFrom == FSoftTree && Header.code == LVN_GETDISPINFOW) {
        FillCellText(reinterpret_cast<NMLVDISPINFOW&>(Header).item);
        return 0;
    }
    if (Header.hwndFrom == FWebsiteLabel && (Header.code == NM_CLICK || Header.code == NM_RETURN)) {
        FForm.WebsiteLabelLinkClick(Narrow(reinterpret_cast<const NMLINK&>(Header).item.szUrl));
        return 0;
    }
    return 0;
}

// The rows are added without texts: the list asks for each cell's text when it draws it.
void TWin32MainWindow::FillCellText(LVITEMW& Item) {
    if (!(Item.mask & LVIF_TEXT) || !Item.pszText || Item.cchTextMax <= 0) return;
    const std::wstring Text = Widen(FForm.SoftTreeGetText(Item.iItem, Item.iSubItem));
    lstrcpynW(Item.pszText, Text.c_str(), Item.cchTextMax);
}

// The list hands in the whole name when it cut it short, and nothing when it did not.
void TWin32MainWindow::FillInfoTip(NMLVGETINFOTIPW& Tip) {
    const std::string Hint = FForm.SoftTreeGetHint(Tip.iItem);
    if (Hint.empty() || !Tip.pszText || Tip.cchTextMax <= 0) return;
    const std::wstring Text = Widen(RowTipText(Narrow(Tip.pszText), Hint));
    lstrcpynW(Tip.pszText, Text.c_str(), Tip.cchTextMax);
}

LRESULT TWin32MainWindow::HandleCtlColorStatic(HDC Dc, HWND Control) {
    SetBkMode(Dc, TRANSPARENT);
    const COLORREF Red = RGB(Label1Color.Red, Label1Color.Green, Label1Color.Blue);
    SetTextColor(Dc, Control == FLabel1 ? Red : GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TWin32MainWindow::SetCaption(const std::string& Text) {
    SetWindowTextW(FHandle, Widen(Text).c_str());
}

void TWin32MainWindow::SetInstruction(const std::string& Text) {
    SetWindowTextW(FLabel1, Widen(Text).c_str());
    SetWindowTextW(FSoftTree, Widen(Text).c_str()); // the list's name for screen readers
}

void TWin32MainWindow::SetWebsite(const std::string& Site, const std::string& Link) {
    const std::wstring Address = Widen(Link);
    const std::wstring Markup =
        Widen(WebsiteText(Site)) + L"<a href=\"" + Address + L"\">" + Address + L"</a>";
    SetWindowTextW(FWebsiteLabel, Markup.c_str());
}

void TWin32MainWindow::SetStatusText(const std::string& Text) {
    SendMessageW(FStatusBar, SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(Widen(Text).c_str()));
}

void TWin32MainWindow::SetInstallEnabled(bool Enabled) {
    EnableWindow(FInstallBtn, Enabled);
}

void TWin32MainWindow::ClearRows() {
    ListView_DeleteAllItems(FSoftTree);
}

void TWin32MainWindow::AddRow() {
    LVITEMW Item = {};
    Item.mask = LVIF_TEXT;
    Item.iItem = ListView_GetItemCount(FSoftTree);
    Item.pszText = LPSTR_TEXTCALLBACKW;
    const int Row = ListView_InsertItem(FSoftTree, &Item);
    ListView_SetCheckState(FSoftTree, Row, TRUE);
}

TCheckState TWin32MainWindow::RowCheckState(int Row) const {
    return ListView_GetCheckState(FSoftTree, Row) ? csCheckedNormal : csUncheckedNormal;
}

void TWin32MainWindow::InvalidateRow(int Row) {
    ListView_RedrawItems(FSoftTree, Row, Row);
}

void TWin32MainWindow::ShowInformation(const std::string& Text, const std::string& Caption) {
    // MB_DEFBUTTON2 names a second button that this box does not have; it is harmless.
    MessageBoxW(FHandle, Widen(Text).c_str(), Widen(Caption).c_str(),
                MB_OK | MB_ICONINFORMATION | MB_DEFBUTTON2);
}

bool TWin32MainWindow::Confirm(const std::string& Text, const std::string& Caption) {
    return MessageBoxW(FHandle, Widen(Text).c_str(), Widen(Caption).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

namespace {

// The box that a question of the window has open: a dialog it owns.
BOOL CALLBACK FindQuestion(HWND Wnd, LPARAM Found) {
    auto& [Owner, Box] = *reinterpret_cast<std::pair<HWND, HWND>*>(Found);
    wchar_t Class[8] = {};
    GetClassNameW(Wnd, Class, 8);
    if (GetWindow(Wnd, GW_OWNER) != Owner || lstrcmpW(Class, L"#32770") != 0) return TRUE;
    Box = Wnd;
    return FALSE;
}

} // namespace

void TWin32MainWindow::CancelQuestion() {
    std::pair<HWND, HWND> Found{FHandle, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindQuestion, reinterpret_cast<LPARAM>(&Found));
    // The box ends as if its "no" had been pressed.
    if (Found.second) PostMessageW(Found.second, WM_COMMAND, IDNO, 0);
}

void TWin32MainWindow::OpenLink(const std::string& Target) {
    ShellExecuteW(nullptr, L"open", Widen(Target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TWin32MainWindow::Close() {
    if (FHandle) SendMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TWin32MainWindow::Show() {
    if (FClosed) return; // closed while it was being made (no Setup.ini)
    ShowWindow(FHandle, SW_SHOWNORMAL);
    UpdateWindow(FHandle);
    SetFocus(FInstallBtn);
}
