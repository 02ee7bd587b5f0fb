// A program for the place shortcuts to start: it appends its argument and the
// moment it was created to monitor_marks.txt beside itself, so that a test sees
// which shortcuts ran and in which order.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR* slash = wcsrchr(path, L'\\');
    if (length == 0 || slash == nullptr) {
        return 1;
    }
    wcscpy(slash + 1, L"monitor_marks.txt");

    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    ULONGLONG when = ((ULONGLONG)created.dwHighDateTime << 32) | created.dwLowDateTime;
    char line[200];
    int size = snprintf(line, sizeof line, "%llu %ls\n", when, commandLine);

    // Shortcuts of one change run side by side: one writer at a time.
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\monitor_marks");
    WaitForSingleObject(lock, 10000);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, line, (DWORD)size, &written, nullptr);
        CloseHandle(file);
    }
    ReleaseMutex(lock);
    CloseHandle(lock);
    return written == (DWORD)size ? 0 : 1;
}
