/*
 * Puts the exporter window into the test process, writes the history it reads and observes the
 * dialogs it raises. StartExporter and EndExporter bracket the life of one window and both write
 * the program's own globals, so one window is handled at a time. BoxDuring and DuringDialog keep
 * the work on the calling thread, where a modal loop blocks it, while a watcher thread finds the
 * dialog and closes it. Both join the watcher before they return, so their results are complete by
 * then.
 */
#include "skarn_bed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "window_bed.h"

HWND StartExporter(int dpi) {
    // Set before the window exists, so that its controls are laid out for this density and not the
    // screen's.
    ScreenDpiRead = true;
    ScreenDpiValue = dpi;
    ExporterInstance = GetModuleHandleW(nullptr);
    // Static, because a window class can be registered once per process; a failed first try stays
    // failed for later calls.
    static ATOM registered = RegisterExporterClass(ExporterInstance, L"SKARN");
    if (!registered) {
        return nullptr;
    }
    lstrcpyW(ExporterTitle, L"skarn test");
    HWND window =
        CreateWindowExW(0, L"SKARN", ExporterTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, ExporterInstance, nullptr);
    RECT own, bar;
    if (window && MenuBarWindow && GetWindowRect(window, &own) &&
        GetWindowRect(MenuBarWindow, &bar)) {
        MoveWindow(window, own.left, own.top, own.right - own.left,
                   (own.bottom - own.top) - (bar.bottom - bar.top), FALSE);
    }
    if (window) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    return window;
}

void EndExporter() {
    if (ExporterWindow && IsWindow(ExporterWindow)) {
        DestroyWindow(ExporterWindow);
    }
    MSG msg;
    // A quit message left in the queue would end the next message loop on this thread.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    ExporterWindow = nullptr;
    ScreenDpiRead = false;
}

Bytes HistoryOf(const std::vector<Cell>& cells) {
    Bytes bytes;
    for (size_t i = 0; i < cells.size(); i++) {
        // Minutes counted from zero-based month and day: (4 * 31 + 0) * 24 + 12 hours is 179280
        // minutes. Record 60 is back at 12:00, as the hour never advances.
        PutWord(&bytes, ((4 * 31 + 0) * 24 + 12) * 60 + (DWORD)(i % 60));
        PutWord(&bytes, cells[i].cellId | (DWORD)cells[i].lac << 16);
    }
    return bytes;
}

void WriteHistoryBytes(const Bytes& bytes) {
    WriteFileBytes(DataFolderPath() + L"cells.dat", bytes);
}

Bytes HistoryBytes() {
    return ReadFileBytes(DataFolderPath() + L"cells.dat");
}

SeenBox BoxDuring(const std::function<void()>& work) {
    SeenBox seen;
    HWND owner = ExporterWindow;
    std::atomic<bool> done(false);
    std::thread watcher([&] {
        while (!done) {
            HWND box = WaitForOwnedWindow(owner, L"#32770", 100);
            if (!box) {
                continue;
            }
            seen.shown = true;
            seen.caption = WindowText(box);
            seen.text = WindowText(GetDlgItem(box, 0xFFFF));
            seen.onlyOk = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDCANCEL) &&
                          !GetDlgItem(box, IDYES) && !GetDlgItem(box, IDNO);
            HICON icon = (HICON)SendMessageW(GetDlgItem(box, 0x440), STM_GETICON, 0, 0);
            seen.stopIcon = icon != nullptr && icon == LoadIconW(nullptr, (LPCWSTR)IDI_HAND);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            // Without this wait the loop could find the same box again while it is closing.
            while (IsWindow(box)) {
                Sleep(10);
            }
        }
    });
    work();
    done = true;
    watcher.join();
    return seen;
}

bool DuringDialog(HWND owner, WORD command, const std::function<void(HWND)>& check) {
    bool found = false;
    std::thread watcher([&] {
        HWND dialog = WaitForOwnedWindow(owner, L"#32770", 10000);
        if (!dialog) {
            return;
        }
        found = true;
        check(dialog);
        if (IsWindow(dialog)) {
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
    });
    SendMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    watcher.join();
    return found;
}

RECT PlaceOf(HWND hwnd) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    // GetParent gives the owner of a top-level popup, so the style decides first.
    HWND parent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
    if (parent) {
        MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
    }
    return r;
}
