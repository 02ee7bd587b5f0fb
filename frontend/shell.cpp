// hhshell: the handheld's own shell, as the device's. The navigation bar along the top
// (the Start flag, the active program's title, the clock), the Today screen below it
// with the notification icons at the right end of its bottom bar, the Start menu of
// the installed programs and the device's browser for web addresses. The CE layer's
// Shell_NotifyIcon and ShellExecuteEx talk to it (ceshell.h).
//   hhshell [READYFILE]   READYFILE is written once the bars are on the screen
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ceshell.h"
#include "cewindow.h"
#include "shortcutline.h"

namespace {

// One notification icon, identified by window and id together, so two windows may use the same id.
// TakeNotify fills it, LayOutIcons gives it a place, PaintIcon draws it, and TodayProc posts its
// taps back to window.
struct TrayIcon {
    HWND window;
    UINT id;
    UINT callback;
    // Kept apart from callback, which starts as 0. Until a request carries NIF_MESSAGE the icon
    // takes its place in the bar, but taps on it are posted nowhere.
    bool hasMessage;
    // Side of the square picture in pixels, 0 until a picture has come. pixels then holds side *
    // side values, row by row from the top: 256 of them for a side of 16.
    int side;
    std::vector<DWORD> pixels;
    // In client coordinates of the Today window, written by LayOutIcons at each paint. A new icon
    // has an empty rectangle until then, which PtInRect matches nowhere, so it takes no taps
    // before it is laid out.
    RECT place;
};

// One entry of the Start menu. path is kept without quotes, StartProgram puts them back, and
// arguments may be empty.
struct Program {
    std::wstring name;
    std::wstring path;
    std::wstring arguments;
};

HINSTANCE Instance;
HWND NavBar, Today, Browser, AddressBox;
HWND Opener;        // the window active when the browser came up, active again after it
bool RaisingToday;  // the Today screen comes forward once, when chosen from the menu
HFONT TitleFont, TextFont, HeadingFont;
std::vector<TrayIcon> Icons;
std::vector<Program> Programs;
std::wstring ShownTitle, ShownClock;
bool ShownClose;
HWND ShownDone;  // the full-screen dialog whose "ok" the bar shows
int Dpi = 96;

// 0 stays free, because the menu call returns it when nothing was chosen. Programs count up from
// 100 by their index in Programs: the third one is command 102.
enum : UINT { TodayCommand = 1, FirstProgramCommand = 100 };
enum { ClockTimer = 1 };

// Turns a length at 96 dpi into one for this screen. Multiplying first keeps the fraction until
// the end: 26 at 120 dpi gives 3120 / 96 = 32, while 120 / 96 taken first would be 1 and scale
// nothing.
int Scaled(int pixels) {
    return pixels * Dpi / 96;
}

int BarHeight() {
    return Scaled(26);
}

int ScreenWidth() {
    return GetSystemMetrics(SM_CXSCREEN);
}

int ScreenHeight() {
    return GetSystemMetrics(SM_CYSCREEN);
}

bool Russian() {
    return GetUserDefaultLangID() == 1049;
}

// The ink of TEXT in FONT, summed over a bitmap of its size.
long Ink(HFONT font, const WCHAR* text) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, Scaled(100), Scaled(30));
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all = {0, 0, Scaled(100), Scaled(30)};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    TextOutW(dc, 0, 0, text, lstrlenW(text));
    long ink = 0;
    for (int y = 0; y < all.bottom; y++) {
        for (int x = 0; x < all.right; x++) {
            ink += 255 - GetRValue(GetPixel(dc, x, y));
        }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

// Wine's Tahoma is bold only in its bitmaps, up to 16 pixels: at the sizes it draws
// from its outlines (vga's) a bold request gets the regular shapes. Such text is
// drawn a second time a pixel to the right, as bold as the device's at qvga.
bool FakeBold;

int DrawBoldText(HDC dc, const WCHAR* text, RECT* place, UINT format) {
    if (FakeBold) {
        RECT right = *place;
        OffsetRect(&right, 1, 0);
        DrawTextW(dc, text, -1, &right, format);
    }
    return DrawTextW(dc, text, -1, place, format);
}

// Takes the face of the system's message font and changes just its size and weight. Dpi must be
// set before the call, since the height goes through Scaled.
HFONT MakeFont(int height, int weight) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW face = metrics.lfMessageFont;
    // A negative height asks for the height of the characters, a positive one would mean the whole
    // cell with its internal leading. The width of 0 lets GDI keep the face's own proportions.
    face.lfHeight = -Scaled(height);
    face.lfWidth = 0;
    face.lfWeight = weight;
    return CreateFontIndirectW(&face);
}

