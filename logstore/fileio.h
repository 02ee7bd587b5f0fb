// Every write that the log store makes to its files, and every allocation of the
// place table, passes through these calls, so that a test can make any one of them
// fail as a full disk or an exhausted memory would.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "platform.h"

FILE* StoreCreate(const WCHAR* path);  // "wb"
FILE* StoreAppend(const WCHAR* path);  // "ab"
size_t StoreWrite(const void* data, size_t size, size_t count, FILE* file);
bool StoreFlush(FILE* file);   // out of the runtime's buffer
bool StoreCommit(FILE* file);  // out of the runtime's buffer and onto the disk
bool StoreClose(FILE* file);
bool StoreReplace(const WCHAR* from, const WCHAR* to);

// An output replaced only by a whole file: written beside PATH (its name with
// ".new" added), then put in place, so that a kill or a failure at any moment leaves
// the earlier file or the new one, never a part. A leftover from a kill is made
// anew by the next run.
struct WholeFileOutput {
    FILE* file;                       // write the contents here ("wb")
    WCHAR path[MAX_PATH * 2 + 8];     // where it goes
    WCHAR newPath[MAX_PATH * 2 + 8];  // where it is written first
};
// Names the output PATH and the file beside it; false when the path is too long.
// A caller that must not write over certain files checks both paths.
bool StoreNameWhole(const WCHAR* path, WholeFileOutput* output);
// Makes the file beside it; false when it cannot be made, or when PATH is a read-only
// file or a folder, which would take no write.
bool StoreCreateWhole(WholeFileOutput* output);
// Flushes the new file onto the disk, closes it and puts it in place; false, with the
// earlier file untouched and the new one gone, when any of that failed or WRITTEN
// says the contents are not whole.
bool StoreFinishWhole(WholeFileOutput* output, bool written);

// From now on, write number N (counting from 1) fails; 0 lets every write pass.
// A failed create makes no file, a failed write puts down half of its items, a
// failed flush, commit or close still does its work but reports failure, a failed
// replace leaves both files as they were.
void FailWriteNumber(int n);
// The writes made since the last FailWriteNumber.
int WritesMade();
void* StoreCalloc(size_t count, size_t size);
void* StoreRealloc(void* block, size_t size);
// From now on, allocation number N (counting from 1) fails; 0 lets every one pass.
void FailAllocationNumber(int n);

// With SKIP, a commit flushes the runtime's buffer but does not wait for the disk:
// for fuzzing, where the files are thrown away and the wait is most of the time.
void SkipDiskSync(bool skip);

// Files held by handle at 64-bit offsets, for the changes of cells.dat that are not
// appends. Writes, cuts, syncs and deletions pass the same seam as the writes above.
//
// Opens PATH for reading and writing, shared with no one: another program's open
// meanwhile fails, and one that the other program holds for a moment is waited for.
// CREATE makes a new empty file in its place. None when it cannot be had.
HANDLE StoreOpenAlone(const WCHAR* path, bool create);
bool StoreSize(HANDLE file, uint64_t* size);
bool StoreReadAt(HANDLE file, uint64_t at, void* bytes, size_t count);  // all COUNT or false
bool StoreWriteAt(HANDLE file, uint64_t at, const void* bytes, size_t count);
bool StoreCut(HANDLE file, uint64_t size);  // the file ends at SIZE
bool StoreSync(HANDLE file);                // everything written is on the disk
void StoreRelease(HANDLE file);
bool StoreDelete(const WCHAR* path);

// Which file a path names, whatever its spelling: its volume and its index there.
struct StoreFileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};
// False when PATH names no file that can be opened. Opens nothing for writing.
bool GetStoreFileIdentity(const WCHAR* path, StoreFileIdentity* identity);

// Kills in the middle of work: from now on, step N (counting from 1, with the writes
// above) calls KILL, which ends the process, instead of doing its work. With TORN a
// write that is killed puts down half of its bytes first. 0 kills nowhere.
enum StoreStepKind {
    StepCreate,
    StepWrite,
    StepFlush,
    StepClose,
    StepReplace,
    StepCut,
    StepSync,
    StepDelete,
    StepKinds
};
void KillAtWriteNumber(int n, void (*kill)(StoreStepKind step), bool torn);

// A power cut as a test makes one: while on, the files that pass StoreOpenAlone are
// watched, and DropUnflushedWrites puts each back to what its last sync (or its open)
// left on the disk; a file made and never synced comes back empty. A deletion counts
// as on the disk at once.
void WatchForPowerCuts(bool on);
void DropUnflushedWrites();
