// The Windows CE calls that the programs use and desktop Win32 lacks: the Pocket PC
// shell (aygshell), the CE shell's shortcut call, the scheduled start and the input
// panel. Included after <windows.h>; on the device these come from the platform.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#ifdef __cplusplus
extern "C" {
#endif

// aygshell: extra controls
BOOL SHInitExtraControls(void);

// aygshell: activation and setting-change handling of a top-level window
typedef struct tagSHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;

#define SHA_INPUTDIALOG 0x00000001

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai,
                        DWORD dwFlags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai);

// Input panel
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
// wParam of the WM_SETTINGCHANGE that top-level windows get when the panel shows or hides
#ifndef SPI_SETSIPINFO
#define SPI_SETSIPINFO 224
#endif
BOOL SipShowIM(DWORD dwFlag);

// CE shell: a shortcut file at szShortcut whose target is szTarget (a path,
// optionally in double quotes, optionally followed by arguments).
BOOL SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget);

// Scheduled start: the program at pwszAppName is started at the local time
// lpTime with "AppRunAtTime" on its command line. At most one pending start per
// program path; a new request replaces it, a null time removes it.
BOOL CeRunAppAtTime(LPCWSTR pwszAppName, const SYSTEMTIME* lpTime);

// On the device, SetForegroundWindow of a handle with its lowest bit set brings
// the window and the windows it owns forward. The CE layer gives desktop Win32
// the same meaning.
BOOL CeSetForegroundWindow(HWND hwnd);

#ifdef __cplusplus
}
#endif

#ifndef CE_LAYER_IMPLEMENTATION
#define SetForegroundWindow CeSetForegroundWindow
#endif
