/*
 * Carries out the log store's file operations and can make a chosen one fail or end the process.
 * Operations that change a file first pass one step counter, which decides whether the step works,
 * fails, stops halfway or kills; reads, sizes and identity lookups are not counted. Streams serve
 * appends and whole-file outputs, and handles serve changes at an offset. A separate watch
 * remembers, by path, the bytes last known to be on the disk, so that a simulated power cut can
 * put them back. The allocation counter at the end works the same way, but on its own count.
 */
#include "fileio.h"

#include <stdlib.h>

#include <map>
#include <string>

// The count is raised before it is compared, so 0 never matches. With 3 here, steps one and two
// pass, the third fails and the fourth passes again.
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

static int KillingWrite;
static void (*Kill)(StoreStepKind step);
static bool TornKill;

// Failures and kills share WriteCount, so arming either one restarts the numbering for both, while
// the other's number stays armed.
void KillAtWriteNumber(int n, void (*kill)(StoreStepKind step), bool torn) {
    KillingWrite = n;
    Kill = kill;
    TornKill = torn;
    WriteCount = 0;
}

// True when this step is to fail. A kill ends the process here, or the step fails
// when the kill comes back.
static bool ThisWriteFails(StoreStepKind kind = StepWrite) {
    ++WriteCount;
    // A torn kill aimed at a write is let through here, for the caller to handle with
    // ThisWriteIsTorn. On any other kind of step TORN changes nothing, and the kill comes before
    // the work.
    if (WriteCount == KillingWrite && Kill && !(TornKill && kind == StepWrite)) {
        Kill(kind);
        return true;
    }
    return WriteCount == FailingWrite;
}

// A torn kill lands in the middle of a write: true when this one is it.
static bool ThisWriteIsTorn() {
    // Does not count a step itself, so it must follow ThisWriteFails within the same step.
    return TornKill && Kill && WriteCount == KillingWrite;
}

FILE* StoreCreate(const WCHAR* path) {
    if (ThisWriteFails(StepCreate)) {
        return nullptr;
    }
    return _wfopen(path, TEXT("wb"));
}

FILE* StoreAppend(const WCHAR* path) {
    if (ThisWriteFails(StepCreate)) {
        return nullptr;
    }
    return _wfopen(path, TEXT("ab"));
}

size_t StoreWrite(const void* data, size_t size, size_t count, FILE* file) {
    if (ThisWriteFails()) {
        // Half of the items, rounded down: a 4-byte half of a history record leaves 2 bytes
        // behind, which the caller has to clear away.
        return fwrite(data, size, count / 2, file);
    }
    if (ThisWriteIsTorn()) {
        fwrite(data, size, count / 2, file);
        // Without this flush the torn half could still sit in the runtime's buffer when the
        // process ends, and never reach the file.
        fflush(file);
        Kill(StepWrite);
        return count / 2;
    }
    return fwrite(data, size, count, file);
}

bool StoreFlush(FILE* file) {
    bool failed = ThisWriteFails(StepFlush);
    bool flushed = fflush(file) == 0;
    return flushed && !failed;
}

bool StoreCommit(FILE* file) {
    bool failed = ThisWriteFails(StepSync);
    // The order matters: _commit only pushes out what the system already has, so the runtime's
    // buffer must be emptied first.
    bool committed = fflush(file) == 0 && (NoDiskSync || _commit(_fileno(file)) == 0);
    return committed && !failed;
}

bool StoreClose(FILE* file) {
    bool failed = ThisWriteFails(StepClose);
    // Closed even when the step is to fail, so the caller must not use or close FILE again after a
    // false.
    bool closed = fclose(file) == 0;
    return closed && !failed;
}

static void WatchReplace(const WCHAR* from, const WCHAR* to);

bool StoreReplace(const WCHAR* from, const WCHAR* to) {
    if (ThisWriteFails(StepReplace)) {
        return false;
    }
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
        return false;
    }
    WatchReplace(from, to);
    return true;
}

