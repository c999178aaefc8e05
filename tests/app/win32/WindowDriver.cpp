/*
 * Implements the test driver over the Win32 main window: each query reads a control of
 * TWin32MainWindow straight from Windows (window text, list-view, status-bar and link-control
 * messages), so tests check what the controls show rather than the program's own state. The
 * constructor subclasses the list so each WM_PAINT bumps a counter kept as a property of the list
 * window, which PaintCount reads back. Screenshots go through SaveScreenRect into ArtifactFolder,
 * both for the main window and for message boxes found on the current thread. Under Wine, typed
 * keys and mouse moves go to the host as xdotool commands through RunHostCommand, and the
 * accessible-name and tooltip queries fall back where Wine's list view offers nothing. A global
 * test environment makes the process DPI-aware and registers the common-control classes before the
 * first test.
 */
#include "app/WindowDriver.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "LoopHelpers.h"
#include "app/win32/MainWindow.h"
#include "platform/win32/WinText.h"

namespace {

// The static_cast does no check: every query assumes the window the driver was given is a
// TWin32MainWindow.
TWin32MainWindow& Win32(TMainWindow& Window) {
    return static_cast<TWin32MainWindow&>(Window);
}

// Text beyond 1023 characters is cut off; the zeroed buffer stays terminated even when the call
// fails.
std::string WindowText(HWND Wnd) {
    wchar_t Buffer[1024] = {};
    GetWindowTextW(Wnd, Buffer, 1024);
    return Narrow(Buffer);
}

// Vertical logical DPI of the screen; ClientSize divides by it to give sizes at 96 DPI, e.g. 1000
// pixels at 144 DPI read as MulDiv(1000, 96, 144) = 667.
int Dpi() {
    const HDC Dc = GetDC(nullptr);
    const int Value = GetDeviceCaps(Dc, LOGPIXELSY);
    ReleaseDC(nullptr, Dc);
    return Value;
}

// The screen's pixels under Rect, as a 24-bit BMP file.
bool SaveScreenRect(const RECT& Rect, const std::string& Path) {
    const int Width = Rect.right - Rect.left, Height = Rect.bottom - Rect.top;
    // An empty or inverted rectangle gives no file rather than a zero-sized bitmap.
    if (Width <= 0 || Height <= 0) return false;
    const HDC Screen = GetDC(nullptr);
    const HDC Memory = CreateCompatibleDC(Screen);
    // The bitmap is made compatible with the screen, not with the memory DC, whose own starting
    // bitmap is monochrome.
    const HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Width, Height);
    const HGDIOBJ Old = SelectObject(Memory, Bitmap);
    // Copies what is on screen at that spot, so any window overlapping Rect shows in the picture
    // too.
    BitBlt(Memory, 0, 0, Width, Height, Screen, Rect.left, Rect.top, SRCCOPY);
    // The bitmap is taken out of the memory DC first, since GetDIBits wants it not selected into
    // any DC.
    SelectObject(Memory, Old);
    BITMAPINFOHEADER Info = {};
    Info.biSize = sizeof Info;
    Info.biWidth = Width;
    // A positive height asks for bottom-up rows, the order in which a BMP file stores them.
    Info.biHeight = Height;
    Info.biPlanes = 1;
    Info.biBitCount = 24;
    Info.biCompression = BI_RGB;
    // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, and (15 + 3) & ~3
    // = 16.
    const int Stride = (Width * 3 + 3) & ~3;
    std::vector<char> Pixels(static_cast<std::size_t>(Stride) * Height);
    GetDIBits(Memory, Bitmap, 0, Height, Pixels.data(), reinterpret_cast<BITMAPINFO*>(&Info),
              DIB_RGB_COLORS);
    DeleteObject(Bitmap);
    DeleteDC(Memory);
    ReleaseDC(nullptr, Screen);
    BITMAPFILEHEADER File = {};
    // The BMP file signature.
    File.bfType = 0x4D42;
    // The pixels follow the two headers directly; a 24-bit image needs no colour table.
    File.bfOffBits = sizeof File + sizeof Info;
    File.bfSize = File.bfOffBits + static_cast<DWORD>(Pixels.size());
    std::ofstream Out(std::filesystem::u8path(Path), std::ios::binary);
    Out.write(reinterpret_cast<const char*>(&File), sizeof File);
    Out.write(reinterpret_cast<const char*>(&Info), sizeof Info);
    Out.write(Pixels.data(), static_cast<std::streamsize>(Pixels.size()));
    // Only write errors count here; a failed BitBlt or GetDIBits still yields a file.
    return Out.good();
}

