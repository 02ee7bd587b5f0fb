// What the monitor's tests do to the handheld: its data folder, its radio feed,
// its pending starts, place shortcuts to the mark program, and waiting while
// messages keep flowing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "logstore.h"

typedef std::vector<unsigned char> Bytes;

// The data folder with a trailing backslash; made when missing.
std::wstring DataFolderPath();
// Leaves the data folder empty.
void ClearDataFolder();
// The names in the data folder, sorted.
std::vector<std::wstring> DataFolderNames();

Bytes ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const Bytes& bytes);

struct PlaceFixture {
    std::wstring name;
    std::vector<CellKey> cells;
};
// Writes places.dat with these records, byte by byte as the file format has them.
void WritePlaces(const std::vector<PlaceFixture>& places);

// The radio feed of the handheld: "LAC CELLID", "none", "silent" or "down".
void SetRadio(const char* line);

// This test program's folder, with a trailing backslash; Harnel.exe lies there too.
std::wstring BinFolder();

// A shortcut NAME.lnk in the data folder that starts the mark program with NAME.
bool MakeMarkShortcut(const std::wstring& name);
void ClearMarks();
// The words of the marks written so far, in the order their programs were started.
std::vector<std::string> Marks();
// Waits until every program started by this process has ended.
bool WaitForStartedPrograms(DWORD timeoutMs);

// Pumps this thread's messages until DONE is true or the time runs out.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);

// A pending start of the scheduler: its file and the two parts of its line.
struct PendingStart {
    std::wstring file;
    SYSTEMTIME due;
    std::wstring program;
};
std::vector<PendingStart> PendingStartsOf(const std::wstring& program);
void RemovePendingStartsOf(const std::wstring& program);
// Seconds from now (local time) to the given local time.
double SecondsUntil(const SYSTEMTIME& local);
