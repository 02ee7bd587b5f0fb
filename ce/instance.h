// One instance of a program however many starts come at once: the first start makes a
// named object and keeps it while it runs; the others find its window, waiting for it a
// little when it is not made yet.
#pragma once

#include <windows.h>

#include <wchar.h>

enum : DWORD { CeFirstWindowWaitMs = 10000 };

// The named object's name for the program of the window class CLASS_NAME and TITLE.
inline void CeInstanceName(WCHAR (&name)[200], const WCHAR* className, const WCHAR* title) {
    swprintf(name, 200, L"%ls %ls instance", className, title);
}

// False when another start made the object first and its window did not come in time.
// Otherwise *RUNNING is the running instance's window, or nullptr when this start is
// the first one and *HELD the object it now keeps.
inline bool CeClaimInstance(const WCHAR* className, const WCHAR* title, HWND* running,
                            HANDLE* held) {
    *running = FindWindowW(className, title);
    if (*running != nullptr) {
        return true;
    }
    WCHAR name[200];
    CeInstanceName(name, className, title);
    *held = CreateMutexW(nullptr, FALSE, name);
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return true;
    }
    DWORD begun = GetTickCount();
    while ((*running = FindWindowW(className, title)) == nullptr &&
           GetTickCount() - begun < CeFirstWindowWaitMs) {
        Sleep(50);
    }
    return *running != nullptr;
}
