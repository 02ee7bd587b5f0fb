// The pending scheduled starts as the device keeps them: one file per program path in
// C:\windows\ce\runat\, named by a hash of the upper-cased path, holding one line
// "YYYY-MM-DDTHH:MM:SS C:\path\prog.exe\n" in UTF-8 (local time). Shared by the
// CE layer, which writes them, and cerunat.exe, which starts them when due.
#pragma once

#include <windows.h>

#include <string>

// Kernel object names shared by every process of the device.
#define RUNAT_INSTANCE_MUTEX L"Local\\CeRunAppAtTime"
#define RUNAT_STORE_MUTEX L"Local\\CeRunAppAtTimeStore"
#define RUNAT_CHANGED_EVENT L"Local\\CeRunAppAtTimeChanged"

// The word a scheduled start finds on its command line.
#define RUNAT_WORD L"AppRunAtTime"

struct RunAtEntry {
    SYSTEMTIME due;    // local time
    std::wstring app;  // full program path
};

// The folder of pending starts, with a trailing backslash; created when missing.
std::wstring RunAtFolder();
// The file of one program's pending start (path as given, compared without case).
std::wstring RunAtFileFor(const std::wstring& folder, const std::wstring& app);
// The 64-bit FNV-1a hash of the upper-cased UTF-16 path bytes, as 16 lowercase hex digits.
std::wstring RunAtHashName(const std::wstring& app);

// The file's content for an entry; false for a time that is not a valid date.
bool FormatRunAtEntry(const RunAtEntry& entry, std::string* line);
// Reads one entry file; false when it is missing or malformed.
bool ReadRunAtEntry(const std::wstring& file, RunAtEntry* entry);
// Writes the entry whole or not at all (written aside, then moved over the old one).
bool WriteRunAtEntry(const std::wstring& file, const RunAtEntry& entry);

// A local time as a comparable count of 100 ns units; false when it is not a valid date.
bool LocalTimeTicks(const SYSTEMTIME& time, ULONGLONG* ticks);

// The store lock, held by every writer of the folder and by the scheduler while it
// scans, starts and removes, so that a replaced entry is never removed unstarted.
HANDLE LockRunAtStore();
void UnlockRunAtStore(HANDLE lock);
