// A small program for the CE layer's tests.
//   ce_probe request PROGRAM SECONDS  asks for a start of PROGRAM SECONDS from now
//   ce_probe cancel PROGRAM           removes the pending start of PROGRAM
//   ce_probe [anything else]          writes its command line to <own path>.marker
#include <windows.h>

#include <stdlib.h>

#include <string>

#include "ce.h"

static SYSTEMTIME SecondsFromNow(int seconds) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart += (ULONGLONG)seconds * 10000000ULL;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    SYSTEMTIME due;
    FileTimeToSystemTime(&ft, &due);
    return due;
}

static int WriteMarker() {
    WCHAR own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring marker = std::wstring(own) + L".marker";
    const WCHAR* line = GetCommandLineW();
    char utf8[4096];
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, nullptr, nullptr);
    HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || size <= 0) {
        return 1;
    }
    DWORD written;
    WriteFile(h, utf8, size - 1, &written, nullptr);
    CloseHandle(h);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && lstrcmpW(argv[1], L"request") == 0) {
        SYSTEMTIME due = SecondsFromNow(_wtoi(argv[3]));
        return CeRunAppAtTime(argv[2], &due) ? 0 : 1;
    }
    if (argc == 3 && lstrcmpW(argv[1], L"cancel") == 0) {
        return CeRunAppAtTime(argv[2], nullptr) ? 0 : 1;
    }
    return WriteMarker();
}
