// One instance of a program however many starts come at once: the first start makes a
// named object, owned by its main thread while it runs; the others find its window,
// waiting for it a little when it is not made yet. A start that comes while the first
// one ends (its window gone, its process not yet) takes the object over once it is left.
#pragma once

#include <windows.h>

#include <wchar.h>

enum : DWORD { CeFirstWindowWaitMs = 10000 };

// The named object's name for the program of the window class CLASS_NAME and TITLE.
inline void CeInstanceName(WCHAR (&name)[200], const WCHAR* className, const WCHAR* title) {
    swprintf(name, 200, L"%ls %ls instance", className, title);
}

// The object for CLASS_NAME and TITLE, owned by this thread when this start made it;
// *MADE tells which.
inline HANDLE CeHoldInstance(const WCHAR* className, const WCHAR* title, bool* made) {
    WCHAR name[200];
    CeInstanceName(name, className, title);
    HANDLE held = CreateMutexW(nullptr, TRUE, name);
    *made = held != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    return held;
}

// Lets go of the object that CeHoldInstance made, for another start to take.
inline void CeLeaveInstance(HANDLE held) {
    ReleaseMutex(held);
    CloseHandle(held);
}

// False when another start made the object first and neither its window came in time
// nor did it end. Otherwise *RUNNING is the running instance's window, or nullptr when
// this start is the first one and *HELD the object it now keeps.
inline bool CeClaimInstance(const WCHAR* className, const WCHAR* title, HWND* running,
                            HANDLE* held) {
    *running = FindWindowW(className, title);
    if (*running != nullptr) {
        return true;
    }
    bool made = false;
    *held = CeHoldInstance(className, title, &made);
    if (made || *held == nullptr) {
        return true;
    }
    DWORD begun = GetTickCount();
    while ((*running = FindWindowW(className, title)) == nullptr &&
           GetTickCount() - begun < CeFirstWindowWaitMs) {
        DWORD waited = WaitForSingleObject(*held, 50);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            // The first one has ended, or let go: this start is the first now,
            // unless that one handed over to a window in the meantime.
            *running = FindWindowW(className, title);
            if (*running != nullptr) {
                CeLeaveInstance(*held);
                *held = nullptr;
            }
            return true;
        }
    }
    return *running != nullptr;
}
