/*
 * Stores each pending start as a small text file and reads it back. A writer gets the folder from
 * RunAtFolder, a file name hashed from the program path by RunAtFileFor, and passes both on as one
 * path to WriteRunAtEntry. FormatRunAtEntry makes the line that ParseRunAtLine takes apart again
 * in ReadRunAtEntry, so the two must agree on the layout. Both directions test the date through
 * LocalTimeTicks. None of these functions takes the store lock itself; callers hold it around
 * them.
 */
#include "runat_store.h"

#include <stdio.h>

#include "runat_line.h"

std::wstring RunAtFolder() {
    WCHAR windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        lstrcpyW(windows, L"C:\\windows");
    }
    // CreateDirectoryW makes only the last part of a path, so the parent comes first. A folder
    // that already exists makes the call fail harmlessly, hence the ignored results.
    std::wstring ce = std::wstring(windows) + L"\\ce";
    CreateDirectoryW(ce.c_str(), nullptr);
    std::wstring folder = ce + L"\\runat";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\";
}

std::wstring RunAtHashName(const std::wstring& app) {
    std::wstring upper = app;
    if (!upper.empty()) {
        CharUpperBuffW(&upper[0], (DWORD)upper.size());
    }
    ULONGLONG hash = 0xcbf29ce484222325ULL;
    for (WCHAR c : upper) {
        // Low byte first: L'A' (0x0041) is mixed in as 0x41, then 0x00. Another order would give
        // other names, and entries already stored would no longer be found.
        BYTE bytes[2] = {(BYTE)(c & 0xFF), (BYTE)(c >> 8)};
        for (BYTE b : bytes) {
            hash ^= b;
            hash *= 0x100000001b3ULL;
        }
    }
    WCHAR name[17];
    swprintf(name, 17, L"%016llx", hash);
    return name;
}

std::wstring RunAtFileFor(const std::wstring& folder, const std::wstring& app) {
    return folder + RunAtHashName(app) + L".txt";
}

// SystemTimeToFileTime refuses a date such as 30 February, which is how the callers validate one.
// No time zone is applied, so the ticks compare only with those of other local times.
bool LocalTimeTicks(const SYSTEMTIME& time, ULONGLONG* ticks) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&time, &ft)) {
        return false;
    }
    *ticks = ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return true;
}

bool FormatRunAtEntry(const RunAtEntry& entry, std::string* line) {
    ULONGLONG ticks;
    if (!LocalTimeTicks(entry.due, &ticks) || entry.app.empty()) {
        return false;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, entry.app.c_str(), (int)entry.app.size(), nullptr, 0,
                                   nullptr, nullptr);
    if (size <= 0) {
        return false;
    }
    std::string app(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, entry.app.c_str(), (int)entry.app.size(), &app[0], size,
                        nullptr, nullptr);
    char stamp[32];
    const SYSTEMTIME& t = entry.due;
    // Twenty characters with the closing space, for example "2024-03-05T07:09:00 ", so the path
    // starts at index 20, where ParseRunAtLine cuts it. Milliseconds are dropped.
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond);
    *line = stamp + app + "\n";
    return true;
}

// The first bytes of a small file.
static bool ReadStart(const std::wstring& file, std::string* bytes) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    char buffer[4096];
    DWORD got = 0;
    BOOL ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    if (!ok) {
        return false;
    }
    bytes->assign(buffer, got);
    return true;
}

bool ReadRunAtEntry(const std::wstring& file, RunAtEntry* entry) {
    std::string bytes;
    RunAtLine line;
    if (!ReadStart(file, &bytes) || !ParseRunAtLine(bytes.data(), bytes.size(), &line)) {
        return false;
    }
    // The fields the line does not hold, milliseconds and day of the week, stay zero.
    SYSTEMTIME t = {};
    t.wYear = line.year;
    t.wMonth = line.month;
    t.wDay = line.day;
    t.wHour = line.hour;
    t.wMinute = line.minute;
    t.wSecond = line.second;
    ULONGLONG ticks;
    if (!LocalTimeTicks(t, &ticks)) {
        return false;
    }
    const char* app = line.app.c_str();
    int appBytes = (int)line.app.size();
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, app, appBytes, nullptr, 0);
    if (size <= 0) {
        return false;
    }
    // Reached only after every check has passed, so a malformed file leaves the caller's entry
    // untouched.
    entry->app.assign(size, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, app, appBytes, &entry->app[0], size);
    entry->due = t;
    return true;
}

// The file's name must end in a four-character extension, as RunAtFileFor gives it, since that is
// cut off to form the name aside.
bool WriteRunAtEntry(const std::wstring& file, const RunAtEntry& entry) {
    std::string line;
    if (!FormatRunAtEntry(entry, &line)) {
        return false;
    }
    // Aside under a name the scheduler does not read, then moved into place.
    std::wstring aside = file.substr(0, file.size() - 4) + L".new";
    HANDLE h = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    BOOL ok =
        WriteFile(h, line.data(), (DWORD)line.size(), &written, nullptr) && written == line.size();
    // Closed even after a failed write, and before the move, because the handle shares nothing and
    // would block the rename.
    ok = CloseHandle(h) && ok;
    if (!ok || !MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(aside.c_str());
        return false;
    }
    return true;
}

// Waits up to ten seconds and gives nullptr on failure, when the caller does not hold the store.
// The mutex belongs to the calling thread, so the same thread must unlock it.
HANDLE LockRunAtStore() {
    HANDLE lock = CreateMutexW(nullptr, FALSE, RUNAT_STORE_MUTEX);
    if (lock == nullptr) {
        return nullptr;
    }
    DWORD got = WaitForSingleObject(lock, 10000);
    // An owner that died holding it leaves nothing half done: writes are moved in whole.
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(lock);
        return nullptr;
    }
    return lock;
}

void UnlockRunAtStore(HANDLE lock) {
    if (lock != nullptr) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
}
