// What the tests and benchmarks do alike on the handheld: read and write whole
// files, find this program's folder, wait while messages keep flowing, tap the
// screen, start programs, read the scheduler's pending starts and take pixels.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// The file's bytes; empty when it cannot be read.
Bytes ReadFileBytes(const std::wstring& path);
// The file's bytes as text; "(missing)" when it cannot be read, so that an
// assertion on it says so.
std::string ReadFileText(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const Bytes& bytes);

// 32-bit words, low byte first, as the data files hold them.
void PutWord(Bytes* bytes, DWORD value);
DWORD WordAt(const Bytes& bytes, size_t at);

struct FolderEntry {
    std::wstring name;
    bool isFolder;
};
// The entries of FOLDER (with a trailing backslash) but "." and "..", by name.
std::vector<FolderEntry> FolderEntries(const std::wstring& folder);

// This program's folder, with a trailing backslash; the programs under test lie
// there too.
std::wstring OwnFolder();

std::string Utf8(const std::wstring& text);

// A steady clock, in seconds, for the benchmarks' timings.
double Seconds();

// How many times longer than on a quiet machine a wait may last: HH_WAIT_SCALE
// (1 to 99), which scripts/test sets by the machine's cores and load; 1 unset.
DWORD WaitScale();
// Pumps this thread's messages until DONE is true or the time (TIMEOUTMS times
// WaitScale) runs out.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Pumps this thread's messages for MS milliseconds.
void Pump(DWORD ms);
// Of COUNT processes started together (one program started at once, as a user's taps
// may), whether all but one end within TIMEOUTMS (times WaitScale), each that ended
// with exit code 0; the ones that ended are told in ENDED.
bool AllButOneEndCleanly(const HANDLE* starts, size_t count, DWORD timeoutMs, int* ended);
// A stylus tap at a point of the screen.
void Tap(POINT at);
// The stylus pressed at FROM, moved in steps and lifted at TO (screen coordinates).
void Drag(POINT from, POINT to);

std::wstring WindowText(HWND hwnd);
std::wstring ClassOf(HWND hwnd);

// Starts COMMANDLINE as a new process; its handle, or null.
HANDLE StartProgram(std::wstring commandLine);

// The scheduler's folder of pending starts, with a trailing backslash.
std::wstring PendingStartsFolder();
// A pending start of the scheduler: its file and the two parts of its line.
struct PendingStart {
    std::wstring file;
    SYSTEMTIME due;
    std::wstring program;
};
// The well-formed pending starts of PROGRAM (in any letter case).
std::vector<PendingStart> PendingStartsOf(const std::wstring& program);
void RemovePendingStartsOf(const std::wstring& program);

// A 32-bit top-down bitmap selected into a memory DC, as the screen has its pixels.
struct Dib {
    int width = 0, height = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    DWORD* bits = nullptr;  // 0x00RRGGBB in the low 24 bits, top row first
};
bool MakeDib(int width, int height, Dib* dib);
void FreeDib(Dib* dib);
// The pixels of a part of the screen, as the user sees them: 0x00RRGGBB, top row
// first; empty when the area is.
std::vector<DWORD> CaptureScreen(const RECT& area);
