// The soft-key menu bar: a strip along the bottom of the work area holding the keys
// of a menu bar definition. A key sends its command to the bar's owner, or drops
// down a pop-up of the definition's menu whose item is sent instead.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"
#include "cewindow.h"

#include <stdlib.h>

// LoadDefinition refuses a definition with more than MaxKeys keys, since the keys live in a fixed
// array. KeyTextLength counts the terminating zero, so a label holds at most 31 characters and
// LoadStringW cuts a longer one.
enum { MaxKeys = 8, KeyTextLength = 32 };
enum : WORD { KeyEnabled = 0x04, KeyDropDown = 0x08 };

struct SoftKey {
    WORD command;
    WORD state;
    WORD style;
    WORD popup;
    WCHAR text[KeyTextLength];
    // In client coordinates of the bar; LayOutKeys sets it, and both painting and hit testing read
    // it.
    RECT place;
};

// One per bar window, allocated zeroed with calloc and released with free, so it must stay plain
// data without constructors. The window holds it in GWLP_USERDATA and frees it, with its menu and
// font, on WM_NCDESTROY.
struct MenuBar {
    HWND owner;
    HMENU menu;
    HFONT font;
    int keyCount;
    int pressed;  // the key held down, or -1
    SoftKey keys[MaxKeys];
};

static const WCHAR BarClass[] = L"CeMenuBar";

// 26 pixels on a 96-dpi screen, as the device's bar.
static int BarHeight() {
    // Multiplies before dividing, to keep the fraction until the end: at 192 dpi, 26 * 192 / 96
    // gives 52 pixels.
    return 26 * CeScreenDpiY() / 96;
}

static HFONT BarFont() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return nullptr;
    }
    metrics.lfMenuFont.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&metrics.lfMenuFont);
}

// Each key as wide as its text and a margin on either side, from the left.
static void LayOutKeys(HWND hwnd, MenuBar* bar) {
    RECT client;
    GetClientRect(hwnd, &client);
    HDC dc = GetDC(hwnd);
    // The same choice of font as in PaintBar; measuring with another would give keys that do not
    // fit their text.
    HGDIOBJ old = SelectObject(dc, bar->font ? bar->font : GetStockObject(DEFAULT_GUI_FONT));
    int margin = 8 * CeScreenDpiY() / 96;
    int x = 0;
    for (int i = 0; i < bar->keyCount; i++) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, bar->keys[i].text, lstrlenW(bar->keys[i].text), &size);
        // The top pixel row is left to the edge line that PaintBar draws. At 96 dpi the margin is
        // 8, so a text 30 pixels wide gives a key from 0 to 46, and the next key starts at 46.
        RECT place = {x, client.top + 1, x + size.cx + 2 * margin, client.bottom};
        bar->keys[i].place = place;
        x = place.right;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
}

