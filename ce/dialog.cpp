// The device's look of a dialog: the whole work area above its menu bar, a Done
// button that sends IDOK, and the input panel out of the way. A full-screen dialog
// with a Done button is the device's page: its caption and its "ok" are in the shell's
// navigation bar, and it is drawn in the window colour, as the device's are.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include <commctrl.h>

#include "ceshell.h"

// The page's own colour, for its background and the controls standing on it.
static LRESULT CALLBACK PageColours(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR) {
    switch (msg) {
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            SetTextColor((HDC)wParam, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor((HDC)wParam, GetSysColor(COLOR_WINDOW));
            return (LRESULT)GetSysColorBrush(COLOR_WINDOW);
        case WM_NCDESTROY:
            RemovePropW(dialog, CE_DONE_PROP);
            RemoveWindowSubclass(dialog, PageColours, 0);
            break;
    }
    return DefSubclassProc(dialog, msg, wParam, lParam);
}

// No caption of its own: the navigation bar shows it, with the Done button.
static void MakePage(HWND dialog) {
    LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
    SetWindowLongPtrW(dialog, GWL_STYLE, style & ~(LONG_PTR)(WS_CAPTION | WS_THICKFRAME));
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SetPropW(dialog, CE_DONE_PROP, (HANDLE)1);
    SetWindowSubclass(dialog, PageColours, 0, 0);
}

// At the top right of the dialog, above its own controls.
static void AddDoneButton(HWND dialog) {
    int dpi = CeScreenDpiY();
    int width = 32 * dpi / 96, height = 20 * dpi / 96, gap = 2 * dpi / 96;
    RECT client;
    GetClientRect(dialog, &client);
    HWND done = CreateWindowExW(0, L"BUTTON", L"ok", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                client.right - width - gap, gap, width, height, dialog,
                                (HMENU)(UINT_PTR)IDOK, GetModuleHandleW(nullptr), nullptr);
    if (done != nullptr) {
        SendMessageW(done, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
        SetWindowPos(done, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

BOOL SHInitDialog(SHINITDLGINFO* pshidi) {
    if (pshidi == nullptr || !(pshidi->dwMask & SHIDIM_FLAGS) || !IsWindow(pshidi->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND dialog = pshidi->hDlg;
    DWORD flags = pshidi->dwFlags;
    if (flags & SHIDIF_SIPDOWN) {
        SipShowIM(SIPF_OFF);
    }
    int barHeight = 0;
    if ((flags & SHIDIF_EMPTYMENU) && !(flags & SHIDIF_FULLSCREENNOMENUBAR)) {
        SHMENUBARINFO bar = {};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.dwFlags = SHCMBF_EMPTYBAR;
        RECT barRect;
        if (SHCreateMenuBar(&bar) && GetWindowRect(bar.hwndMB, &barRect)) {
            barHeight = barRect.bottom - barRect.top;
        }
    }
    if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG | SHIDIF_FULLSCREENNOMENUBAR)) {
        RECT area = CeWorkArea();
        area.bottom -= barHeight;
        SetWindowPos(dialog, nullptr, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    bool fullScreen = (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) != 0;
    if ((flags & SHIDIF_DONEBUTTON) && fullScreen) {
        MakePage(dialog);
    } else if (flags & SHIDIF_DONEBUTTON) {
        AddDoneButton(dialog);
    }
    return TRUE;
}
