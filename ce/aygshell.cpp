// The Pocket PC shell's window helpers: extra controls, and the activation record
// that keeps a window's focus and input panel state across activations.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include <commctrl.h>

#include "sip.h"

BOOL SHInitExtraControls(void) {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_DATE_CLASSES;
    InitCommonControlsEx(&controls);
    return TRUE;
}

static bool ValidRecord(const SHACTIVATEINFO* psai) {
    return psai != nullptr && psai->cbSize == sizeof(SHACTIVATEINFO);
}

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* psai, DWORD dwFlags) {
    if (!ValidRecord(psai) || !IsWindow(hwnd)) {
        return FALSE;
    }
    if (LOWORD(wParam) != WA_INACTIVE) {
        psai->fActive = 1;
        HWND last = psai->hwndLastFocus;
        if (last != nullptr && IsWindow(last) && IsChild(hwnd, last)) {
            SetFocus(last);
        }
        // The panel comes back with the window that had it up; an input dialog
        // manages its panel itself.
        if (psai->fSipOnDeactivation && !(dwFlags & SHA_INPUTDIALOG)) {
            SipShowIM(SIPF_ON);
        }
        psai->fSipUp = InputPanelUp();
    } else {
        psai->fActive = 0;
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) {
            psai->hwndLastFocus = focus;
        }
        psai->fSipOnDeactivation = InputPanelUp();
    }
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* psai) {
    if (!ValidRecord(psai) || !IsWindow(hwnd)) {
        return FALSE;
    }
    if (wParam != SPI_SETSIPINFO) {
        return FALSE;
    }
    psai->fSipUp = InputPanelUp();
    return TRUE;
}