static void PaintBar(HWND hwnd, MenuBar* bar) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = CeBeginPaint(hwnd, &ps, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = {client.left, client.top, client.right, client.top + 1};
    FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, bar->font ? bar->font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < bar->keyCount; i++) {
        SoftKey& key = bar->keys[i];
        RECT place = key.place;
        bool down = i == bar->pressed;
        if (down) {
            FillRect(dc, &place, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, GetSysColor(!(key.state & KeyEnabled) ? COLOR_GRAYTEXT
                                     : down                    ? COLOR_HIGHLIGHTTEXT
                                                               : COLOR_BTNTEXT));
        DrawTextW(dc, key.text, -1, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // Drawn after the highlight, so that the separator stays visible on a pressed key too.
        RECT line = {place.right - 1, place.top + 3, place.right, place.bottom - 3};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

static int KeyAt(const MenuBar* bar, LPARAM lParam) {
    POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    for (int i = 0; i < bar->keyCount; i++) {
        // PtInRect leaves out the right and bottom edges, so a point on the border of two keys
        // belongs to the right one alone. A disabled key counts as no key.
        if (PtInRect(&bar->keys[i].place, at) && (bar->keys[i].state & KeyEnabled)) {
            return i;
        }
    }
    return -1;
}

static void SetPressed(HWND hwnd, MenuBar* bar, int key) {
    bar->pressed = key;
    // No erase is asked for, because PaintBar fills the whole client area itself. UpdateWindow
    // then shows the new state before the caller goes on.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

// A drop-down key opens its pop-up above itself at once; the item chosen goes to
// the owner as a menu command.
static void DropDown(HWND hwnd, MenuBar* bar, int key) {
    // An empty bar has no menu, and GetSubMenu gives null for an index with no pop-up, NOMENU
    // included; such a key then does nothing.
    HMENU popup = bar->menu ? GetSubMenu(bar->menu, bar->keys[key].popup) : nullptr;
    if (popup == nullptr) {
        return;
    }
    SetPressed(hwnd, bar, key);
    POINT corner = {bar->keys[key].place.left, 0};
    ClientToScreen(hwnd, &corner);
    // TPM_RETURNCMD hands the choice back here instead of sending it to the owner; 0 means that
    // the menu was dismissed. The corner is at the top of the bar, where the bottom of the pop-up
    // is aligned.
    UINT command = (UINT)TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD,
                                          corner.x, corner.y, bar->owner, nullptr);
    SetPressed(hwnd, bar, -1);
    if (command != 0) {
        PostMessageW(bar->owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
}

static LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MenuBar* bar = (MenuBar*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    // Null while the window is being created, before SHCreateMenuBar attaches the record, and
    // again after WM_NCDESTROY.
    if (bar == nullptr) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the owner keeps the focus, as with the device's bar
        case WM_PAINT:
            PaintBar(hwnd, bar);
            return 0;
        case WM_LBUTTONDOWN: {
            int key = KeyAt(bar, lParam);
            if (key >= 0 &&
                (bar->keys[key].popup != NOMENU || (bar->keys[key].style & KeyDropDown))) {
                DropDown(hwnd, bar, key);
            } else if (key >= 0) {
                SetCapture(hwnd);
                SetPressed(hwnd, bar, key);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            // Read before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED, whose
            // handler sets pressed back to -1, and the command would be lost.
            int key = bar->pressed;
            if (GetCapture() == hwnd) {
                ReleaseCapture();
            }
            if (key >= 0) {
                SetPressed(hwnd, bar, -1);
                // The capture also brings releases outside the bar, where coordinates can be
                // negative, hence the signed casts. Sliding off the key before letting go cancels
                // it.
                POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
                if (PtInRect(&bar->keys[key].place, at)) {
                    PostMessageW(bar->owner, WM_COMMAND, MAKEWPARAM(bar->keys[key].command, 0),
                                 (LPARAM)hwnd);
                }
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window taking the capture ends the press without a command.
            if (bar->pressed >= 0 && (HWND)lParam != hwnd) {
                SetPressed(hwnd, bar, -1);
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (bar->menu) {
                DestroyMenu(bar->menu);
            }
            if (bar->font) {
                DeleteObject(bar->font);
            }
            free(bar);
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The keys of definition ID, and its menu. False when either is missing or the
// definition is cut short.
static bool LoadDefinition(HINSTANCE instance, UINT id, MenuBar* bar) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const WORD* words = loaded ? (const WORD*)LockResource(loaded) : nullptr;
    if (words == nullptr) {
        return false;
    }
    DWORD count = SizeofResource(instance, found) / sizeof(WORD);
    // The length is tested before words[1] is read. Two keys, for example, need 2 + 7 * 2 = 16
    // words, or 32 bytes.
    if (count < 2 || words[1] > MaxKeys || count < 2 + 7 * (DWORD)words[1]) {
        return false;
    }
    bar->menu = LoadMenuW(instance, MAKEINTRESOURCEW(words[0]));
    if (bar->menu == nullptr) {
        return false;
    }
    bar->keyCount = words[1];
    for (int i = 0; i < bar->keyCount; i++) {
        // Seven words per key; the image k[0] and the word k[5] are not used.
        const WORD* k = words + 2 + 7 * i;
        SoftKey& key = bar->keys[i];
        key.command = k[1];
        key.state = k[2];
        key.style = k[3];
        key.popup = k[6];
        if (LoadStringW(instance, k[4], key.text, KeyTextLength) == 0) {
            key.text[0] = 0;
        }
    }
    return true;
}

BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi) {
    if (pmbi == nullptr || pmbi->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(pmbi->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuBar* bar = (MenuBar*)calloc(1, sizeof(MenuBar));
    if (bar == nullptr) {
        return FALSE;
    }
    bar->owner = pmbi->hwndParent;
    bar->pressed = -1;
    if (!(pmbi->dwFlags & SHCMBF_EMPTYBAR) &&
        !LoadDefinition(pmbi->hInstRes, pmbi->nToolBarId, bar)) {
        if (bar->menu) {
            DestroyMenu(bar->menu);
        }
        free(bar);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    HINSTANCE self = GetModuleHandleW(nullptr);
    CeRegisterClass(BarClass, BarProc);
    RECT area = CeWorkArea();
    int height = BarHeight();
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, BarClass, L"", WS_POPUP,
                                area.left, area.bottom - height, area.right - area.left, height,
                                pmbi->hwndParent, nullptr, self, nullptr);
    if (hwnd == nullptr) {
        if (bar->menu) {
            DestroyMenu(bar->menu);
        }
        free(bar);
        return FALSE;
    }
    bar->font = BarFont();
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)bar);
    LayOutKeys(hwnd, bar);
    if (!(pmbi->dwFlags & SHCMBF_HIDDEN)) {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    // The bar's window owns BAR now (its user data) and frees it when destroyed.
    pmbi->hwndMB = hwnd;  // NOLINT(clang-analyzer-unix.Malloc)
    return TRUE;
}
