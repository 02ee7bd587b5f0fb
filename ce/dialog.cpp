// The device's look of a dialog: the whole work area above its menu bar, a Done
// button that sends IDOK, and the input panel out of the way.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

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
    if (flags & SHIDIF_DONEBUTTON) {
        AddDoneButton(dialog);
    }
    return TRUE;
}
