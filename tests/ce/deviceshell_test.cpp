// The handheld's shell as the CE layer's calls meet it: the work area below the
// navigation bar, the active title in the bar, a notification icon whose tap sends
// its callback message, a web address in the device's browser, and message boxes
// within the screen.
#include "ce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Vertical dots per inch of the screen. The pixel sizes that the tests expect are scaled with it
// from their values at 96 dpi, so they hold on a denser screen too.
int Dpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Multiplied before the division, since 26 / 96 alone is 0 in whole numbers. The result is cut,
// not rounded: 26 at 96 dpi, 52 at 192, and 35 at 131 (3406 / 96 = 35.47).
int BarHeight() {
    return 26 * Dpi() / 96;
}

// Looked up afresh at each call, so no handle is kept that could go stale. Null while no such
// window exists, which SetUp checks before a test relies on it.
HWND NavigationBar() {
    return FindWindowW(L"HHTaskBar", nullptr);
}

struct Seen {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Icon messages in order of arrival. RecordProc appends while the test pumps its messages, and
// SetUp empties the list so that one test never counts those of another.
std::vector<Seen> Received;
const UINT IconCallback = WM_APP + 7;

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == IconCallback) {
        Received.push_back({msg, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class DeviceShell : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body; TearDown still runs, with
        // nothing in made.
        ASSERT_TRUE(NavigationBar()) << "the shell is not up";
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = L"CeDeviceShellTest";
        // The class stays registered between tests of one process. A later call then fails because
        // the name exists, and the first registration goes on serving Make.
        RegisterClassW(&wc);
        Received.clear();
    }
    HWND Make(const wchar_t* title, DWORD style, int x, int y, int w, int h) {
        HWND hwnd = CreateWindowExW(0, L"CeDeviceShellTest", title, style, x, y, w, h, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        // TearDown destroys what is listed here, so a test that a failed ASSERT ends early leaves
        // no window behind for the next one.
        made.push_back(hwnd);
        return hwnd;
    }
    void TearDown() override {
        for (HWND hwnd : made) {
            DestroyWindow(hwnd);
        }
        Pump(100);
    }
    std::vector<HWND> made;
};

TEST_F(DeviceShell, TheWorkAreaIsTheScreenBelowTheNavigationBar) {
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    RECT bar = {};
    GetWindowRect(NavigationBar(), &bar);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.right, width);
    EXPECT_EQ(bar.bottom, BarHeight()) << "26 pixels at 96 dpi";
    RECT area = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, BarHeight());
    EXPECT_EQ(area.right, width);
    EXPECT_EQ(area.bottom, height);
    // WS_VISIBLE alone leaves the style overlapped, the only kind for which CW_USEDEFAULT lets the
    // system choose the place and size.
    HWND window =
        Make(L"default", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT place = {};
    GetWindowRect(window, &place);
    EXPECT_TRUE(EqualRect(&place, &area)) << "a window at the default place gets the work area";
}

TEST_F(DeviceShell, TheBarShowsTheStartFlagAndTheActiveTitle) {
    HWND bar = NavigationBar();
    HWND window = Make(L"Probe of the title", WS_CAPTION | WS_VISIBLE, 10, 40, 200, 150);
    SetForegroundWindow(window);
    // The bar's title follows the activation with some delay, so it is polled for up to five
    // seconds rather than read once.
    EXPECT_TRUE(WaitUntil([&] { return WindowText(bar) == L"Probe of the title"; }, 5000))
        << Utf8(WindowText(bar));
    // The flag's four panes at the left end.
    RECT flag = {0, 0, 5 + 16 * Dpi() / 96 + 5, BarHeight()};
    // The captured strip is 5 + 16 + 5 = 26 pixels wide at 96 dpi, as wide as the bar is high. One
    // pixel of the exact colour is enough for each pane, so neither the panes' order nor their
    // shape is checked.
    std::vector<DWORD> pixels = CaptureScreen(flag);
    for (DWORD pane : {0xF05028u, 0x5ABE3Cu, 0x2882E6u, 0xFAC81Eu}) {
        EXPECT_NE(std::find(pixels.begin(), pixels.end(), pane), pixels.end()) << std::hex << pane;
    }
    // No program active: the bar shows Start.
    DestroyWindow(window);
    // The window is already gone. Its handle must not reach TearDown, which would destroy it a
    // second time.
    made.clear();
    EXPECT_TRUE(WaitUntil([&] { return WindowText(bar).empty(); }, 5000)) << Utf8(WindowText(bar));
}

// An icon all of one colour, which the screen shows nowhere else.
const COLORREF IconColour = RGB(200, 30, 160);

// The caller owns the icon returned and must release it with DestroyIcon. One solid colour lets
// IconOnScreen find it by pixel value alone, without knowing where the shell draws it.
HICON MakeIcon() {
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateCompatibleBitmap(screen, 16, 16);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, colour);
    RECT all = {0, 0, 16, 16};
    HBRUSH brush = CreateSolidBrush(IconColour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // A bitmap has to leave its device context before the context is deleted and before the icon
    // is made from it.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    HDC maskDc = CreateCompatibleDC(nullptr);
    old = SelectObject(maskDc, mask);
    PatBlt(maskDc, 0, 0, 16, 16, BLACKNESS);  // opaque everywhere
    SelectObject(maskDc, old);
    DeleteDC(maskDc);
    // TRUE makes an icon rather than a cursor, so the hot spot of 0, 0 plays no part.
    ICONINFO info = {TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they are freed here and the icon stays whole.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

// Where the icon's colour is on the screen; empty when nowhere.
RECT IconOnScreen() {
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    std::vector<DWORD> pixels = CaptureScreen(screen);
    // A COLORREF keeps red in its lowest byte, captured pixels keep blue there. RGB(200, 30, 160)
    // is 0xA01EC8 as a COLORREF and is looked for as 0xC81EA0.
    DWORD wanted =
        (GetRValue(IconColour) << 16) | (GetGValue(IconColour) << 8) | GetBValue(IconColour);
    // Starts inside out, so that the first matching pixel sets all four edges. Right and bottom
    // lie one past the last match, as usual for a RECT, so that their differences give the size.
    RECT box = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (size_t i = 0; i < pixels.size(); i++) {
        if (pixels[i] == wanted) {
            // Pixels come row by row. On a screen 240 wide, index 485 is x = 5, y = 2.
            LONG x = (LONG)(i % screen.right), y = (LONG)(i / screen.right);
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
        }
    }
    return box.left == LONG_MAX ? RECT{} : box;
}

TEST_F(DeviceShell, ATapOnTheIconSendsItsCallbackMessage) {
    // Never shown: an icon's owner needs only a window procedure to receive the callback message.
    HWND owner = Make(L"icon owner", WS_CAPTION, 0, 0, 100, 100);
    NOTIFYICONDATAW data = {};
    data.cbSize = NOTIFYICONDATAW_V1_SIZE;
    data.hWnd = owner;
    data.uID = 42;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = IconCallback;
    data.hIcon = MakeIcon();
    lstrcpyW(data.szTip, L"probe");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << "the same icon twice";
    RECT icon = {};
    // The lambda stores each look in icon, so after success it holds the place that ended the
    // wait. The checks and the tap below use it.
    ASSERT_TRUE(WaitUntil([&] { return !IsRectEmpty(&(icon = IconOnScreen())); }, 5000));
    int side = 16 * Dpi() / 96;
    // The box spans every pixel of the colour on the screen, so an exact side also shows that
    // there is just one icon and that it is drawn whole.
    EXPECT_EQ(icon.right - icon.left, side);
    EXPECT_EQ(icon.bottom - icon.top, side);
    int height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GT(icon.top, height - BarHeight()) << "in the Today screen's bottom bar";
    EXPECT_LT(icon.bottom, height);

    Tap({(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
    EXPECT_TRUE(WaitUntil(
        [] {
            // The callback messages go to a window of this thread, and RecordProc sees them only
            // while the thread dispatches messages.
            Pump(20);
            return Received.size() >= 2;
        },
        5000));
    // Fatal, because the lines below index the first two elements.
    ASSERT_GE(Received.size(), 2u);
    // In this form of the callback, wParam carries the icon's uID and lParam the mouse message. A
    // tap gives the press first, then the release.
    EXPECT_EQ(Received[0].wParam, 42u);
    EXPECT_EQ(Received[0].lParam, WM_LBUTTONDOWN);
    EXPECT_EQ(Received[1].wParam, 42u);
    EXPECT_EQ(Received[1].lParam, WM_LBUTTONUP);

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(WaitUntil([&] { return IsRectEmpty(&(icon = IconOnScreen())); }, 5000))
        << "the icon stays after its removal";
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data)) << "an icon that is not there";
    DestroyIcon(data.hIcon);
}

// A hidden browser window counts as none, so the wait after the close key ends whether the window
// is destroyed or only hidden.
HWND FindBrowser() {
    HWND browser = FindWindowW(L"CeBrowser", nullptr);
    return browser && IsWindowVisible(browser) ? browser : nullptr;
}

TEST_F(DeviceShell, AWebAddressOpensTheDevicesBrowserWhichItsCloseKeyCloses) {
    HWND window = Make(L"opener", WS_CAPTION | WS_VISIBLE, 10, 40, 200, 150);
    SetForegroundWindow(window);
    WaitUntil([&] { return GetForegroundWindow() == window; }, 5000);
    const wchar_t address[] = L"https://example.org/projects/show?p=probe&ver=15";
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.lpVerb = L"Open";
    info.lpFile = address;
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_GT((INT_PTR)info.hInstApp, 32);
    HWND browser = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (browser = FindBrowser()) != nullptr; }, 5000));
    // The address box belongs to the shell's process: its text comes by message.
    HWND box = FindWindowExW(browser, nullptr, L"EDIT", nullptr);
    WCHAR shown[128] = L"";
    SendMessageTimeoutW(box, WM_GETTEXT, 128, (LPARAM)shown, SMTO_ABORTIFHUNG, 2000, nullptr);
    EXPECT_STREQ(shown, address);
    RECT place = {}, area = {};
    GetWindowRect(browser, &place);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_TRUE(EqualRect(&place, &area));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == browser; }, 5000));
    EXPECT_TRUE(
        WaitUntil([] { return WindowText(NavigationBar()) == L"Internet Explorer"; }, 5000));

    // Its close key at the right end of the navigation bar.
    int bar = BarHeight();
    Tap({GetSystemMetrics(SM_CXSCREEN) - bar / 2, bar / 2});
    EXPECT_TRUE(WaitUntil([] { return FindBrowser() == nullptr; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 5000))
        << "the window that opened it is active again";
}

