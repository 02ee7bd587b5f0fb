// Harnel, the resident cell monitor: program-wide state and the operations of
// each of its files.
#pragma once

#include <windows.h>

#include "ce.h"
#include "ril.h"
#include "logstore.h"

// ---- frame.cpp: geometry, entry, single instance, wake-ups, window procedure

struct Geometry {
    int scrollBarWidth;
    int margin;
    int windowWidth;
    int windowHeight;
    int windowY;
    int windowX;
    int dateColumnWidth;
    int rowHeight;
    int listHeight;
};
extern Geometry MonitorGeometry;

// scrollBarWidth and margin from the scroll-bar width, during static
// initialisation (a seam for tests; the program passes GetSystemMetrics).
void ComputeScrollGeometry(Geometry* g, int cxVScroll);
// The screen-derived values of the program entry, from the screen size (a seam
// for tests; the entry passes GetSystemMetrics).
void ComputeWindowGeometry(Geometry* g, int cxScreen, int cyScreen);

#define WM_POLL_NOW (WM_USER + 32)
#define WM_TRAY_NOTIFY (WM_USER + 33)

enum : UINT { TRAY_ICON_ID = 99 };
enum : int { WAKE_INTERVAL_S = 900 };

extern HINSTANCE AppInstance;
extern HWND MainWindow;
extern const WCHAR ProductName[];
// The version, in the window title ("v1.5") and the web page's address ("ver=15").
enum : unsigned { MajorVersion = 1, MinorVersion = 5 };
extern WCHAR MonitorClassName[100];
extern WCHAR MonitorTitle[64];
extern NOTIFYICONDATAW TrayIconRecord;

int MonitorMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
bool StartMonitorInstance(HINSTANCE instance);
ATOM RegisterMonitorClass(HINSTANCE instance, LPCWSTR className);
bool ScheduleWakeUp(int seconds);
LRESULT CALLBACK MonitorWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ShowMonitorWindow(HWND hwnd);  // WM_TRAY_NOTIFY

// ---- radio.cpp: radio polling and cell-change logging

enum : UINT { POLL_TIMER_ID = 101, POLL_INTERVAL_MS = 12000 };

struct CellStateRecord {
    WORD cellId;
    WORD lac;
    BYTE changed;
};
extern CellStateRecord CellState;
extern HRIL RadioSession;

// Changes detected but not yet in cells.dat, oldest first, with their detection
// time; appended by the next pass that can write.
enum { PendingSlots = 32 };
extern CellEntry PendingChanges[PendingSlots];
extern int PendingCount;
// The cell this run logged last (detected and kept), once it has logged any.
extern CellKey LastLoggedCell;
extern bool AnyCellLogged;

void PollRadio();
void CALLBACK RadioResultCallback(DWORD code, HRESULT commandId, const void* data, DWORD size,
                                  DWORD param);
void CALLBACK RadioNotifyCallback(DWORD code, const void* data, DWORD size, DWORD param);
LRESULT CloseRadio();  // WM_DESTROY

// ---- placeactions.cpp: the out_/in_ shortcuts on leaving and entering a place

extern const PlaceRecord* CurrentPlace;
void CheckPlaceTransition(WORD cellId, WORD lac);
void RunPlaceShortcut(const WCHAR* prefix, const PlaceRecord* place);
// Asks the shell to open FILE (a path or a web address) for the monitor window.
void OpenWithShell(const WCHAR* file);

// ---- controls.cpp: the window's controls and commands

extern HWND ScrollBar;
extern HWND AutostartCheck;
extern HWND HelpButton;
extern HWND HideButton;
extern const WCHAR* CloseQuestion;
extern SHACTIVATEINFO ActivationInfo;

// listHeight from the geometry and the caption height (a seam for tests).
int ComputeListHeight(const Geometry& g, int captionHeight);

LRESULT CreateMonitorControls(HWND hwnd);  // WM_CREATE
void SyncAutostartCheck();
void ToggleAutostart();
void OpenHelpPage();
LRESULT MonitorCommand(HWND hwnd, WPARAM wParam, LPARAM lParam);        // WM_COMMAND
LRESULT MonitorClose(HWND hwnd);                                        // WM_CLOSE
LRESULT MonitorActivate(HWND hwnd, WPARAM wParam, LPARAM lParam);       // WM_ACTIVATE
LRESULT MonitorSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam);  // WM_SETTINGCHANGE
LRESULT MonitorKeyDown(HWND hwnd, WPARAM key);                          // WM_KEYDOWN

// ---- history.cpp: the history list and its scrolling

extern UINT32 TopRecordIndex;
extern INT32 HistoryRecordCount;
extern BYTE HistoryEndReached;
enum { VisibleRowSlots = 128 };
extern CellKey VisibleRowKeys[VisibleRowSlots];

struct OffscreenBuffer {
    WORD width;
    WORD height;
    HDC target;
    HDC memory;
    HBITMAP bitmap;
    HGDIOBJ previous;
};

HDC BeginOffscreen(OffscreenBuffer* buffer, HDC target, int width, int height);
void EndOffscreen(OffscreenBuffer* buffer, int x, int y);
void DrawHistoryRow(const CellEntry* entry, HDC dc, const RECT* row);
// Draws the list into DC at (x, y): the paint's work apart from the paint message.
void DrawHistory(HDC dc, int x, int y);
LRESULT PaintHistory(HWND hwnd);                  // WM_PAINT
LRESULT ScrollHistory(HWND hwnd, WPARAM wParam);  // WM_VSCROLL
bool HistoryArrowKey(HWND hwnd, WPARAM key);      // arrow keys of WM_KEYDOWN
// Set when a record was appended while the last paint showed the end of the
// history; the next paint then keeps the newest record in sight.
extern BYTE HistoryFollowsEnd;
// True when the length of cells.dat is not what the last paint or pass found, as
// after the exporter emptied it; the pass's own appends are then known.
bool HistoryChangedElsewhere();
// The poll pass's follow step, after each record it appended.
void FollowNewRecord();

// ---- nameeditor.cpp: naming the place of a row's cell

extern HWND NameEditor;                           // the open edit box, or none
extern CellKey EditedCellKey;                     // the cell that a commit names
LRESULT OpenNameEditor(HWND hwnd, LPARAM point);  // WM_LBUTTONDOWN
void CommitNameEditor();
// The start's LoadPlaces. When places.dat exists but could not be loaded,
// PlacesFileUnread is set: namings then stay in memory and are not saved over it.
void LoadPlaceTable();
extern bool PlacesFileUnread;
