// What the CE layer and the handheld's shell (hhshell.exe) tell each other: the
// window classes of the shell's bars and the records that the layer sends the Today
// window in WM_COPYDATA. Both sides are ours; nothing else reads them.
#pragma once

#include <windows.h>

// The navigation bar along the top of the screen and the Today screen below it,
// whose bottom bar holds the notification icons.
#define CE_NAVBAR_CLASS L"HHTaskBar"
#define CE_TODAY_CLASS L"CeToday"
#define CE_BROWSER_CLASS L"CeBrowser"

// A property of a full-screen dialog whose Done button is the navigation bar's "ok":
// a tap there sends the dialog WM_COMMAND IDOK.
#define CE_DONE_PROP L"CeDoneInNavBar"

// dwData of the WM_COPYDATA records
enum : ULONG_PTR { CeShellNotify = 1, CeShellBrowse = 2 };

enum { CeTipLength = 64, CeIconSide = 64 };

// A Shell_NotifyIcon call. Icon handles belong to their process under Wine, so the
// icon travels as its pixels: side x side, 0xAARRGGBB, top row first; alpha 0 where
// the icon is transparent.
struct CeNotifyRecord {
    DWORD message;  // NIM_ADD, NIM_MODIFY, NIM_DELETE
    DWORD flags;    // NIF_MESSAGE, NIF_ICON, NIF_TIP of the call
    UINT64 window;
    UINT id;
    UINT callback;
    int side;  // 0 when no icon comes with the record
    WCHAR tip[CeTipLength];
    DWORD pixels[CeIconSide * CeIconSide];
};

// The navigation bar's height: 26 pixels at 96 dpi, as the device's.
int CeBarHeight(void);
