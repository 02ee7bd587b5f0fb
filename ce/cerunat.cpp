// cerunat: the device's scheduler of pending starts. One instance; it starts each
// due program with "AppRunAtTime", removes its entry, and ends when none is left.
#include <windows.h>

#include <vector>

#include "runat_store.h"

#if defined(__x86_64__)
// A system call of the Linux host, on x86-64 (no error mapping: negative is failure).
static LONG_PTR LinuxCall(LONG_PTR number, LONG_PTR a, LONG_PTR b, LONG_PTR c) {
    LONG_PTR result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}
#endif

// Under Wine a new process keeps the Unix standard error of the process that started
// it (Wine's own diagnostics stream, which it never redirects), so a test runner
// waiting for its pipe to close would wait for the scheduler. The scheduler lives on
// its own: it points that stream at /dev/null. Nothing to do on other systems.
static void LeaveHostStreams() {
#if defined(__x86_64__)
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    typedef void(CDECL * HostVersion)(const char** sysname, const char** release);
    HostVersion hostVersion =
        ntdll ? (HostVersion)(void*)GetProcAddress(ntdll, "wine_get_host_version") : nullptr;
    if (hostVersion == nullptr) {
        return;
    }
    const char* sysname = nullptr;
    const char* release = nullptr;
    hostVersion(&sysname, &release);
    if (sysname == nullptr || lstrcmpA(sysname, "Linux") != 0) {
        return;
    }
    LONG_PTR fd = LinuxCall(2 /* open */, (LONG_PTR) "/dev/null", 1 /* O_WRONLY */, 0);
    if (fd >= 0) {
        if (fd != 2) {
            LinuxCall(33 /* dup2 */, fd, 2, 0);
            LinuxCall(3 /* close */, fd, 0, 0);
        }
    }
#endif
}

// Waits are capped so that a change of the clock is noticed within a minute.
static const DWORD LongestWaitMs = 60000;

static void StartProgram(const std::wstring& app) {
    std::wstring commandLine = L"\"" + app + L"\" " RUNAT_WORD;
    std::wstring folder = app.substr(0, app.find_last_of(L'\\') + 1);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(app.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

// One pass over the folder, under the store lock: starts what is due and removes it,
// drops entries that cannot be read. Returns the wait until the next due entry, or
// INFINITE when none is left.
static DWORD RunDueStarts(const std::wstring& folder) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMilliseconds = 0;
    ULONGLONG nowTicks = 0;
    LocalTimeTicks(now, &nowTicks);

    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"*.txt").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                files.push_back(folder + found.cFileName);
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    DWORD wait = INFINITE;
    for (const std::wstring& file : files) {
        RunAtEntry entry;
        ULONGLONG due;
        if (!ReadRunAtEntry(file, &entry) || !LocalTimeTicks(entry.due, &due)) {
            DeleteFileW(file.c_str());
            continue;
        }
        if (due <= nowTicks) {
            DeleteFileW(file.c_str());
            StartProgram(entry.app);
            continue;
        }
        ULONGLONG ms = (due - nowTicks) / 10000;
        DWORD left = ms > LongestWaitMs ? LongestWaitMs : (DWORD)ms;
        if (left < wait) {
            wait = left;
        }
    }
    return wait;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    HANDLE instance = CreateMutexW(nullptr, FALSE, RUNAT_INSTANCE_MUTEX);
    if (instance == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 0;
    }
    LeaveHostStreams();
    // Made before the first pass: a change after it signals, one before it is seen.
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, RUNAT_CHANGED_EVENT);
    std::wstring folder = RunAtFolder();
    for (;;) {
        HANDLE lock = LockRunAtStore();
        if (lock == nullptr) {
            Sleep(1000);
            continue;
        }
        DWORD wait = RunDueStarts(folder);
        if (wait == INFINITE) {
            // Gives up the name while the store is still locked: a writer that comes
            // next finds no scheduler and starts a new one.
            CloseHandle(instance);
            UnlockRunAtStore(lock);
            break;
        }
        UnlockRunAtStore(lock);
        if (changed != nullptr) {
            WaitForSingleObject(changed, wait);
        } else {
            Sleep(wait < 1000 ? wait : 1000);
        }
    }
    if (changed != nullptr) {
        CloseHandle(changed);
    }
    return 0;
}