bool StoreNameWhole(const WCHAR* path, WholeFileOutput* output) {
    output->file = nullptr;
    int length = path ? lstrlenW(path) : 0;
    // The 5 are the four characters of ".new" and the terminator. With MAX_PATH at 260 the buffers
    // hold 528 units, so the longest path taken has 523.
    if (length == 0 || length + 5 > (int)(sizeof output->path / sizeof(WCHAR))) {
        return false;
    }
    lstrcpyW(output->path, path);
    lstrcpyW(output->newPath, path);
    lstrcatW(output->newPath, TEXT(".new"));
    return true;
}

bool StoreCreateWhole(WholeFileOutput* output) {
    // A read-only file or a folder takes no write: the rename would replace what a
    // write in place could not.
    DWORD attributes = GetFileAttributesW(output->path);
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the bits are
    // tested; otherwise a path with no file yet would be refused as read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        output->file = nullptr;
        return false;
    }
    output->file = StoreCreate(output->newPath);
    return output->file != nullptr;
}

// Takes a file that StoreCreateWhole has opened. The calls stand before "&& written" so that the
// stream is closed even when the contents are already known to be bad, and it is closed before the
// rename and the deletion, which an open stream would block.
bool StoreFinishWhole(WholeFileOutput* output, bool written) {
    // Onto the disk before it takes the earlier file's place.
    written = StoreCommit(output->file) && written;
    written = StoreClose(output->file) && written;
    output->file = nullptr;
    if (written && StoreReplace(output->newPath, output->path)) {
        return true;
    }
    DeleteFileW(output->newPath);
    return false;
}

// ---- files by handle

namespace {

typedef std::basic_string<WCHAR> PathText;
typedef std::string FileBytes;

// What a power cut would leave of each watched file, by path, and the path of each
// watched handle.
struct PowerCutWatch {
    bool on = false;
    std::map<PathText, FileBytes> onDisk;
    std::map<HANDLE, PathText> paths;
};
PowerCutWatch& Watch() {
    static PowerCutWatch watch;
    return watch;
}

// Moves the handle's one file pointer, which reads, writes and cuts share, so two operations on
// the same handle must not overlap.
bool SeekTo(HANDLE file, uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = (int64_t)offset;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

bool ReadWhole(HANDLE file, FileBytes* bytes) {
    uint64_t size = 0;
    if (!StoreSize(file, &size)) {
        return false;
    }
    bytes->assign((size_t)size, '\0');
    return size == 0 || StoreReadAt(file, 0, &(*bytes)[0], (size_t)size);
}

bool WriteAt(HANDLE file, uint64_t at, const void* bytes, size_t count) {
    DWORD put = 0;
    return SeekTo(file, at) && WriteFile(file, bytes, (DWORD)count, &put, nullptr) && put == count;
}

}  // namespace

// A rename is on the disk at once (it is written through).
static void WatchReplace(const WCHAR* from, const WCHAR* to) {
    PowerCutWatch& watch = Watch();
    auto moved = watch.onDisk.find(from);
    if (!watch.on) {
        return;
    }
    if (moved == watch.onDisk.end()) {
        watch.onDisk.erase(to);  // what it holds now is on the disk
        return;
    }
    // Copied out before the erase, which ends the iterator's life. The unsynced state follows the
    // file to its new name.
    FileBytes bytes = moved->second;
    watch.onDisk.erase(moved);
    watch.onDisk[to] = bytes;
}

HANDLE StoreOpenAlone(const WCHAR* path, bool create) {
    if (create && ThisWriteFails(StepCreate)) {
        return nullptr;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only a sharing violation is tried again, up to 200 times 5 ms, so about a second at least;
    // any other error ends the loop at once. The whole wait counts as one step.
    for (int attempt = 0; attempt < 200; ++attempt) {
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(5);  // the other program holds it only for a moment
    }
    if (file == INVALID_HANDLE_VALUE) {
        // Failure is turned into null here, so callers compare with nullptr and not with
        // INVALID_HANDLE_VALUE.
        return nullptr;
    }
    PowerCutWatch& watch = Watch();
    if (watch.on) {
        watch.paths[file] = path;
        if (create) {
            watch.onDisk[path] = FileBytes();
        } else if (watch.onDisk.find(path) == watch.onDisk.end()) {
            // Only for a path not yet known: after a write without a sync and a reopening, the
            // older bytes must stay, or the unsynced ones would pass for being on the disk.
            ReadWhole(file, &watch.onDisk[path]);
        }
    }
    return file;
}

bool StoreSize(HANDLE file, uint64_t* size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length) || length.QuadPart < 0) {
        return false;
    }
    *size = (uint64_t)length.QuadPart;
    return true;
}

