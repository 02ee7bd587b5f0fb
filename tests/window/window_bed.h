// What the window tests set up on the handheld: the monitor window in this
// process, the history file, a bitmap to draw the list into, message boxes found
// from another thread, and programs the shell starts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Harnel.h"
#include "testsupport.h"

// The geometry of a screen and its two metrics, as the program entry computes it,
// with listHeight as window creation computes it.
Geometry ScreenGeometry(int cxScreen, int cyScreen, int cxVScroll, int cyCaption);

// The monitor window made as the program makes it, from the bed's own screen; it
// is hidden, as at start.
HWND CreateMonitor();
// Destroys it and takes the quit message that its end posts off this thread's queue.
void DestroyMonitor(HWND hwnd);

struct Row {
    WORD month, day, hour, minute;
    bool weekend;
    WORD cellId, lac;
};
// cells.dat of these rows, followed by EXTRA stray bytes; an empty list makes an
// empty file.
void WriteHistory(const std::vector<Row>& rows, int extraBytes = 0);
// N rows of cells 1.. N in area 7.
std::vector<Row> NumberedRows(int n);
void RemoveHistory();

// A bitmap like the screen's, filled with one colour, for as long as it is in scope.
struct Canvas : Dib {
    Canvas(int w, int h, COLORREF fill);
    ~Canvas();
    COLORREF At(int x, int y) const;  // as a COLORREF (0x00BBGGRR)
    int Count(const RECT& area, COLORREF colour) const;
};

// The first top-level window of class CLASSNAME owned by OWNER, waited for up to
// TIMEOUTMS; it may belong to any thread or process.
HWND WaitForOwnedWindow(HWND owner, const wchar_t* className, DWORD timeoutMs);
int OwnedWindows(HWND owner, const wchar_t* className);

// The Startup folder's autostart shortcut.
std::wstring AutostartShortcut();
// The program a shell link starts, as the shell reads it; empty when it is none.
std::wstring ShortcutTarget(const std::wstring& path);

// The command that opens https addresses. Wine keeps the classes of all users in
// one place, so a test that changes it puts the machine's own back.
std::wstring ReadHttpsCommand();
// The address that the shell's browser shows, empty while it is not up; and the
// browser closed, for the windows under it.
std::wstring BrowserAddress();
void CloseBrowser();
void WriteHttpsCommand(const std::wstring& command);

// The language this run was told to expect (--language=N; 1033 when not given).
extern LANGID ExpectedLanguage;
// The recorder: "--record FILE WORDS" writes the words to FILE and ends.
extern std::wstring SelfPath;