// The window whose title the navigation bar shows: the active program's, none on
// the Today screen.
std::wstring ActiveTitle() {
    HWND active = GetForegroundWindow();
    // The foreground window can be null for a moment while activation passes from one window to
    // another; the bar then shows no title.
    if (active == nullptr || !IsWindowVisible(active) || active == NavBar || active == Today) {
        return L"";
    }
    DWORD process = 0;
    GetWindowThreadProcessId(active, &process);
    // Further windows of the shell's own process don't count as a program. The browser is the
    // exception: it acts as one, with its title in the bar.
    if (process == GetCurrentProcessId() && active != Browser) {
        return L"";
    }
    // A longer title is cut to 127 characters and the null. If the call fails, the array is still
    // an empty string.
    WCHAR title[128] = L"";
    GetWindowTextW(active, title, 128);
    std::wstring text = title;
    size_t first = text.find_first_not_of(L' ');
    return first == std::wstring::npos ? L"" : text.substr(first);
}

std::wstring ClockText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR text[8];
    swprintf(text, 8, L"%02u:%02u", now.wHour, now.wMinute);
    return text;
}

bool BrowserActive() {
    // Without the null check, no browser and no foreground window would compare equal and the
    // close key would appear.
    return Browser != nullptr && GetForegroundWindow() == Browser;
}

// The active window when it is a full-screen dialog whose Done button is the bar's.
HWND DoneDialog() {
    HWND active = GetForegroundWindow();
    return active != nullptr && IsWindowVisible(active) && GetPropW(active, CE_DONE_PROP) ? active
                                                                                          : nullptr;
}

// The parts of the navigation bar: the Start flag and title at the left, the clock
// and the key of the active page (the browser's close key, a dialog's "ok") at the
// right.
RECT CloseKey() {
    // A square as high as the bar: on a screen 240 wide at 96 dpi it spans x from 214 to 240. The
    // place is given whether or not the key is shown, so callers look at ShownClose first.
    int side = BarHeight();
    return RECT{ScreenWidth() - side, 0, ScreenWidth(), side};
}

RECT DoneKey() {
    return RECT{ScreenWidth() - Scaled(30), 0, ScreenWidth(), BarHeight()};
}

RECT ClockPlace() {
    int right = ShownClose ? CloseKey().left : ShownDone ? DoneKey().left : ScreenWidth();
    return RECT{right - Scaled(44), 0, right - Scaled(4), BarHeight()};
}

void PaintFlag(HDC dc, int left, int top, int side) {
    static const COLORREF panes[4] = {RGB(240, 80, 40), RGB(90, 190, 60), RGB(40, 130, 230),
                                      RGB(250, 200, 30)};
    // For a side of 16, half is 8 and gap is 1: four panes of 7 by 7 pixels, starting at 0 and 8
    // each way. The minimum of 1 keeps the panes apart on a small flag. i % 2 picks the column and
    // i / 2 the row.
    int half = side / 2, gap = std::max(1, side / 12);
    for (int i = 0; i < 4; i++) {
        int x = left + (i % 2) * half, y = top + (i / 2) * half;
        RECT pane = {x, y, x + half - gap, y + half - gap};
        HBRUSH brush = CreateSolidBrush(panes[i]);
        FillRect(dc, &pane, brush);
        DeleteObject(brush);
    }
}

