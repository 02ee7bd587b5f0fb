// SipShowIM: the input panel, a top-most tool window above the bar along the bottom
// of the screen (where the menu bar and its panel button are), that never takes the
// activation, so the window being typed into keeps its focus.
// Its keys type into the window that has the focus.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include "ceshell.h"
#include "cewindow.h"
#include "sip.h"

// The panel is 80 pixels high at 96 dpi, as the device's: its keys keep a size that a
// stylus hits on a screen of any shape.
static int PanelHeight() {
    return 80 * CeScreenDpiY() / 96;
}

static int PanelTop() {
    return GetSystemMetrics(SM_CYSCREEN) - CeBarHeight() - PanelHeight();
}

// The keyboards: five rows of keys, each a character or one of the keys below, in
// widths of one twelfth of the panel. The Russian one is the device's ЙЦУКЕН.
enum : WCHAR { KeyShift = 1, KeyLayout = 2, KeyBack = 8, KeyEnter = 13 };
enum { KeyRowCount = 5, KeyUnitsAcross = 12 };
struct Keyboard {
    const WCHAR* rows[KeyRowCount];
    const WCHAR* layoutLabel;  // the keyboard that the layout key switches to
};
static const Keyboard Keyboards[] = {
    {{L"1234567890", L"qwertyuiop", L"asdfghjkl-", L"zxcvbnm,.", L"\x01\x02 \x08\x0d"}, L"Рус"},
    {{L"ё1234567890-", L"йцукенгшщзхъ", L"фывапролджэ", L"ячсмитьбю,.", L"\x01\x02 \x08\x0d"},
     L"Eng"},
};
enum { LatinKeyboard = 0, RussianKeyboard = 1 };
enum : LANGID { RussianLanguage = 1049 };

static int Shown = -1;  // the keyboard on the panel; chosen by the language at first show
static bool Shifted;    // the next letter is a capital

static const Keyboard& ShownKeyboard() {
    return Keyboards[Shown == RussianKeyboard ? RussianKeyboard : LatinKeyboard];
}

static int KeyUnits(WCHAR key) {
    switch (key) {
        case L' ':
            return 4;
        case KeyShift:
        case KeyLayout:
        case KeyBack:
        case KeyEnter:
            return 2;
    }
    return 1;
}

// The rectangle of key K of row R of KEYBOARD in a panel of CLIENT's size.
static RECT KeyRect(const Keyboard& keyboard, const RECT& client, int r, int k) {
    const WCHAR* row = keyboard.rows[r];
    int unit = client.right / KeyUnitsAcross;
    int rowUnits = 0, before = 0;
    for (int i = 0; row[i]; i++) {
        if (i == k) {
            before = rowUnits;
        }
        rowUnits += KeyUnits(row[i]);
    }
    int left = (client.right - rowUnits * unit) / 2 + before * unit;
    int top = r * client.bottom / KeyRowCount;
    RECT key = {left + 1, top + 1, left + KeyUnits(row[k]) * unit - 1,
                (r + 1) * client.bottom / KeyRowCount - 1};
    return key;
}

static WCHAR Capital(WCHAR key) {
    return (WCHAR)(UINT_PTR)CharUpperW((LPWSTR)(UINT_PTR)key);
}

// What KEY of KEYBOARD says: its word for the function keys, else CHARACTER (the
// key's character as it is typed now, in a buffer of two).
static const WCHAR* KeyLabel(const Keyboard& keyboard, WCHAR key, const WCHAR* character) {
    switch (key) {
        case KeyShift:
            return L"Shift";
        case KeyLayout:
            return keyboard.layoutLabel;
        case KeyBack:
            return L"<-";
        case KeyEnter:
            return L"Enter";
        case L' ':
            return L"Space";
    }
    return character;
}

// Other processes read the panel's state in its window text: the keyboard shown and
// whether the next letter is a capital ("0 0": Latin, not shifted).
static void ShowState(HWND panel) {
    WCHAR state[8];
    wsprintfW(state, L"%d %d", Shown == RussianKeyboard ? 1 : 0, Shifted ? 1 : 0);
    SetWindowTextW(panel, state);
}

