// Window chores shared by the CE layer's own windows (menu bar, input panel) and the
// handheld's shell: a class of this module with the arrow cursor, a paint that starts
// from a filled client area.
#pragma once

#include <windows.h>

// Registers NAME for PROC in this module; a second registration fails harmlessly.
inline bool CeRegisterClass(const WCHAR* name, WNDPROC proc, UINT style = 0) {
    WNDCLASSW wc = {};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

// BeginPaint with the client area into *CLIENT, filled with FILL when one is given.
inline HDC CeBeginPaint(HWND hwnd, PAINTSTRUCT* ps, RECT* client, HBRUSH fill = nullptr) {
    HDC dc = BeginPaint(hwnd, ps);
    GetClientRect(hwnd, client);
    if (fill) {
        FillRect(dc, client, fill);
    }
    return dc;
}
