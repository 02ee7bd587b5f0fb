// CeRunAppAtTime: pending starts kept in the device's folder, started by cerunat.exe.
#define CE_LAYER_IMPLEMENTATION
#include "ce.h"

#include "runat_store.h"

// The full path of cerunat.exe: beside the running program, else in the system folder.
static bool FindScheduler(std::wstring* path) {
    WCHAR own[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        std::wstring candidate(own, length);
        size_t slash = candidate.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            candidate = candidate.substr(0, slash + 1) + L"cerunat.exe";
            if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
                *path = candidate;
                return true;
            }
        }
    }
    WCHAR system[MAX_PATH];
    UINT size = GetSystemDirectoryW(system, MAX_PATH);
    if (size > 0 && size < MAX_PATH) {
        std::wstring candidate = std::wstring(system) + L"\\cerunat.exe";
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
            *path = candidate;
            return true;
        }
    }
    return false;
}

// Starts the scheduler unless one runs, and returns once it does. It outlives the
// requesting process (the wake-up start asks and ends), so it takes none of its
// handles or streams; cerunat lets go of the one stream Wine hands down regardless.
static bool EnsureScheduler() {
    HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, RUNAT_INSTANCE_MUTEX);
    if (running != nullptr) {
        CloseHandle(running);
        return true;
    }
    std::wstring exe;
    if (!FindScheduler(&exe)) {
        return false;
    }
    std::wstring commandLine = L"\"" + exe + L"\"";
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = INVALID_HANDLE_VALUE;
    si.hStdError = INVALID_HANDLE_VALUE;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &si,
                        &pi)) {
        return false;
    }
    CloseHandle(pi.hThread);
    // Up once it holds its name; it ends at once when another one was quicker. Its
    // start takes the host's time, which a handheld clock running fast (a replayed
    // day) counts many times over: so no time limit, it either takes its name or ends.
    bool up = false;
    while (!up) {
        bool ended = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
        running = OpenMutexW(SYNCHRONIZE, FALSE, RUNAT_INSTANCE_MUTEX);
        if (running != nullptr) {
            CloseHandle(running);
            up = true;
        } else if (ended) {
            break;
        }
    }
    CloseHandle(pi.hProcess);
    return up;
}

static void WakeScheduler() {
    HANDLE changed = OpenEventW(EVENT_MODIFY_STATE, FALSE, RUNAT_CHANGED_EVENT);
    if (changed != nullptr) {
        SetEvent(changed);
        CloseHandle(changed);
    }
}

BOOL CeRunAppAtTime(LPCWSTR pwszAppName, const SYSTEMTIME* lpTime) {
    if (pwszAppName == nullptr || pwszAppName[0] == L'\0') {
        return FALSE;
    }
    RunAtEntry entry;
    ULONGLONG ticks;
    if (lpTime != nullptr) {
        entry.due = *lpTime;
        entry.due.wMilliseconds = 0;
        entry.due.wDayOfWeek = 0;
        if (!LocalTimeTicks(entry.due, &ticks)) {
            return FALSE;
        }
    }
    // One spelling per program: "prog.exe", "C:/dir/prog.exe" and "c:\dir\PROG.EXE"
    // started from the same folder name one pending start.
    WCHAR full[MAX_PATH];
    DWORD length = GetFullPathNameW(pwszAppName, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return FALSE;
    }
    entry.app.assign(full, length);
    std::wstring file = RunAtFileFor(RunAtFolder(), entry.app);

    HANDLE lock = LockRunAtStore();
    if (lock == nullptr) {
        return FALSE;
    }
    BOOL done;
    if (lpTime == nullptr) {
        done = DeleteFileW(file.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    } else {
        done = WriteRunAtEntry(file, entry);
        // Under the lock, so that a scheduler that found nothing to do and is ending
        // has given up its name before we look: it is then started afresh.
        if (done && !EnsureScheduler()) {
            DeleteFileW(file.c_str());
            done = FALSE;
        }
    }
    UnlockRunAtStore(lock);
    if (done) {
        WakeScheduler();
    }
    return done;
}