static void PaintPanel(HWND hwnd) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = CeBeginPaint(hwnd, &ps, &client, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    // Letters in proportion to the keys, at any screen density.
    HFONT font = CreateFontW(-(client.bottom / KeyRowCount * 2 / 3), 0, 0, 0, FW_NORMAL, FALSE,
                             FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    const Keyboard& keyboard = ShownKeyboard();
    for (int r = 0; r < KeyRowCount; r++) {
        for (int k = 0; keyboard.rows[r][k]; k++) {
            WCHAR key = keyboard.rows[r][k];
            RECT box = KeyRect(keyboard, client, r, k);
            SelectObject(dc, GetStockObject(key == KeyShift && Shifted ? GRAY_BRUSH : WHITE_BRUSH));
            Rectangle(dc, box.left, box.top, box.right, box.bottom);
            WCHAR text[2] = {Shifted ? Capital(key) : key, 0};
            const WCHAR* label = key == L' ' ? L"" : KeyLabel(keyboard, key, text);
            DrawTextW(dc, label, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, oldBrush);
    if (font) {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    EndPaint(hwnd, &ps);
}

// Types the key as the device's keyboard would, into whatever window has the focus.
static void TypeKey(HWND hwnd, WCHAR key) {
    if (key == KeyShift) {
        Shifted = !Shifted;
        ShowState(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    if (key == KeyLayout) {
        Shown = Shown == RussianKeyboard ? LatinKeyboard : RussianKeyboard;
        ShowState(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    INPUT input[2] = {};
    for (INPUT& in : input) {
        in.type = INPUT_KEYBOARD;
        if (key == KeyBack || key == KeyEnter) {
            in.ki.wVk = key == KeyBack ? VK_BACK : VK_RETURN;
        } else {
            in.ki.wScan = Shifted ? Capital(key) : key;
            in.ki.dwFlags = KEYEVENTF_UNICODE;
        }
    }
    input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
    if (Shifted) {
        Shifted = false;
        ShowState(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

static void TapPanel(HWND hwnd, LPARAM lParam) {
    POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    RECT client;
    GetClientRect(hwnd, &client);
    const Keyboard& keyboard = ShownKeyboard();
    for (int r = 0; r < KeyRowCount; r++) {
        for (int k = 0; keyboard.rows[r][k]; k++) {
            RECT box = KeyRect(keyboard, client, r, k);
            InflateRect(&box, 1, 1);
            if (PtInRect(&box, at)) {
                TypeKey(hwnd, keyboard.rows[r][k]);
                return;
            }
        }
    }
}

static LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_LBUTTONDOWN:
            TapPanel(hwnd, lParam);
            return 0;
        case WM_PAINT:
            PaintPanel(hwnd);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Wine's window system raises a window above the panel when the focus moves
// within it, while its own order keeps the panel on top. Stepping the panel out of
// the top-most band and back puts the screen in that order again.
static void KeepOnTop(HWND panel) {
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(panel, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, flags);
}

static void CALLBACK FocusMoved(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    HWND panel = FindWindowW(SIP_WINDOW_CLASS, nullptr);
    if (panel != nullptr && IsWindowVisible(panel)) {
        KeepOnTop(panel);
    }
}

static HWND CreatePanel() {
    // Told on this thread, between its messages, of every move of the focus.
    static HWINEVENTHOOK focusHook = SetWinEventHook(
        EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, FocusMoved, 0, 0, WINEVENT_OUTOFCONTEXT);
    (void)focusHook;
    if (Shown < 0) {
        Shown = GetUserDefaultLangID() == RussianLanguage ? RussianKeyboard : LatinKeyboard;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    CeRegisterClass(SIP_WINDOW_CLASS, PanelProc);
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = PanelHeight();
    HWND panel = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                 SIP_WINDOW_CLASS, L"", WS_POPUP | WS_BORDER, 0, PanelTop(), width,
                                 height, nullptr, nullptr, instance, nullptr);
    if (panel != nullptr) {
        ShowState(panel);
    }
    return panel;
}

static BOOL CALLBACK TellOfChange(HWND hwnd, LPARAM panel) {
    if (hwnd != (HWND)panel) {
        // Wine sends this message only synchronously (its lParam may carry text).
        SendMessageTimeoutW(hwnd, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0,
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, 500, nullptr);
    }
    return TRUE;
}

static DWORD WINAPI AnnounceChange(LPVOID panel) {
    EnumWindows(TellOfChange, (LPARAM)panel);
    return 0;
}

bool InputPanelUp() {
    HWND panel = FindWindowW(SIP_WINDOW_CLASS, nullptr);
    return panel != nullptr && IsWindowVisible(panel);
}

BOOL SipShowIM(DWORD dwFlag) {
    bool show = (dwFlag & SIPF_ON) != 0;
    HWND panel = FindWindowW(SIP_WINDOW_CLASS, nullptr);
    if (panel == nullptr) {
        if (!show) {
            return TRUE;
        }
        panel = CreatePanel();
        if (panel == nullptr) {
            return FALSE;
        }
    }
    if (show == (IsWindowVisible(panel) != FALSE)) {
        return TRUE;
    }
    if (show) {
        int height = PanelHeight();
        SetWindowPos(panel, HWND_TOPMOST, 0, PanelTop(), GetSystemMetrics(SM_CXSCREEN), height,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
        ShowWindow(panel, SW_HIDE);
    }
    // Top-level windows learn of the change as on the device, and keep their
    // activation records with it. Told from a thread of its own, so that a window
    // that is slow to answer does not hold up the one being typed into.
    HANDLE announcer = CreateThread(nullptr, 0, AnnounceChange, panel, 0, nullptr);
    if (announcer != nullptr) {
        CloseHandle(announcer);
    } else {
        AnnounceChange(panel);
    }
    return TRUE;
}

bool InputPanelState(int* keyboard, bool* shifted) {
    HWND panel = FindWindowW(SIP_WINDOW_CLASS, nullptr);
    WCHAR state[8] = L"";
    if (panel == nullptr || !IsWindowVisible(panel) || GetWindowTextW(panel, state, 8) < 3) {
        return false;
    }
    *keyboard = state[0] == L'1' ? RussianKeyboard : LatinKeyboard;
    *shifted = state[2] == L'1';
    return true;
}

int InputPanelKeys(InputPanelKey* keys, int room) {
    // Where the panel is when it is up, or would be when it comes.
    RECT client = {0, 0, GetSystemMetrics(SM_CXSCREEN), PanelHeight()};
    POINT origin = {0, PanelTop()};
    HWND panel = FindWindowW(SIP_WINDOW_CLASS, nullptr);
    if (panel != nullptr && IsWindowVisible(panel)) {
        GetClientRect(panel, &client);
        origin = POINT{0, 0};
        ClientToScreen(panel, &origin);
    } else {
        InflateRect(&client, -1, -1);  // its border
        OffsetRect(&client, -client.left, -client.top);
        origin.x += 1;
        origin.y += 1;
    }
    int n = 0;
    for (int b = 0; b < (int)(sizeof Keyboards / sizeof Keyboards[0]); b++) {
        const Keyboard& keyboard = Keyboards[b];
        for (int r = 0; r < KeyRowCount; r++) {
            for (int k = 0; keyboard.rows[r][k]; k++, n++) {
                if (n >= room) {
                    continue;
                }
                InputPanelKey& key = keys[n];
                key.keyboard = b;
                key.character[0] = keyboard.rows[r][k];
                key.character[1] = 0;
                const WCHAR* label = KeyLabel(keyboard, keyboard.rows[r][k], key.character);
                lstrcpynW(key.label, label, (int)(sizeof key.label / sizeof key.label[0]));
                RECT box = KeyRect(keyboard, client, r, k);
                key.middle = POINT{origin.x + (box.left + box.right) / 2,
                                   origin.y + (box.top + box.bottom) / 2};
            }
        }
    }
    return n;
}