// The rectangle includes the frame and is in screen coordinates, as SaveScreenRect needs; an empty
// string means nothing was saved.
std::string SaveWindowPicture(HWND Wnd, const std::string& Name) {
    RECT Rect;
    GetWindowRect(Wnd, &Rect);
    const std::string Path = ArtifactFolder() + Name + ".bmp";
    return SaveScreenRect(Rect, Path) ? Path : std::string();
}

// Message boxes use the standard dialog class; the first visible one is stored through Found and
// FALSE stops the enumeration.
BOOL CALLBACK FindMessageBox(HWND Wnd, LPARAM Found) {
    wchar_t Class[32] = {};
    GetClassNameW(Wnd, Class, 32);
    if (lstrcmpW(Class, L"#32770") == 0 && IsWindowVisible(Wnd)) {
        *reinterpret_cast<HWND*>(Found) = Wnd;
        return FALSE;
    }
    return TRUE;
}

// The count is kept as a property of the list window itself, so it cannot outlive it.
const wchar_t* const PaintCountProp = L"SetupPaintCount";

// GetPropW gives null when the property is absent, so counting starts from zero.
LRESULT CALLBACK CountPaint(HWND Wnd, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR,
                            DWORD_PTR) {
    if (Message == WM_PAINT)
        SetPropW(
            Wnd, PaintCountProp,
            reinterpret_cast<HANDLE>(reinterpret_cast<INT_PTR>(GetPropW(Wnd, PaintCountProp)) + 1));
    // The message goes on to the list, so it paints as it would unsubclassed.
    return DefSubclassProc(Wnd, Message, WParam, LParam);
}

} // namespace

// Computed once per process from the current directory at the first call; CreateDirectoryW failing
// because the folder exists is ignored. The trailing backslash lets callers append a file name.
std::string ArtifactFolder() {
    static const std::string Folder = [] {
        wchar_t Current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, Current);
        const std::wstring Path = std::wstring(Current) + L"\\artifacts\\";
        CreateDirectoryW(Path.c_str(), nullptr);
        return Narrow(Path);
    }();
    return Folder;
}

// Returns false while no box is up on this thread, so callers can keep running the loop until one
// appears.
bool DismissMessageBox(TSeenMessageBox& Seen, const std::string& Name, bool Yes) {
    HWND Box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, reinterpret_cast<LPARAM>(&Box));
    if (!Box) return false;
    Seen.Shown = true;
    Seen.Caption = WindowText(Box);
    wchar_t Text[1024] = {};
    GetDlgItemTextW(Box, 0xFFFF, Text, 1024); // the text of a message box is control 65535
    Seen.Text = Narrow(Text);
    // The box is painted at once so the screenshot shows its text and buttons.
    RedrawWindow(Box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Seen.Screenshot = SaveWindowPicture(Box, Name);
    const bool Question = GetDlgItem(Box, IDYES) != nullptr;
    // Posted, not sent, so the box's own modal loop handles the click after this returns; a box
    // without a Yes button gets IDOK whatever Yes says.
    PostMessageW(Box, WM_COMMAND, !Question ? IDOK : Yes ? IDYES : IDNO, 0);
    return true;
}

// Wine starts a program of the host (an ELF file) when asked to create a process from it.
bool StartHostShell(const std::string& Script) {
    std::wstring Line = L"/bin/sh -c \"" + Widen(Script) + L"\"";
    STARTUPINFOW Startup = {};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info = {};
    // Z:\bin\sh is the host's /bin/sh as Wine maps the host root; the script reaches sh as its -c
    // argument.
    if (!CreateProcessW(L"Z:\\bin\\sh", &Line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &Startup, &Info))
        return false;
    // Both handles are closed at once: only the start is reported, and the process is never waited
    // for.
    if (Info.hThread) CloseHandle(Info.hThread);
    if (Info.hProcess) CloseHandle(Info.hProcess);
    return true;
}

// Under Wine the host's root is drive Z:.
std::string HostPath(const std::string& Path) {
    // Only a Z or z drive is stripped, e.g. "Z:\tmp\a.txt" becomes "/tmp/a.txt"; "Z:" alone and
    // paths on other drives keep their letters and only have backslashes turned.
    std::string Host = Path.size() > 2 && (Path[0] == 'Z' || Path[0] == 'z') && Path[1] == ':'
                           ? Path.substr(2)
                           : Path;
    for (char& C : Host)
        if (C == '\\') C = '/';
    return Host;
}

