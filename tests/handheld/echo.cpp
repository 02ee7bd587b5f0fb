// A window over the whole handheld screen that reports the stylus and keys it gets,
// one line each on standard output: "tap X Y", "move X Y" (pressed), "lift X Y",
// "key VK", "char XXXX" (UTF-16, hex).
// It paints white with a red square from (10,10) to (30,30) and ends on Escape.
// "hhecho panel": with the input panel up, as a program that wants text brings it.
#include <windows.h>

#include "ce.h"

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

__attribute__((format(printf, 1, 2))) static void Report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

static LRESULT CALLBACK EchoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN:
            Report("tap %u %u\n", (unsigned)(short)LOWORD(lParam), (unsigned)(short)HIWORD(lParam));
            return 0;
        case WM_MOUSEMOVE:
            if (wParam & MK_LBUTTON) {
                Report("move %u %u\n", (unsigned)(short)LOWORD(lParam),
                       (unsigned)(short)HIWORD(lParam));
            }
            return 0;
        case WM_LBUTTONUP:
            Report("lift %u %u\n", (unsigned)(short)LOWORD(lParam),
                   (unsigned)(short)HIWORD(lParam));
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                DestroyWindow(hwnd);
                return 0;
            }
            Report("key %u\n", (unsigned)wParam);
            return 0;
        case WM_CHAR:
            Report("char %04X\n", (unsigned)wParam);
            return 0;
        case WM_TIMER:  // nobody came: do not hang a test
            DestroyWindow(hwnd);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT all;
            GetClientRect(hwnd, &all);
            FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
            RECT square = {10, 10, 30, 30};
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            FillRect(dc, &square, red);
            DeleteObject(red);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int main(int argc, char** argv) {
    // Lines end in \n alone, so what the front end passes through is plain to compare.
    _setmode(_fileno(stdout), _O_BINARY);
    HINSTANCE instance = GetModuleHandleW(NULL);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = EchoProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = L"HHECHO";
    if (!RegisterClassW(&wc))
        return 2;
    HWND hwnd = CreateWindowExW(0, L"HHECHO", L"echo", WS_POPUP | WS_VISIBLE, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), NULL,
                                NULL, instance, NULL);
    if (!hwnd)
        return 3;
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    SetTimer(hwnd, 1, 60000, NULL);
    if (argc == 2 && strcmp(argv[1], "panel") == 0)
        SipShowIM(SIPF_ON);
    Report("ready\n");
    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
