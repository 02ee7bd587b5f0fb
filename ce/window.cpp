// Top-level windows as the device makes them: a window at the default position and
// size covers the work area, and an overlapped window has a caption only when it
// asks for one (desktop Win32 gives every overlapped window a caption); and the
// default handling of a window's messages paints its static controls on its own
// background.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include "ceshell.h"

int CeScreenDpiY(void) {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

RECT CeWorkArea(void) {
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT work;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.right > work.left &&
        work.bottom > work.top) {
        area = work;
    }
    // Wine's desktop shows its taskbar along the bottom without always leaving it out
    // of the work area.
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT bar;
    if (taskbar != nullptr && IsWindowVisible(taskbar) && GetWindowRect(taskbar, &bar) &&
        bar.left <= area.left && bar.right >= area.right && bar.top > area.top &&
        bar.top < area.bottom && bar.bottom >= area.bottom) {
        area.bottom = bar.top;
    }
    // The shell's navigation bar along the top.
    HWND navigation = FindWindowW(CE_NAVBAR_CLASS, nullptr);
    if (navigation != nullptr && IsWindowVisible(navigation) && GetWindowRect(navigation, &bar) &&
        bar.left <= area.left && bar.right >= area.right && bar.top <= area.top &&
        bar.bottom > area.top && bar.bottom < area.bottom) {
        area.top = bar.bottom;
    }
    return area;
}

BOOL CeSystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni) {
    if (action != SPI_GETWORKAREA || value == nullptr) {
        return SystemParametersInfoW(action, param, value, winIni);
    }
    *(RECT*)value = CeWorkArea();
    return TRUE;
}

HWND CeCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       LPVOID param) {
    bool topLevel = (style & WS_CHILD) == 0;
    if (topLevel && (style & (WS_POPUP | WS_CAPTION)) == 0) {
        style |= WS_POPUP;
    }
    if (topLevel && x == (int)CW_USEDEFAULT) {
        RECT area = CeWorkArea();
        x = area.left;
        y = area.top;
        if (width == (int)CW_USEDEFAULT) {
            width = area.right - area.left;
            height = area.bottom - area.top;
        }
    }
    return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                           instance, param);
}

BOOL CeMoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (repaint) {
        return MoveWindow(hwnd, x, y, width, height, TRUE);
    }
    HRGN waiting = CreateRectRgn(0, 0, 0, 0);
    bool pending = waiting != nullptr && GetUpdateRgn(hwnd, waiting, FALSE) > NULLREGION;
    BOOL moved = MoveWindow(hwnd, x, y, width, height, FALSE);
    if (pending) {
        InvalidateRgn(hwnd, waiting, TRUE);
    }
    if (waiting != nullptr) {
        DeleteObject(waiting);
    }
    return moved;
}

LRESULT CeDefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CTLCOLORSTATIC) {
        HBRUSH brush = (HBRUSH)GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND);
        // A class background may be a system colour's number plus one.
        if ((UINT_PTR)brush > 0 && (UINT_PTR)brush <= COLOR_MENUBAR + 1) {
            brush = GetSysColorBrush((int)(UINT_PTR)brush - 1);
        }
        LOGBRUSH look;
        if (brush != nullptr && GetObjectW(brush, sizeof look, &look) == sizeof look &&
            look.lbStyle == BS_SOLID) {
            SetTextColor((HDC)wParam, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor((HDC)wParam, look.lbColor);
            return (LRESULT)brush;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
