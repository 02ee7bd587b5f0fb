// SetForegroundWindow as the device reads it: the lowest bit of the handle asks for
// the window together with the windows it owns.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include <vector>

struct OwnedWindows {
    HWND owner;
    std::vector<HWND> found;  // top first
};

static BOOL CALLBACK CollectOwned(HWND hwnd, LPARAM lParam) {
    OwnedWindows* owned = (OwnedWindows*)lParam;
    if (GetWindow(hwnd, GW_OWNER) == owned->owner && IsWindowVisible(hwnd)) {
        owned->found.push_back(hwnd);
    }
    return TRUE;
}

BOOL CeSetForegroundWindow(HWND hwnd) {
    if (((UINT_PTR)hwnd & 1) == 0) {
        return SetForegroundWindow(hwnd);
    }
    HWND window = (HWND)((UINT_PTR)hwnd & ~(UINT_PTR)1);
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    OwnedWindows owned = {window, {}};
    EnumWindows(CollectOwned, (LPARAM)&owned);
    if (!SetForegroundWindow(window)) {
        return FALSE;
    }
    // Raised from the bottom up, they keep their order among themselves.
    for (auto it = owned.found.rbegin(); it != owned.found.rend(); ++it) {
        SetWindowPos(*it, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The top one of them that takes the input at all, a dialog of the owner say, takes
    // it; a menu bar never does.
    for (HWND top : owned.found) {
        if (!(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
            SetForegroundWindow(top);
            break;
        }
    }
    return TRUE;
}