TWindowDriver::TWindowDriver(TMainWindow& Window) : FWindow(Window) {
    // Subclass id 1 on the list; paints are counted from construction on.
    SetWindowSubclass(Win32(FWindow).SoftTree(), CountPaint, 1, 0);
}

std::string TWindowDriver::Caption() const {
    return WindowText(Win32(FWindow).Handle());
}

std::string TWindowDriver::Instruction() const {
    return WindowText(Win32(FWindow).Label1());
}

// The link control's text without its markup.
std::string TWindowDriver::WebsiteLine() const {
    // Everything between '<' and '>' is dropped: 'See <a href="x">site</a>' gives "See site".
    std::string Text;
    bool InTag = false;
    for (char C : WindowText(Win32(FWindow).WebsiteLabel())) {
        if (C == '<' || C == '>')
            InTag = C == '<';
        else if (!InTag)
            Text += C;
    }
    return Text;
}

std::string TWindowDriver::WebsiteTarget() const {
    // The URL of the link at index 0; empty when the control has no such link.
    LITEM Item = {};
    Item.mask = LIF_ITEMINDEX | LIF_URL;
    Item.iLink = 0;
    if (!SendMessageW(Win32(FWindow).WebsiteLabel(), LM_GETITEM, 0,
                      reinterpret_cast<LPARAM>(&Item)))
        return std::string();
    return Narrow(Item.szUrl);
}

std::string TWindowDriver::StatusText() const {
    // Some status bars answer for their simple text under its own id, others under part 0.
    const HWND Bar = Win32(FWindow).StatusBar();
    // The first non-empty answer wins; both empty gives an empty string.
    for (const WPARAM Part : {WPARAM(SB_SIMPLEID), WPARAM(0)}) {
        // The low word of the reply is the text length; the high word carries drawing flags.
        const auto Len = LOWORD(SendMessageW(Bar, SB_GETTEXTLENGTHW, Part, 0));
        if (Len == 0) continue;
        // One more character for the terminator SB_GETTEXTW writes.
        std::wstring Text(Len + 1u, L'\0');
        SendMessageW(Bar, SB_GETTEXTW, Part, reinterpret_cast<LPARAM>(&Text[0]));
        return Narrow(Text.c_str());
    }
    return std::string();
}

std::string TWindowDriver::ColumnTitle(int Column) const {
    // A missing column leaves the zeroed buffer, so it reads as empty; titles are cut at 63
    // characters.
    wchar_t Buffer[64] = {};
    LVCOLUMNW Col = {};
    Col.mask = LVCF_TEXT;
    Col.pszText = Buffer;
    Col.cchTextMax = 64;
    ListView_GetColumn(Win32(FWindow).SoftTree(), Column, &Col);
    return Narrow(Buffer);
}

int TWindowDriver::RowCount() const {
    return ListView_GetItemCount(Win32(FWindow).SoftTree());
}

std::string TWindowDriver::CellText(int Row, int Column) const {
    // Cell text beyond 511 characters is cut off.
    wchar_t Buffer[512] = {};
    ListView_GetItemText(Win32(FWindow).SoftTree(), Row, Column, Buffer, 512);
    return Narrow(Buffer);
}

bool TWindowDriver::RowChecked(int Row) const {
    return ListView_GetCheckState(Win32(FWindow).SoftTree(), Row) != 0;
}

// A mouse click where the list itself says the row's check box is.
void TWindowDriver::ClickRowCheckBox(int Row) {
    // Scans right along the row's vertical middle, at most 40 pixels from its left edge, until the
    // hit test lands on the row's state icon, then sends a press and release there.
    const HWND Tree = Win32(FWindow).SoftTree();
    RECT Bounds;
    ListView_GetItemRect(Tree, Row, &Bounds, LVIR_BOUNDS);
    const int Y = (Bounds.top + Bounds.bottom) / 2;
    for (int X = Bounds.left; X < Bounds.left + 40; ++X) {
        LVHITTESTINFO Hit = {};
        Hit.pt = {X, Y};
        ListView_SubItemHitTest(Tree, &Hit);
        if (Hit.iItem == Row && (Hit.flags & LVHT_ONITEMSTATEICON)) {
            // Three pixels past the icon's first column, so the click lands inside the box, not on
            // its edge.
            const LPARAM Point = MAKELPARAM(X + 3, Y);
            SendMessageW(Tree, WM_LBUTTONDOWN, MK_LBUTTON, Point);
            SendMessageW(Tree, WM_LBUTTONUP, 0, Point);
            return;
        }
    }
    // No state icon within 40 pixels fails the test but lets it go on.
    ADD_FAILURE() << "no check box found on row " << Row;
}

