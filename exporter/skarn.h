// skarn, the exporter: program-wide state and the operations of each of its files.
#pragma once

#include <windows.h>

#include "ce.h"
#include "exportcore.h"

// ---- frame.cpp: entry, single instance, window procedure, layout

enum {
    TitleString = 1,
    ClassNameString = 2,
    IconResource = 101,
    MenuResource = 102,
    MenuBarResource = 102,
    AcceleratorTable = 2,
    AboutPortrait = 105,
    AboutLandscape = 106,
};
enum : WORD { CommandOk = 40000, CommandHelp = 40001, CommandAbout = 40002 };

enum {
    LabelControl,
    PathControl,
    NamesOnlyControl,
    DeleteSourceControl,
    ExportControl,
    ExitControl,
    ExporterControlCount
};

extern HINSTANCE ExporterInstance;
extern HWND ExporterWindow;
extern HWND MenuBarWindow;  // 0 when no menu bar was made
extern HWND ExporterControls[ExporterControlCount];
extern SHACTIVATEINFO ExporterActivation;
extern WCHAR ExporterTitle[100];
extern WCHAR ExporterClassName[100];
enum { OutputPathLength = 128, EditTextLength = 260 };
extern WCHAR DefaultOutputPath[OutputPathLength];

// The ScreenDpi cache: read once, -1 when the screen could not be had.
extern bool ScreenDpiRead;
extern int ScreenDpiValue;
int ScreenDpi();
// A length in 1/96 inch as pixels of the screen.
int ScaleLength(int length);

int ExporterMain(HINSTANCE instance, int show);
bool StartExporterInstance(HINSTANCE instance, int show);
ATOM RegisterExporterClass(HINSTANCE instance, LPCWSTR className);
LRESULT CALLBACK ExporterWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CreateExporterWindow(HWND hwnd);                           // WM_CREATE
LRESULT ExporterCommand(HWND hwnd, WPARAM wParam, LPARAM lParam);  // WM_COMMAND
LRESULT DestroyExporterWindow();                                   // WM_DESTROY

// ---- export.cpp: the export run with its messages and wait cursor

void ExportHistory(const WCHAR* outputPath, bool namesOnly, bool deleteSource);
// The messages of the run, shown in a stop box of the main window.
extern const WCHAR NoPlacesMessage[];
extern const WCHAR NoHistoryMessage[];
extern const WCHAR CannotCreateMessage[];
extern const WCHAR WriteFailedMessage[];
extern const WCHAR DataFileMessage[];
extern const WCHAR NothingMessage[];
extern const WCHAR NotEmptiedMessage[];
extern const WCHAR LongPathMessage[];
void ShowExportMessage(const WCHAR* message);

// ---- about.cpp: the About dialog

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Shows the About dialog, modal, owned by OWNER.
void ShowAbout(HWND owner);
// Moves DIALOG's controls to where template TEMPLATEID places them. False when the
// template cannot be had or read, a control is missing, or several items have the
// identifier 0xFFFF.
bool ApplyDialogLayout(HWND dialog, int templateId);
