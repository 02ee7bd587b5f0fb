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

// aygshell: the soft-key menu bar along the bottom of the screen. Its definition is
// an RCDATA resource (the device's resource compiler names the type SHMENUBAR) of
// 16-bit words: the menu's resource number, the number of keys, then per key its
// image (I_IMAGENONE), command, state, style, string number, 0 and the index of the
// pop-up of the menu that it drops down (NOMENU for none).
#define SHMENUBAR RCDATA
#define I_IMAGENONE (-2)
#define NOMENU 0xFFFF

typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

// The bar's window, owned by hwndParent, goes into hwndMB. False, with nothing made,
// when the definition or its menu cannot be found.
BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi);

// aygshell: the device's look of a dialog.
typedef struct tagSHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020

BOOL SHInitDialog(SHINITDLGINFO* pshidi);

// The part of the screen that programs get: below the shell's navigation bar.
RECT CeWorkArea(void);
// SystemParametersInfoW whose work area is CeWorkArea: the shell's bars are in
// another process, whose work area Wine does not share.
BOOL CeSystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni);
// The screen's vertical dots per inch, 96 when it cannot be had: the soft keys and
// dialog buttons are sized for it.
int CeScreenDpiY(void);

// CreateWindowExW as the device does it: a top-level window at the default position
// and size gets the work area, and one that asks for no caption has none.
HWND CeCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       LPVOID param);

// DefWindowProcW as the device has it: static controls and check boxes stand on their
// window's own background (desktop Win32 gives them the button face colour).
LRESULT CeDefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// MoveWindow as the device does it: a window moved without repainting still paints
// what was waiting to be painted (Wine's desktop would leave that part blank).
BOOL CeMoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// Shell_NotifyIconW as the device has it: the icon goes into the Today screen's bar
// of the handheld's shell, whose tap sends the callback message to the window.
BOOL CeShellNotifyIconW(DWORD message, PNOTIFYICONDATAW data);

// ShellExecuteExW as the device has it: a web address opens in the device's browser.
BOOL CeShellExecuteExW(SHELLEXECUTEINFOW* info);

// MessageBoxW laid out as the device does: never wider than the screen, its text
// wrapped to fit.
int CeMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

#ifdef __cplusplus
}
#endif

#ifndef CE_LAYER_IMPLEMENTATION
#define SystemParametersInfoW CeSystemParametersInfoW
#define Shell_NotifyIconW CeShellNotifyIconW
#define ShellExecuteExW CeShellExecuteExW
#define MessageBoxW CeMessageBoxW
#define MoveWindow CeMoveWindow
#define SetForegroundWindow CeSetForegroundWindow
#define DefWindowProcW CeDefWindowProcW
#undef CreateWindowExW
#define CreateWindowExW CeCreateWindowExW
#endif