bool TWindowDriver::InstallEnabled() const {
    return IsWindowEnabled(Win32(FWindow).InstallBtn()) != 0;
}

void TWindowDriver::ClickInstall() {
    // The click is sent, so the button's handling has run when this returns.
    SendMessageW(Win32(FWindow).InstallBtn(), BM_CLICK, 0, 0);
}

int TWindowDriver::PaintCount() const {
    // Zero until the list's first WM_PAINT, since the property is absent before then.
    return static_cast<int>(
        reinterpret_cast<INT_PTR>(GetPropW(Win32(FWindow).SoftTree(), PaintCountProp)));
}

bool TWindowDriver::LinkFullyShown() const {
    const HWND Link = Win32(FWindow).WebsiteLabel();
    RECT Client;
    GetClientRect(Link, &Client);
    SIZE Ideal = {};
    // The height the link needs at the client's current width, with its ideal size in Ideal.
    const LRESULT Height =
        SendMessageW(Link, LM_GETIDEALHEIGHT, Client.right, reinterpret_cast<LPARAM>(&Ideal));
    // A zero height counts as not shown; otherwise both the needed height and width must fit the
    // client area.
    return Height > 0 && Height <= Client.bottom && Ideal.cx <= Client.right;
}

bool TWindowDriver::Visible() const {
    return IsWindowVisible(Win32(FWindow).Handle()) != 0;
}

bool TWindowDriver::Resizable() const {
    const LONG_PTR Style = GetWindowLongPtrW(Win32(FWindow).Handle(), GWL_STYLE);
    // Either a sizing border or a maximize box counts as resizable.
    return (Style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) != 0;
}

void TWindowDriver::ClientSize(int& Width, int& Height) const {
    RECT Client;
    GetClientRect(Win32(FWindow).Handle(), &Client);
    // Client pixels converted to 96-DPI units, so expected sizes do not depend on the screen's
    // scaling.
    Width = MulDiv(Client.right, 96, Dpi());
    Height = MulDiv(Client.bottom, 96, Dpi());
}