bool StoreReadAt(HANDLE file, uint64_t at, void* bytes, size_t count) {
    DWORD got = 0;
    return SeekTo(file, at) && ReadFile(file, bytes, (DWORD)count, &got, nullptr) && got == count;
}

bool StoreWriteAt(HANDLE file, uint64_t at, const void* bytes, size_t count) {
    if (ThisWriteFails()) {
        WriteAt(file, at, bytes, count / 2);
        return false;
    }
    if (ThisWriteIsTorn()) {
        WriteAt(file, at, bytes, count / 2);
        Kill(StepWrite);
        return false;
    }
    return WriteAt(file, at, bytes, count);
}

bool StoreCut(HANDLE file, uint64_t size) {
    // SetEndOfFile cuts at the file pointer, hence the seek before it.
    return !ThisWriteFails(StepCut) && SeekTo(file, size) && SetEndOfFile(file);
}

bool StoreSync(HANDLE file) {
    if (ThisWriteFails(StepSync) || !(NoDiskSync || FlushFileBuffers(file))) {
        return false;
    }
    PowerCutWatch& watch = Watch();
    auto path = watch.paths.find(file);
    if (watch.on && path != watch.paths.end()) {
        // Taken only after the flush succeeded, so a failed sync leaves the earlier bytes as the
        // ones a power cut returns to. A skipped disk sync counts as a successful one.
        ReadWhole(file, &watch.onDisk[path->second]);
    }
    return true;
}

void StoreRelease(HANDLE file) {
    // The system may give the same handle value to another file later. The bytes in onDisk stay,
    // so that writes never synced can be dropped even after the release.
    Watch().paths.erase(file);
    CloseHandle(file);
}

bool StoreDelete(const WCHAR* path) {
    if (ThisWriteFails(StepDelete) || !DeleteFileW(path)) {
        return false;
    }
    Watch().onDisk.erase(path);
    return true;
}

bool GetStoreFileIdentity(const WCHAR* path, StoreFileIdentity* identity) {
    // No access asked for: a file that cannot be read (or is held) still tells who it is.
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(file, &info) != FALSE;
    CloseHandle(file);
    if (known) {
        identity->volume = info.dwVolumeSerialNumber;
        identity->indexHigh = info.nFileIndexHigh;
        identity->indexLow = info.nFileIndexLow;
    }
    return known;
}

void WatchForPowerCuts(bool on) {
    PowerCutWatch& watch = Watch();
    // Switching either way forgets everything, so a file already open is not followed until it is
    // opened again.
    watch.on = on;
    watch.onDisk.clear();
    watch.paths.clear();
}

void DropUnflushedWrites() {
    for (const auto& file : Watch().onDisk) {
        // Handles from StoreOpenAlone must be released first: they share with no one, so this open
        // would fail and the file would keep its unsynced bytes. A file no longer there is not
        // made again.
        HANDLE handle = CreateFileW(file.first.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            WriteAt(handle, 0, file.second.data(), file.second.size());
            // Sets the old length in both directions: a file synced at 24 bytes returns to 24
            // whether it has since grown to 40 or been cut to 8.
            SeekTo(handle, file.second.size());
            SetEndOfFile(handle);
            CloseHandle(handle);
        }
    }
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
    // A refused reallocation leaves BLOCK untouched and still the caller's to free, as realloc
    // itself does when memory runs out.
    return ThisAllocationFails() ? nullptr : realloc(block, size);
}
