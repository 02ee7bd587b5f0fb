// Every write that the log store makes to its files, and every allocation of the
// place table, passes through these calls, so that a test can make any one of them
// fail as a full disk or an exhausted memory would.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "platform.h"

FILE* StoreCreate(const WCHAR* path);  // "wb"
size_t StoreWrite(const void* data, size_t size, size_t count, FILE* file);
bool StoreFlush(FILE* file);   // out of the runtime's buffer
bool StoreCommit(FILE* file);  // out of the runtime's buffer and onto the disk
bool StoreClose(FILE* file);
bool StoreReplace(const WCHAR* from, const WCHAR* to);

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
