// What the monitor's tests do to the handheld: its data folder, its radio feed,
// place shortcuts to the mark program, and the programs those start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "logstore.h"
#include "testsupport.h"

// The data folder with a trailing backslash; made when missing.
std::wstring DataFolderPath();
// Leaves the data folder empty.
void ClearDataFolder();
// The names in the data folder, sorted.
std::vector<std::wstring> DataFolderNames();

struct PlaceFixture {
    std::wstring name;
    std::vector<CellKey> cells;
};
// Writes places.dat with these records, byte by byte as the file format has them.
void WritePlaces(const std::vector<PlaceFixture>& places);

// The radio feed of the handheld: "LAC CELLID", "none", "silent" or "down".
void SetRadio(const char* line);

// A shortcut NAME.lnk in the data folder that starts the mark program with NAME.
bool MakeMarkShortcut(const std::wstring& name);
void ClearMarks();
// The words of the marks written so far, in the order their programs were started.
std::vector<std::string> Marks();
// Waits until every program started by this process has ended.
bool WaitForStartedPrograms(DWORD timeoutMs);

// Seconds from now (local time) to the given local time.
double SecondsUntil(const SYSTEMTIME& local);
