// What skarn's tests set up on the handheld: the exporter window made in this
// process as the program makes it, the data files, and the boxes it shows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "fileio.h"
#include "skarn.h"
#include "testsupport.h"
#include "window_bed.h"  // WaitForOwnedWindow

// The exporter window of this process at DPI (as ScreenDpi would read it), made by
// instance start; none when it could not be. Its title is not the program's, so a
// skarn.exe started by a test never takes it for a running exporter.
HWND StartExporter(int dpi);
void EndExporter();

// One history record: a cell identity and area code at 1 May, 12:MINUTE.
struct Cell {
    WORD lac, cellId;
};
Bytes HistoryOf(const std::vector<Cell>& cells);
void WriteHistoryBytes(const Bytes& bytes);
Bytes HistoryBytes();

// What a box owned by the exporter window showed, found from another thread while
// WORK ran on this one, and closed with OK.
struct SeenBox {
    bool shown = false;
    std::wstring caption, text;
    bool onlyOk = false;
    bool stopIcon = false;
};
SeenBox BoxDuring(const std::function<void()>& work);

// Runs CHECK on another thread as soon as a dialog owned by OWNER is up, while the
// posted COMMAND runs its modal loop here; CHECK is given the dialog.
bool DuringDialog(HWND owner, WORD command, const std::function<void(HWND)>& check);

// A window's rectangle relative to its parent's client area (the screen's for a
// top-level window).
RECT PlaceOf(HWND hwnd);
