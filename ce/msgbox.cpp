// Message boxes laid out as the device does: desktop Win32 makes a box as wide as
// its text's longest line wants, which on a handheld's screen cuts off the text, the
// icon and the caption. The device keeps the box within the screen and wraps the text.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

static const WCHAR OldProcProperty[] = L"CeMessageBoxProc";
enum { TextId = 0xFFFF };

static BOOL CALLBACK MoveButton(HWND child, LPARAM shift) {
    WCHAR name[16] = L"";
    GetClassNameW(child, name, 16);
    if (lstrcmpiW(name, L"Button") == 0) {
        const POINT* by = (const POINT*)shift;
        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, GetParent(child), (POINT*)&place, 2);
        SetWindowPos(child, nullptr, place.left + by->x, place.top + by->y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

static BOOL CALLBACK ButtonsExtent(HWND child, LPARAM extent) {
    WCHAR name[16] = L"";
    GetClassNameW(child, name, 16);
    // The box is not shown yet: its buttons are those that will show with it.
    if (lstrcmpiW(name, L"Button") == 0 && (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) {
        RECT* all = (RECT*)extent;
        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, GetParent(child), (POINT*)&place, 2);
        UnionRect(all, all, &place);
    }
    return TRUE;
}

// The box no wider than the screen: its text wrapped to the narrower width, the
// buttons below it centred again, the whole box within the work area.
static void FitToScreen(HWND box) {
    RECT frame;
    GetWindowRect(box, &frame);
    int screen = GetSystemMetrics(SM_CXSCREEN);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HWND text = GetDlgItem(box, TextId);
    if (width > screen && text != nullptr) {
        int narrower = width - screen;
        RECT place;
        GetWindowRect(text, &place);
        MapWindowPoints(nullptr, box, (POINT*)&place, 2);
        int textWidth = place.right - place.left - narrower;
        if (textWidth < screen / 3) {
            textWidth = screen / 3;
        }
        int length = GetWindowTextLengthW(text);
        WCHAR* words = (WCHAR*)HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(WCHAR));
        int grown = 0;
        if (words != nullptr) {
            GetWindowTextW(text, words, length + 1);
            HDC dc = GetDC(text);
            HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(text, WM_GETFONT, 0, 0));
            RECT need = {0, 0, textWidth, 0};
            DrawTextW(dc, words, -1, &need,
                      DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL);
            SelectObject(dc, old);
            ReleaseDC(text, dc);
            HeapFree(GetProcessHeap(), 0, words);
            grown = need.bottom - (place.bottom - place.top);
            if (grown < 0) {
                grown = 0;
            }
        }
        SetWindowPos(text, nullptr, 0, 0, textWidth, place.bottom - place.top + grown,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client, buttons = {};
        GetClientRect(box, &client);
        EnumChildWindows(box, ButtonsExtent, (LPARAM)&buttons);
        int clientWidth = client.right - narrower;
        POINT shift = {(clientWidth - (buttons.right - buttons.left)) / 2 - buttons.left, grown};
        EnumChildWindows(box, MoveButton, (LPARAM)&shift);
        width = screen;
        height += grown;
    }
    RECT area = CeWorkArea();
    int x = frame.left, y = frame.top;
    if (x + width > area.right) {
        x = area.right - width;
    }
    if (x < area.left) {
        x = area.left;
    }
    if (width >= area.right - area.left) {
        x = area.left;
    }
    if (y + height > area.bottom) {
        y = area.bottom - height;
    }
    if (y < area.top) {
        y = area.top;
    }
    SetWindowPos(box, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

static LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC old = (WNDPROC)GetPropW(hwnd, OldProcProperty);
    if (old == nullptr) {
        return DefDlgProcW(hwnd, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)old);
        RemovePropW(hwnd, OldProcProperty);
        return CallWindowProcW(old, hwnd, msg, wParam, lParam);
    }
    LRESULT result = CallWindowProcW(old, hwnd, msg, wParam, lParam);
    if (msg == WM_INITDIALOG) {
        FitToScreen(hwnd);
    }
    return result;
}

static HHOOK BoxHook;

// The first dialog made on this thread during the call is the message box.
static LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK hook = BoxHook;
    if (code == HCBT_CREATEWND && hook != nullptr) {
        HWND hwnd = (HWND)wParam;
        WCHAR name[16] = L"";
        GetClassNameW(hwnd, name, 16);
        if (lstrcmpW(name, L"#32770") == 0) {
            LONG_PTR old = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
            if (old != 0 && SetPropW(hwnd, OldProcProperty, (HANDLE)old)) {
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)BoxProc);
            }
            BoxHook = nullptr;
            UnhookWindowsHookEx(hook);
            return 0;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int CeMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    HHOOK outer = BoxHook;
    BoxHook = SetWindowsHookExW(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
    int answer = MessageBoxW(owner, text, caption, type);
    if (BoxHook != nullptr) {
        UnhookWindowsHookEx(BoxHook);
    }
    BoxHook = outer;
    return answer;
}