void PaintNavBar(HWND hwnd) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = CeBeginPaint(hwnd, &ps, &client);
    // The device's blue, lighter at the top.
    for (int y = 0; y < client.bottom; y++) {
        RECT line = {0, y, client.right, y + 1};
        int shade = 40 * (client.bottom - y) / std::max(1, (int)client.bottom);
        HBRUSH brush = CreateSolidBrush(RGB(10 + shade, 60 + shade, 150 + shade));
        FillRect(dc, &line, brush);
        DeleteObject(brush);
    }
    int flag = Scaled(16);
    PaintFlag(dc, Scaled(5), (client.bottom - flag) / 2, flag);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, TitleFont);
    RECT clock = ClockPlace();
    RECT title = {Scaled(5) + flag + Scaled(6), 0, clock.left - Scaled(4), client.bottom};
    std::wstring text = ShownTitle.empty() ? (Russian() ? L"Пуск" : L"Start") : ShownTitle;
    DrawBoldText(dc, text.c_str(), &title,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, TextFont);
    DrawTextW(dc, ShownClock.c_str(), -1, &clock,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (ShownClose) {
        RECT key = CloseKey();
        InflateRect(&key, -Scaled(3), -Scaled(3));
        HPEN pen = CreatePen(PS_SOLID, std::max(1, Scaled(2)), RGB(255, 255, 255));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, key.left, key.top, key.right, key.bottom);
        InflateRect(&key, -Scaled(6), -Scaled(6));
        MoveToEx(dc, key.left, key.top, nullptr);
        LineTo(dc, key.right, key.bottom);
        MoveToEx(dc, key.right - 1, key.top, nullptr);
        LineTo(dc, key.left - 1, key.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    } else if (ShownDone) {
        // "ok" on a key of the bar's blue, outlined.
        RECT key = DoneKey();
        InflateRect(&key, -Scaled(2), -Scaled(4));
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, key.left, key.top, key.right, key.bottom, Scaled(6), Scaled(6));
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        SelectObject(dc, TitleFont);
        DrawBoldText(dc, L"ok", &key, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

// The title, the clock and the close key as they are now; repainted when changed.
void RefreshNavBar() {
    std::wstring title = ActiveTitle(), clock = ClockText();
    bool close = BrowserActive();
    HWND done = close ? nullptr : DoneDialog();
    if (clock != ShownClock && Today != nullptr) {
        InvalidateRect(Today, nullptr, FALSE);  // the date, at midnight
    }
    if (title != ShownTitle || clock != ShownClock || close != ShownClose || done != ShownDone) {
        ShownTitle = title;
        ShownClock = clock;
        ShownClose = close;
        ShownDone = done;
        // The bar's own text is the title it shows, for whoever asks the window.
        SetWindowTextW(NavBar, title.c_str());
        InvalidateRect(NavBar, nullptr, FALSE);
    }
    // Icons of windows that are gone leave the bar, as on the device.
    size_t before = Icons.size();
    Icons.erase(std::remove_if(Icons.begin(), Icons.end(),
                               [](const TrayIcon& icon) { return !IsWindow(icon.window); }),
                Icons.end());
    if (Icons.size() != before) {
        InvalidateRect(Today, nullptr, FALSE);
    }
}

// A shortcut of the device: its target's length, "#", the target (a path, in double
// quotes when it has spaces) and its arguments. False for anything else.
bool ReadShortcut(const std::wstring& file, Program* program) {
    HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return false;
    }
    char bytes[1024];
    DWORD got = 0;
    BOOL read = ReadFile(in, bytes, sizeof bytes - 1, &got, nullptr);
    CloseHandle(in);
    if (!read) {
        return false;
    }
    bytes[got] = 0;
    WCHAR text[1024] = L"";
    if (MultiByteToWideChar(CP_UTF8, 0, bytes, -1, text, 1024) == 0) {
        return false;
    }
    return ParseShortcutText(std::wstring(text), &program->path, &program->arguments);
}

// The programs of the Start menu: the shortcuts in the device's Start Menu folder, by
// name, as the device lists them.
void FindPrograms() {
    // Read afresh each time the menu opens, so a program installed meanwhile appears. If the
    // folder is missing or holds no shortcut, the list stays empty and the menu offers just the
    // Today screen.
    Programs.clear();
    WCHAR windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring folder = std::wstring(windows) + L"\\Start Menu\\Programs\\";
    WIN32_FIND_DATAW found;
    HANDLE files = FindFirstFileW((folder + L"*.lnk").c_str(), &found);
    if (files == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::wstring name = found.cFileName;
        Program program;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            ReadShortcut(folder + name, &program)) {
            // Cuts the four characters of ".lnk", which the menu doesn't show.
            program.name = name.substr(0, name.size() - 4);
            Programs.push_back(program);
        }
    } while (FindNextFileW(files, &found));
    FindClose(files);
    // Sorted without regard to case by the user's locale. It has to happen before the menu is
    // built, because the menu's commands are indices into this order.
    std::sort(Programs.begin(), Programs.end(), [](const Program& a, const Program& b) {
        return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0;
    });
}