int TWindowDriver::DistanceFromScreenCentre() const {
    RECT Rect;
    GetWindowRect(Win32(FWindow).Handle(), &Rect);
    const int Dx = (Rect.left + Rect.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
    const int Dy = (Rect.top + Rect.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
    // The larger of the two offsets between window centre and screen centre, e.g. 10 pixels across
    // and 3 down gives 10.
    return std::max(std::abs(Dx), std::abs(Dy));
}

bool TWindowDriver::ListHasFocus() const {
    return GetFocus() == Win32(FWindow).SoftTree();
}

int TWindowDriver::MarkedRow() const {
    // The first row that is both selected and focused; -1 when there is none.
    return ListView_GetNextItem(Win32(FWindow).SoftTree(), -1, LVNI_SELECTED | LVNI_FOCUSED);
}

namespace {

// The accessibility layer is loaded when asked for, like any optional part of the system.
IAccessible* ClientAccessible(HWND Wnd) {
    using TAccessibleObjectFromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    // Loaded at run time, so a system without it gives null instead of failing to start the tests.
    const HMODULE Oleacc = LoadLibraryW(L"oleacc.dll");
    if (!Oleacc) return nullptr;
    const auto Get = reinterpret_cast<TAccessibleObjectFromWindow>(
        reinterpret_cast<void (*)()>(GetProcAddress(Oleacc, "AccessibleObjectFromWindow")));
    IAccessible* Object = nullptr;
    // OBJID_CLIENT asks for the object of the window's client area; on success the caller owns the
    // returned reference and must Release it.
    if (!Get || FAILED(Get(Wnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                           reinterpret_cast<void**>(&Object))))
        Object = nullptr;
    return Object;
}

} // namespace

// Asked of the system's accessibility layer. Wine offers no accessible object for a list
// view; there the name is the one Windows' standard client object gives a control: its own
// text, else the text of the static control just before it in the window order.
std::string TWindowDriver::ListAccessibleName() const {
    const HWND List = Win32(FWindow).SoftTree();
    // COM is set up only around the accessibility call and torn down again before the fallback.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible* Object = ClientAccessible(List);
    bool Answered = false;
    std::string Name;
    if (Object) {
        VARIANT Self;
        VariantInit(&Self);
        Self.vt = VT_I4;
        Self.lVal = CHILDID_SELF;
        BSTR Text = nullptr;
        // Once an object exists its answer is final, even an empty name; only the absence of an
        // object leads to the fallback below.
        Answered = true;
        if (Object->get_accName(Self, &Text) == S_OK && Text) Name = Narrow(Text);
        // SysFreeString accepts null, which covers a failed get_accName.
        SysFreeString(Text);
        Object->Release();
    }
    CoUninitialize();
    if (Answered) return Name;
    Name = WindowText(List);
    const HWND Before = GetWindow(List, GW_HWNDPREV);
    wchar_t Class[16] = {};
    GetClassNameW(Before, Class, 16);
    // The list's own text wins when non-empty; otherwise the previous window's text is used only
    // if that window is a Static control.
    return !Name.empty() || lstrcmpiW(Class, L"Static") != 0 ? Name : WindowText(Before);
}

// The X window that Wine made for the window is kept as one of its properties.
bool TWindowDriver::TypeKeys(const std::string& Keys) {
    const auto Id =
        reinterpret_cast<UINT_PTR>(GetPropW(Win32(FWindow).Handle(), L"__wine_x11_whole_window"));
    // The property is missing when the window has no X window behind it, and then no keys are
    // typed.
    if (Id == 0) return false;
    // The focus is given 0.3 s to settle, and keys go out 150 ms apart.
    return RunHostCommand("xdotool windowfocus " + std::to_string(Id) +
                          " && sleep 0.3 && xdotool key --delay 150 " + Keys);
}

namespace {

// Collects the text of every visible tooltip on this thread; TRUE keeps the enumeration going, so
// several tips are joined.
BOOL CALLBACK FindShownTip(HWND Wnd, LPARAM Text) {
    wchar_t Class[32] = {};
    GetClassNameW(Wnd, Class, 32);
    if (lstrcmpiW(Class, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(Wnd))
        *reinterpret_cast<std::string*>(Text) += WindowText(Wnd);
    return TRUE;
}

// The text of the tip on show; empty when none is.
std::string ShownTip() {
    std::string Text;
    EnumThreadWindows(GetCurrentThreadId(), FindShownTip, reinterpret_cast<LPARAM>(&Text));
    return Text;
}

} // namespace

// Wine's list view shows neither label tips nor info tips (its tooltip control never comes
// up over a row); Wine is known by the function its ntdll adds.
bool TWindowDriver::ListShowsTips() const {
    const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    // wine_get_version is looked up in ntdll; finding it means Wine, where tips are reported as
    // not shown.
    return !(Ntdll && GetProcAddress(Ntdll, "wine_get_version"));
}

std::string TWindowDriver::HoverTip(int Row) {
    const HWND Tree = Win32(FWindow).SoftTree();
    RECT Label;
    ListView_GetItemRect(Tree, Row, &Label, LVIR_LABEL);
    // The middle of the row's label, turned into screen coordinates for xdotool.
    POINT Spot = {(Label.left + Label.right) / 2, (Label.top + Label.bottom) / 2};
    ClientToScreen(Tree, &Spot);
    std::string Tip;
    if (RunHostCommand("xdotool mousemove " + std::to_string(Spot.x) + " " +
                       std::to_string(Spot.y)))
        RunLoopUntil([&] { return !(Tip = ShownTip()).empty(); }, 3000);
    // The pointer always goes back to the corner, so the next test does not start with a hover
    // over the list.
    RunHostCommand("xdotool mousemove 0 0");
    return Tip;
}

std::string TWindowDriver::SaveScreenshot(const std::string& Name) const {
    // Invalidating and updating the window and all its children first makes the screen show the
    // current state before it is copied.
    RedrawWindow(Win32(FWindow).Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return SaveWindowPicture(Win32(FWindow).Handle(), Name);
}

namespace {

// The common controls are set up once, before the first test, as the program's entry does;
// the program's manifest makes it DPI-aware, this program says so itself.
class TControlsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The test process declares DPI awareness itself, so it sees the same unscaled pixel sizes
        // as the program.
        SetProcessDPIAware();
        INITCOMMONCONTROLSEX Controls = {sizeof Controls,
                                         ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_LINK_CLASS};
        // A failure here stops every test in the run, since no common control could be created.
        ASSERT_TRUE(InitCommonControlsEx(&Controls));
    }
};

// Registered while static objects are initialised, before main runs the tests; gtest owns and
// deletes the environment.
const auto* const ControlsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TControlsEnvironment);

} // namespace