// ---- Message boxes

struct BoxCase {
    const wchar_t* caption;
    const wchar_t* text;
    UINT type;
};

// What LookAtBox measured while the box was up, read by the test once MessageBoxW has returned.
// Its rectangles are in screen coordinates, so they compare directly.
struct BoxSeen {
    bool found = false;
    RECT box = {}, client = {}, text = {};
    int needed = 0;  // the height that the text needs at its width
    std::vector<RECT> buttons;
};
BoxSeen Box;
// A timer procedure takes no argument of the caller's, so the caption to look for is handed over
// here.
const wchar_t* BoxCaption;

// Runs from the message loop inside MessageBoxW, which blocks the test until the box closes. It
// returns and waits for the next tick until the box is visible, then measures it once and closes
// it.
void CALLBACK LookAtBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowW(L"#32770", BoxCaption);
    if (box == nullptr || !IsWindowVisible(box)) {
        return;
    }
    // Stopped as soon as the box is found, so that no later tick measures it again or outlives
    // this case.
    KillTimer(nullptr, timer);
    Box.found = true;
    GetWindowRect(box, &Box.box);
    GetClientRect(box, &Box.client);
    // A client rectangle starts at 0, 0 of its own window. Both corners are moved to screen
    // coordinates to match what GetWindowRect gives for the text and buttons.
    MapWindowPoints(box, nullptr, (POINT*)&Box.client, 2);
    // 0xFFFF is the identifier of the static control that holds a message box's text.
    HWND text = GetDlgItem(box, 0xFFFF);
    GetWindowRect(text, &Box.text);
    HDC dc = GetDC(text);
    // A fresh device context has the system font; measuring with that would give the height of
    // other text than the box shows.
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(text, WM_GETFONT, 0, 0));
    RECT need = {0, 0, Box.text.right - Box.text.left, 0};
    std::wstring words = WindowText(text);
    // DT_CALCRECT draws nothing: it keeps the width, wraps the words to it and extends need.bottom
    // to the height they take.
    DrawTextW(dc, words.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    Box.needed = need.bottom;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == L"Button" && IsWindowVisible(child)) {
            RECT r;
            GetWindowRect(child, &r);
            Box.buttons.push_back(r);
        }
    }
    // Posted, so that this procedure finishes before the box acts on them. OK answers the MB_OK
    // boxes and No the MB_YESNO one, so one procedure serves all the cases.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
}