void StartProgram(const Program& program) {
    // The quotes keep a path with blanks together as the program's first argument. CreateProcessW
    // may write into its command line, so it is given this local string's own buffer.
    std::wstring line = L"\"" + program.path + L"\"";
    if (!program.arguments.empty()) {
        line += L" " + program.arguments;
    }
    std::wstring folder = program.path.substr(0, program.path.find_last_of(L'\\'));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (CreateProcessW(program.path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                       folder.c_str(), &startup, &started)) {
        // Closing the handles doesn't end the program; the shell just doesn't wait for it. Left
        // open, they would pile up with every start.
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

void ShowToday() {
    // SetWindowPos sends WM_WINDOWPOSCHANGING before it returns, and TodayProc would turn the
    // raise into HWND_BOTTOM. The flag is up for this one call alone.
    RaisingToday = true;
    SetWindowPos(Today, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RaisingToday = false;
    SetForegroundWindow(Today);
}

// Closed as the device closes it: the window that opened it is active again.
void CloseBrowser() {
    // Opener is cleared before the calls below, so a stale window isn't kept for the next time.
    // The window may have closed or hidden itself while the browser was up, so it is checked
    // before it gets the foreground.
    HWND back = Opener;
    Opener = nullptr;
    if (back != nullptr && IsWindow(back) && IsWindowVisible(back)) {
        SetForegroundWindow(back);
    }
    // Comes after the change of foreground: destroying the active window first would let the
    // system choose the next one. BrowserProc clears Browser while this call runs.
    DestroyWindow(Browser);
}

void OpenStartMenu() {
    FindPrograms();
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, TodayCommand, Russian() ? L"Сегодня" : L"Today");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (size_t i = 0; i < Programs.size(); i++) {
        AppendMenuW(menu, MF_STRING, FirstProgramCommand + (UINT)i, Programs[i].name.c_str());
    }
    // TPM_RETURNCMD makes the call wait for the choice and return it, so no WM_COMMAND has to be
    // handled. The menu drops down from the bar's lower edge at the left.
    UINT command = (UINT)TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 0,
                                          BarHeight(), NavBar, nullptr);
    DestroyMenu(menu);
    if (command == TodayCommand) {
        ShowToday();
    } else if (command >= FirstProgramCommand && command - FirstProgramCommand < Programs.size()) {
        StartProgram(Programs[command - FirstProgramCommand]);
    }
}

LRESULT CALLBACK NavBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_PAINT:
            PaintNavBar(hwnd);
            return 0;
        case WM_TIMER:
            RefreshNavBar();
            return 0;
        case WM_LBUTTONDOWN: {
            POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            RefreshNavBar();  // the keys of the page that is active now, also on a busy day
            RECT close = CloseKey(), done = DoneKey();
            if (ShownClose && PtInRect(&close, at)) {
                CloseBrowser();
            } else if (ShownDone && PtInRect(&done, at)) {
                // As the dialog's own Done button would.
                if (IsWindow(ShownDone)) {
                    PostMessageW(ShownDone, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
            } else if (at.x < ClockPlace().left) {
                OpenStartMenu();
            }
            RefreshNavBar();
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The Today screen's bottom bar and its icons, from the right end leftwards.
RECT TodayBar() {
    RECT client;
    GetClientRect(Today, &client);
    return RECT{0, client.bottom - BarHeight(), client.right, client.bottom};
}

// Gives the last added icon the right end and goes left from there. With a bar 240 wide at 96 dpi
// and icons of 16, the last spans x from 220 to 236 and the one before it 200 to 216.
void LayOutIcons() {
    RECT bar = TodayBar();
    int right = bar.right - Scaled(4);
    for (auto icon = Icons.rbegin(); icon != Icons.rend(); ++icon) {
        // An icon still without a picture gets an empty slot of the usual size. It isn't painted
        // but can already be tapped.
        int side = icon->side > 0 ? icon->side : Scaled(16);
        int top = bar.top + (bar.bottom - bar.top - side) / 2;
        icon->place = RECT{right - side, top, right, top + side};
        right -= side + Scaled(4);
    }
}

void PaintIcon(HDC dc, const TrayIcon& icon) {
    for (int y = 0; y < icon.side; y++) {
        for (int x = 0; x < icon.side; x++) {
            DWORD pixel = icon.pixels[y * icon.side + x];
            // The top byte is the alpha, and it isn't blended: 0 leaves the bar as it is, any
            // other value paints the full colour. 0xFF102030 gives red 0x10, green 0x20 and blue
            // 0x30.
            if (pixel >> 24) {
                SetPixelV(dc, icon.place.left + x, icon.place.top + y,
                          RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
            }
        }
    }
}

void PaintToday(HWND hwnd) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = CeBeginPaint(hwnd, &ps, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // The date at the top, as the Today screen's first item.
    RECT band = {0, 0, client.right, Scaled(22)};
    HBRUSH blue = CreateSolidBrush(RGB(214, 228, 247));
    FillRect(dc, &band, blue);
    DeleteObject(blue);
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR date[80] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &now, nullptr, date, 80);
    // Russian dates hold no-break spaces ("2026 г."), which the screen's face lacks.
    for (WCHAR* c = date; *c; ++c) {
        if (*c == 0x00A0 || *c == 0x202F) {
            *c = L' ';
        }
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, TextFont);
    RECT line = band;
    line.left += Scaled(6);
    DrawTextW(dc, date, -1, &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    RECT bar = TodayBar();
    FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = {bar.left, bar.top, bar.right, bar.top + 1};
    FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNSHADOW));
    // Must come before the icons are drawn. As taps are tested against the same places, they
    // follow the list as last painted.
    LayOutIcons();
    for (const TrayIcon& icon : Icons) {
        if (icon.side > 0) {
            PaintIcon(dc, icon);
        }
    }
    EndPaint(hwnd, &ps);
}

// Gives Icons.end() when there is no such icon. The result is good until the list next grows or
// shrinks.
std::vector<TrayIcon>::iterator FindIcon(HWND window, UINT id) {
    return std::find_if(Icons.begin(), Icons.end(), [&](const TrayIcon& icon) {
        return icon.window == window && icon.id == id;
    });
}

BOOL TakeNotify(const COPYDATASTRUCT* copy) {
    // The size has to match exactly before the data is read as a record; a shorter block would be
    // read past its end.
    if (copy->cbData != sizeof(CeNotifyRecord)) {
        return FALSE;
    }
    const CeNotifyRecord* record = (const CeNotifyRecord*)copy->lpData;
    HWND window = (HWND)(UINT_PTR)record->window;
    auto icon = FindIcon(window, record->id);
    switch (record->message) {
        case NIM_ADD:
            // An icon can be added once per window and id; a second request fails and changes
            // nothing, as does one for a window that no longer exists.
            if (icon != Icons.end() || !IsWindow(window)) {
                return FALSE;
            }
            Icons.push_back(TrayIcon{window, record->id, 0, false, 0, {}, {}});
            // push_back may have moved the whole list and made the earlier iterator invalid, so it
            // is taken anew for the steps after the switch.
            icon = Icons.end() - 1;
            break;
        case NIM_MODIFY:
            if (icon == Icons.end()) {
                return FALSE;
            }
            break;
        case NIM_DELETE:
            if (icon == Icons.end()) {
                return FALSE;
            }
            Icons.erase(icon);
            InvalidateRect(Today, nullptr, FALSE);
            return TRUE;
        default:
            return FALSE;
    }
    // Adding and changing share these steps. A part whose flag isn't set stays as it was, so a
    // change of picture alone keeps the callback.
    if (record->flags & NIF_MESSAGE) {
        icon->callback = record->callback;
        icon->hasMessage = true;
    }
    // A side of 0 or below, or above CeIconSide, leaves the former picture in place, and the
    // request still succeeds.
    if ((record->flags & NIF_ICON) && record->side > 0 && record->side <= CeIconSide) {
        icon->side = record->side;
        icon->pixels.assign(record->pixels, record->pixels + record->side * record->side);
    }
    InvalidateRect(Today, nullptr, FALSE);
    return TRUE;
}

// The device's browser: the address, and the page that a phone without a connection
// shows in place of the one asked for.
void PaintPage(HWND hwnd) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = CeBeginPaint(hwnd, &ps, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    RECT text = {Scaled(8), Scaled(34), client.right - Scaled(8), client.bottom - Scaled(8)};
    HGDIOBJ old = SelectObject(dc, HeadingFont);
    const WCHAR* heading =
        Russian() ? L"Не удается открыть страницу" : L"The page cannot be displayed";
    RECT need = text;
    DrawTextW(dc, heading, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    DrawBoldText(dc, heading, &text, DT_WORDBREAK | DT_NOPREFIX);
    text.top += need.bottom - need.top + Scaled(8);
    SelectObject(dc, TextFont);
    const WCHAR* body = Russian() ? L"Нет подключения к Интернету. Страница будет доступна, "
                                    L"когда телефон подключится к сети."
                                  : L"Cannot connect with the current connection settings. The "
                                    L"page can be viewed once the phone is connected.";
    DrawTextW(dc, body, -1, &text, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT:
            PaintPage(hwnd);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                CloseBrowser();
            }
            return 0;
        case WM_DESTROY:
            // The address box is a child and goes with the browser. With both cleared, the next
            // call of Browse creates both again.
            Browser = AddressBox = nullptr;
            // Posted rather than called, so that the bar is refreshed after the destruction has
            // finished and sees the window that is active then.
            PostMessageW(NavBar, WM_TIMER, ClockTimer, 0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Creates the window at the first address and uses it again while it is open; a further address
// just replaces the text in the box. If it can't be created, nothing changes.
void Browse(const WCHAR* address) {
    if (Browser == nullptr) {
        RECT area = {0, BarHeight(), ScreenWidth(), ScreenHeight()};
        Browser = CreateWindowExW(0, CE_BROWSER_CLASS, L"Internet Explorer", WS_POPUP, area.left,
                                  area.top, area.right - area.left, area.bottom - area.top, nullptr,
                                  nullptr, Instance, nullptr);
        if (Browser == nullptr) {
            return;
        }
        AddressBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                     WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_READONLY,
                                     Scaled(2), Scaled(2), area.right - area.left - Scaled(4),
                                     Scaled(22), Browser, nullptr, Instance, nullptr);
        SendMessageW(AddressBox, WM_SETFONT, (WPARAM)TextFont, FALSE);
    }
    HWND active = GetForegroundWindow();
    // A second address can arrive while the browser is in front. Taking the browser as its own
    // opener would lose the window to go back to.
    if (active != Browser) {
        Opener = active;
    }
    SetWindowTextW(AddressBox, address);
    ShowWindow(Browser, SW_SHOW);
    SetForegroundWindow(Browser);
    RefreshNavBar();
}

LRESULT CALLBACK TodayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_WINDOWPOSCHANGING: {
            // The Today screen lies under every program.
            WINDOWPOS* pos = (WINDOWPOS*)lParam;
            // Changing the request here, before it takes effect, holds the screen at the bottom
            // whoever asks. With SWP_NOZORDER the order isn't touched and there is nothing to
            // correct.
            if (!(pos->flags & SWP_NOZORDER) && !RaisingToday) {
                pos->hwndInsertAfter = HWND_BOTTOM;
            }
            return 0;
        }
        case WM_PAINT:
            PaintToday(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: {
            // A tap on an icon goes to its window as the callback message, with the
            // icon's identifier and the mouse message.
            POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            for (const TrayIcon& icon : Icons) {
                if (icon.hasMessage && PtInRect(&icon.place, at)) {
                    PostMessageW(icon.window, icon.callback, icon.id, msg);
                    break;
                }
            }
            return 0;
        }
        case WM_COPYDATA: {
            const COPYDATASTRUCT* copy = (const COPYDATASTRUCT*)lParam;
            if (copy->dwData == CeShellNotify) {
                return TakeNotify(copy);
            }
            if (copy->dwData == CeShellBrowse && copy->cbData >= sizeof(WCHAR)) {
                // The sender's data is valid just while the message is handled, so it is copied.
                // The text may come without a null: the copy is bounded by the byte count, then
                // cut at the first null if there is one.
                std::wstring address((const WCHAR*)copy->lpData, copy->cbData / sizeof(WCHAR));
                address.resize(wcsnlen(address.c_str(), address.size()));
                Browse(address.c_str());
                return TRUE;
            }
            return FALSE;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// With WINEVENT_OUTOFCONTEXT the system delivers this through the message loop on the shell's own
// thread, so it may touch the globals directly.
void CALLBACK ForegroundMoved(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    RefreshNavBar();
}

// Writes the process number under a temporary name and then renames it, so that whoever waits for
// the file never finds it half written. If the temporary file can't be created, none appears.
void SayReady(const WCHAR* file) {
    std::wstring temporary = std::wstring(file) + L".new";
    HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return;
    }
    char line[32];
    int length = snprintf(line, sizeof line, "%lu\n", GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(out, line, (DWORD)length, &written, nullptr);
    CloseHandle(out);
    MoveFileExW(temporary.c_str(), file, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    Instance = instance;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const WCHAR* ready = argv != nullptr && argc > 1 ? argv[1] : nullptr;
    // One shell per handheld.
    if (FindWindowW(CE_TODAY_CLASS, nullptr) != nullptr) {
        if (ready) {
            SayReady(ready);
        }
        return 0;
    }
    HDC screen = GetDC(nullptr);
    Dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (Dpi <= 0) {
        Dpi = 96;
    }
    TitleFont = MakeFont(12, FW_BOLD);
    TextFont = MakeFont(11, FW_NORMAL);
    HeadingFont = MakeFont(14, FW_BOLD);
    HFONT regular = MakeFont(12, FW_NORMAL);
    FakeBold = Ink(TitleFont, L"skarn") <= Ink(regular, L"skarn");
    DeleteObject(regular);
    if (!CeRegisterClass(CE_NAVBAR_CLASS, NavBarProc) ||
        !CeRegisterClass(CE_TODAY_CLASS, TodayProc) ||
        !CeRegisterClass(CE_BROWSER_CLASS, BrowserProc, CS_HREDRAW | CS_VREDRAW)) {
        return 1;
    }
    int width = ScreenWidth(), height = ScreenHeight(), bar = BarHeight();
    Today = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, CE_TODAY_CLASS, L"Today",
                            WS_POPUP | WS_VISIBLE, 0, bar, width, height - bar, nullptr, nullptr,
                            instance, nullptr);
    // Not top-most: Wine then raises the windows of the programs below a top-most
    // window of another process out of their order. Nothing of the programs covers
    // the bar: their windows stay in the work area.
    NavBar = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, CE_NAVBAR_CLASS, L"",
                             WS_POPUP | WS_VISIBLE, 0, 0, width, bar, nullptr, nullptr, instance,
                             nullptr);
    if (Today == nullptr || NavBar == nullptr) {
        return 1;
    }
    SetWindowPos(Today, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RefreshNavBar();
    UpdateWindow(Today);
    UpdateWindow(NavBar);
    SetTimer(NavBar, ClockTimer, 500, nullptr);
    SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, ForegroundMoved, 0,
                    0, WINEVENT_OUTOFCONTEXT);
    if (ready) {
        SayReady(ready);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
