#include "fileio.h"

#include <stdlib.h>

static int FailingWrite;
static int WriteCount;
static bool NoDiskSync;

void SkipDiskSync(bool skip) {
    NoDiskSync = skip;
}

void FailWriteNumber(int n) {
    FailingWrite = n;
    WriteCount = 0;
}

int WritesMade() {
    return WriteCount;
}

static bool ThisWriteFails() {
    return ++WriteCount == FailingWrite;
}

FILE* StoreCreate(const WCHAR* path) {
    if (ThisWriteFails()) {
        return nullptr;
    }
    return _wfopen(path, TEXT("wb"));
}

size_t StoreWrite(const void* data, size_t size, size_t count, FILE* file) {
    if (ThisWriteFails()) {
        return fwrite(data, size, count / 2, file);
    }
    return fwrite(data, size, count, file);
}

bool StoreFlush(FILE* file) {
    bool failed = ThisWriteFails();
    bool flushed = fflush(file) == 0;
    return flushed && !failed;
}

bool StoreCommit(FILE* file) {
    bool failed = ThisWriteFails();
    bool committed = fflush(file) == 0 && (NoDiskSync || _commit(_fileno(file)) == 0);
    return committed && !failed;
}

bool StoreClose(FILE* file) {
    bool failed = ThisWriteFails();
    bool closed = fclose(file) == 0;
    return closed && !failed;
}

bool StoreReplace(const WCHAR* from, const WCHAR* to) {
    if (ThisWriteFails()) {
        return false;
    }
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

static int FailingAllocation;
static int AllocationCount;

void FailAllocationNumber(int n) {
    FailingAllocation = n;
    AllocationCount = 0;
}

static bool ThisAllocationFails() {
    return ++AllocationCount == FailingAllocation;
}

void* StoreCalloc(size_t count, size_t size) {
    return ThisAllocationFails() ? nullptr : calloc(count, size);
}

void* StoreRealloc(void* block, size_t size) {
    return ThisAllocationFails() ? nullptr : realloc(block, size);
}