// Shared edges count as inside, so a box exactly as large as the screen passes.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

TEST(MessageBoxes, FitTheScreenWithTheirTextWrapped) {
    // One line too long for a narrow screen, one text with line breaks of its own and two buttons,
    // and one far shorter than the box.
    const BoxCase cases[] = {
        {L"long line", L"Ошибка открытия файла с названиями районов и ещё немного слов!",
         MB_OK | MB_ICONSTOP},
        {L"two lines",
         L"Exit program?\n\"Yes\" - Exit and stop logging the cells of the day\n"
         L"\"No\" - Hide.",
         MB_YESNO | MB_ICONQUESTION},
        {L"short", L"OK?", MB_OK},
    };
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(Utf8(c.caption));
        // Cleared for each case, so that found and the buttons of the box before cannot pass for
        // this one's.
        Box = BoxSeen();
        BoxCaption = c.caption;
        // Set before the box opens, since the next line returns only when the box is closed. With
        // no window given, the system picks the timer's identifier, and LookAtBox receives it as
        // its argument.
        SetTimer(nullptr, 0, 100, LookAtBox);
        MessageBoxW(nullptr, c.text, c.caption, c.type);
        ASSERT_TRUE(Box.found);
        EXPECT_TRUE(Inside(Box.box, screen))
            << Box.box.left << "," << Box.box.top << "-" << Box.box.right << "," << Box.box.bottom;
        EXPECT_TRUE(Inside(Box.text, Box.client)) << "the text within the box";
        EXPECT_GE(Box.text.bottom - Box.text.top, Box.needed) << "no line of it cut off";
        EXPECT_FALSE(Box.buttons.empty());
        for (const RECT& button : Box.buttons) {
            EXPECT_TRUE(Inside(button, Box.client))
                << "a button within the box: " << button.left << "," << button.top << "-"
                << button.right << "," << button.bottom << " in " << Box.client.left << ","
                << Box.client.top << "-" << Box.client.right << "," << Box.client.bottom;
            EXPECT_GE(button.top, Box.text.bottom) << "below the text";
        }
    }
}

}  // namespace
