// The notification icons and web addresses go to the handheld's shell, as on the
// device: Shell_NotifyIcon puts the icon into the Today screen's bottom bar, and an
// address opened with ShellExecuteEx comes up in the device's browser. Without the
// shell (a bare Wine desktop) both are desktop Win32's.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include "ceshell.h"

#include <string.h>

int CeBarHeight(void) {
    return 26 * CeScreenDpiY() / 96;
}

// The icon drawn at SIDE x SIDE, once on black and once on white: where the two
// differ the icon lets the background through.
static bool IconPixels(HICON icon, int side, DWORD* pixels) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits[2] = {};
    HBITMAP bitmaps[2] = {CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits[0], nullptr, 0),
                          CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits[1], nullptr, 0)};
    bool drawn = dc != nullptr && bitmaps[0] != nullptr && bitmaps[1] != nullptr;
    for (int i = 0; drawn && i < 2; i++) {
        HGDIOBJ old = SelectObject(dc, bitmaps[i]);
        RECT all = {0, 0, side, side};
        FillRect(dc, &all, (HBRUSH)GetStockObject(i == 0 ? BLACK_BRUSH : WHITE_BRUSH));
        drawn = DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL) != FALSE;
        GdiFlush();
        SelectObject(dc, old);
    }
    if (drawn) {
        const DWORD* onBlack = (const DWORD*)bits[0];
        const DWORD* onWhite = (const DWORD*)bits[1];
        for (int i = 0; i < side * side; i++) {
            pixels[i] = onBlack[i] == onWhite[i] ? 0xFF000000 | (onBlack[i] & 0xFFFFFF) : 0;
        }
    }
    for (HBITMAP b : bitmaps) {
        if (b) {
            DeleteObject(b);
        }
    }
    if (dc) {
        DeleteDC(dc);
    }
    return drawn;
}

static bool TellShell(ULONG_PTR what, const void* data, DWORD size) {
    HWND today = FindWindowW(CE_TODAY_CLASS, nullptr);
    if (today == nullptr) {
        return false;
    }
    COPYDATASTRUCT copy = {what, size, (void*)data};
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(today, WM_COPYDATA, 0, (LPARAM)&copy, SMTO_ABORTIFHUNG, 5000,
                               &answer) &&
           answer != 0;
}

BOOL CeShellNotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (FindWindowW(CE_TODAY_CLASS, nullptr) == nullptr) {
        return Shell_NotifyIconW(message, data);
    }
    if (data == nullptr || data->cbSize < NOTIFYICONDATAW_V1_SIZE ||
        (message != NIM_ADD && message != NIM_MODIFY && message != NIM_DELETE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    static CeNotifyRecord record;  // large; calls come from one window thread
    ZeroMemory(&record, sizeof record);
    record.message = message;
    record.flags = data->uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    record.window = (UINT64)(UINT_PTR)data->hWnd;
    record.id = data->uID;
    record.callback = data->uCallbackMessage;
    if ((record.flags & NIF_TIP)) {
        lstrcpynW(record.tip, data->szTip, CeTipLength);
    }
    if ((record.flags & NIF_ICON) && data->hIcon != nullptr) {
        int side = 16 * CeScreenDpiY() / 96;
        side = side > CeIconSide ? CeIconSide : side;
        if (IconPixels(data->hIcon, side, record.pixels)) {
            record.side = side;
        }
    }
    return TellShell(CeShellNotify, &record, sizeof record);
}

// An address with a scheme of the web, which the device's browser opens.
static bool IsWebAddress(LPCWSTR file) {
    return file != nullptr &&
           (_wcsnicmp(file, L"http://", 7) == 0 || _wcsnicmp(file, L"https://", 8) == 0);
}

BOOL CeShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (info == nullptr || info->cbSize != sizeof *info || !IsWebAddress(info->lpFile) ||
        FindWindowW(CE_TODAY_CLASS, nullptr) == nullptr) {
        return ShellExecuteExW(info);
    }
    DWORD size = (DWORD)(wcslen(info->lpFile) + 1) * sizeof(WCHAR);
    if (!TellShell(CeShellBrowse, info->lpFile, size)) {
        info->hInstApp = (HINSTANCE)SE_ERR_NOASSOC;
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    info->hInstApp = (HINSTANCE)33;  // above 32: success
    info->hProcess = nullptr;
    return TRUE;
}
