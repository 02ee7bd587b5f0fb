// The monitor at rest. Starts Harnel.exe from this folder with the radio fixed on
// one cell, lets it log that cell, then measures the CPU time the process uses
// while idle between timer ticks, and the CPU time of passes that find no change,
// and checks that neither touches the data folder.
//
//   monitor_idle_bench [IDLE_SECONDS [PASSES]]     (defaults 36 and 2000)
//
// Process times under Wine count in clock ticks of 10 ms: an idle figure of 0
// means less than one tick over the whole idle time.
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static const UINT PollNow = WM_USER + 32;

static ULONGLONG CpuTime(HANDLE process) {  // 100 ns units
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
    return k.QuadPart + u.QuadPart;
}

static bool DataFolderState(const WCHAR* folder, ULONGLONG* stamp, ULONGLONG* bytes) {
    WCHAR pattern[MAX_PATH + 8];
    swprintf(pattern, MAX_PATH + 8, L"%ls\\*", folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    *stamp = 0;
    *bytes = 0;
    do {
        ULARGE_INTEGER t = {
            {found.ftLastWriteTime.dwLowDateTime, found.ftLastWriteTime.dwHighDateTime}};
        if (t.QuadPart > *stamp) {
            *stamp = t.QuadPart;
        }
        *bytes += ((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

static void WriteRadio(const char* line) {
    CreateDirectoryW(L"C:\\windows\\ce", nullptr);
    FILE* f = _wfopen(L"C:\\windows\\ce\\radio.txt", L"wb");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

int main(int argc, char** argv) {
    int idleSeconds = argc > 1 ? atoi(argv[1]) : 36;
    int passes = argc > 2 ? atoi(argv[2]) : 2000;

    WCHAR folder[MAX_PATH + 16];
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, TRUE);
    wcscat(folder, L"\\Brindlow");

    WCHAR harnel[MAX_PATH];
    GetModuleFileNameW(nullptr, harnel, MAX_PATH);
    wcscpy(wcsrchr(harnel, L'\\') + 1, L"Harnel.exe");
    if (FindWindowW(L"HARNEL", nullptr)) {
        fprintf(stderr, "a monitor is already running\n");
        return 2;
    }
    WriteRadio("1234 5678");
    WCHAR line[MAX_PATH + 4];
    swprintf(line, MAX_PATH + 4, L"\"%ls\"", harnel);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(harnel, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "Harnel.exe did not start\n");
        return 2;
    }
    HWND window = nullptr;
    for (int i = 0; i < 200 && !(window = FindWindowW(L"HARNEL", nullptr)); i++) {
        Sleep(50);
    }
    if (!window) {
        fprintf(stderr, "no monitor window\n");
        TerminateProcess(process.hProcess, 1);
        return 2;
    }
    // Open the session, ask, log the one cell, and let the start-up settle.
    for (int i = 0; i < 5; i++) {
        SendMessageW(window, PollNow, 0, 0);
        Sleep(200);
    }
    Sleep(2000);

    ULONGLONG stamp0 = 0, bytes0 = 0, stamp1 = 0, bytes1 = 0;
    DataFolderState(folder, &stamp0, &bytes0);
    ULONGLONG cpu0 = CpuTime(process.hProcess);
    DWORD wall0 = GetTickCount();
    Sleep((DWORD)idleSeconds * 1000);
    ULONGLONG cpu1 = CpuTime(process.hProcess);
    DWORD wall1 = GetTickCount();
    DataFolderState(folder, &stamp1, &bytes1);
    printf("idle: %.1f s, %d ticks, CPU %.2f ms (%.4f %% of one core), data folder %s\n",
           (wall1 - wall0) / 1000.0, idleSeconds / 12, (cpu1 - cpu0) / 1e4,
           100.0 * (cpu1 - cpu0) / 1e4 / (wall1 - wall0),
           stamp0 == stamp1 && bytes0 == bytes1 ? "untouched" : "CHANGED");

    cpu0 = CpuTime(process.hProcess);
    wall0 = GetTickCount();
    for (int i = 0; i < passes; i++) {
        SendMessageW(window, PollNow, 0, 0);
    }
    Sleep(500);  // the radio's answers to the last requests
    cpu1 = CpuTime(process.hProcess);
    wall1 = GetTickCount();
    DataFolderState(folder, &stamp0, &bytes0);
    printf("passes without a change: %d in %.2f s, CPU %.1f us a pass, data folder %s\n", passes,
           (wall1 - wall0) / 1000.0, (cpu1 - cpu0) / 10.0 / passes,
           stamp0 == stamp1 && bytes0 == bytes1 ? "untouched" : "CHANGED");

    // Quit as the user does, answering Yes to the close question, so that the
    // monitor cancels its wake-up.
    PostMessageW(window, WM_CLOSE, 0, 0);
    for (int i = 0; i < 100 && WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT; i++) {
        HWND question = FindWindowW(L"#32770", nullptr);
        if (question && GetWindowThreadProcessId(question, nullptr) == process.dwThreadId) {
            PostMessageW(question, WM_COMMAND, IDYES, 0);
        }
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        fprintf(stderr, "the monitor did not quit\n");
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DeleteFileW(L"C:\\windows\\ce\\radio.txt");
    return 0;
}
