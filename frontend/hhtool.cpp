// The front end's helper on the handheld, run there by `handheld`:
//   hhtool wait CLASS SECONDS   exit 0 once a window of CLASS exists, 1 when none came in time
//   hhtool windows              every top-level window: "CLASS visible|hidden TITLE"
//   hhtool folder CSIDL         the path of a shell folder (created when missing)
//   hhtool link SHORTCUT TARGET a shell link at SHORTCUT, made as the device makes one
//   hhtool open FILE            FILE opened by the shell as the monitor opens a shortcut
//   hhtool panel                the input panel: "up KEYBOARD SHIFTED" or "down", then
//                               its keys, "KEYBOARD X Y LABEL" (ce/sip.cpp's layout)
#include <windows.h>
#include <shlobj.h>

#include "ce.h"
#include "sip.h"

#include <stdio.h>
#include <wchar.h>

// Windows paths and titles go out as UTF-8 lines, whatever the console's code page.
static void PrintUtf8(const WCHAR* text) {
    char buffer[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    if (n > 0)
        fputs(buffer, stdout);
}

static BOOL CALLBACK ListWindow(HWND hwnd, LPARAM) {
    WCHAR className[256] = L"";
    WCHAR title[256] = L"";
    GetClassNameW(hwnd, className, 256);
    GetWindowTextW(hwnd, title, 256);
    PrintUtf8(className);
    fputs(IsWindowVisible(hwnd) ? " visible " : " hidden ", stdout);
    PrintUtf8(title);
    fputs("\n", stdout);
    return TRUE;
}

static int WaitForClass(const WCHAR* className, int seconds) {
    DWORD start = GetTickCount();
    for (;;) {
        if (FindWindowW(className, NULL))
            return 0;
        if (GetTickCount() - start >= (DWORD)seconds * 1000)
            return 1;
        Sleep(50);
    }
}

static int PrintFolder(int csidl) {
    WCHAR path[MAX_PATH];
    if (!SHGetSpecialFolderPathW(NULL, path, csidl, TRUE))
        return 1;
    PrintUtf8(path);
    fputs("\n", stdout);
    return 0;
}

// TARGET is the device's command-line form: "\"C:\\path\\prog.exe\" arguments".
static int MakeLink(WCHAR* shortcut, WCHAR* target) {
    return SHCreateShortcut(shortcut, target) ? 0 : 1;
}

static int Open(const WCHAR* file) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // A failure is the exit code, not an error box that waits for a tap.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file;
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) ? 0 : 1;
}

static int PrintPanel() {
    int keyboard = 0;
    bool shifted = false;
    if (InputPanelState(&keyboard, &shifted))
        printf("up %d %d\n", keyboard, shifted ? 1 : 0);
    else
        fputs("down\n", stdout);
    static InputPanelKey keys[256];
    int n = InputPanelKeys(keys, 256);
    for (int i = 0; i < n && i < 256; i++) {
        printf("%d %ld %ld ", keys[i].keyboard, keys[i].middle.x, keys[i].middle.y);
        PrintUtf8(keys[i].label);
        fputs("\n", stdout);
    }
    return 0;
}

int wmain(int argc, WCHAR** argv) {
    if (argc == 4 && wcscmp(argv[1], L"wait") == 0)
        return WaitForClass(argv[2], _wtoi(argv[3]));
    if (argc == 2 && wcscmp(argv[1], L"windows") == 0)
        return EnumWindows(ListWindow, 0) ? 0 : 1;
    if (argc == 3 && wcscmp(argv[1], L"folder") == 0)
        return PrintFolder(_wtoi(argv[2]));
    if (argc == 4 && wcscmp(argv[1], L"link") == 0)
        return MakeLink(argv[2], argv[3]);
    if (argc == 3 && wcscmp(argv[1], L"open") == 0)
        return Open(argv[2]);
    if (argc == 2 && wcscmp(argv[1], L"panel") == 0)
        return PrintPanel();
    fputs(
        "usage: hhtool wait CLASS SECONDS | windows | folder CSIDL | link SHORTCUT TARGET"
        " | open FILE | panel\n",
        stderr);
    return 2;
}
