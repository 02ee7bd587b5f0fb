// A real skarn.exe: one instance at a time, its soft keys and its accelerators.
#include <gtest/gtest.h>

#include <thread>

#include "instance.h"
#include "skarn_bed.h"

namespace {

class SkarnProcess : public ::testing::Test {
protected:
    void TearDown() override {
        for (HANDLE process : started) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
            }
            CloseHandle(process);
        }
    }
    // Starts skarn.exe; its window, or none when it shows none.
    HWND Start(HANDLE* process) {
        *process = StartProgram(L"\"" + OwnFolder() + L"skarn.exe\"");
        if (*process == nullptr) {
            return nullptr;
        }
        started.push_back(*process);
        HWND window = nullptr;
        WaitUntil([&] { return (window = FindWindowW(L"SKARN", L"skarn")) != nullptr; }, 15000);
        return window;
    }
    static DWORD EndsWith(HANDLE process, DWORD ms) {
        if (WaitForSingleObject(process, ms * WaitScale()) != WAIT_OBJECT_0) {
            return 999;
        }
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        return code;
    }
    std::vector<HANDLE> started;
};

void TapCentre(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    Tap({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void Keys(std::initializer_list<BYTE> keys) {
    for (BYTE key : keys) {
        keybd_event(key, 0, 0, 0);
    }
    // Released in reverse order: Ctrl down, A down, A up, Ctrl up, so the letter falls while Ctrl
    // is held.
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        keybd_event(*it, 0, KEYEVENTF_KEYUP, 0);
    }
    Pump(100);
}

// The soft key after the first: right of the line that ends the first key.
POINT SecondKey(HWND bar) {
    RECT r;
    GetWindowRect(bar, &r);
    int y = r.top + 4;
    RECT row = {r.left, y, r.right, y + 1};
    std::vector<DWORD> pixels = CaptureScreen(row);
    // The second pixel gives the colour of the key's face; the first may belong to the edge. The
    // first pixel that differs is taken for the dividing line, so a line at 60 gives a tap 72 from
    // the bar's left.
    DWORD face = pixels.empty() ? 0 : pixels[1];
    for (size_t x = 2; x < pixels.size(); x++) {
        if (pixels[x] != face) {
            return {r.left + (LONG)x + 12, (r.top + r.bottom) / 2};
        }
    }
    return {r.right - 1, (r.top + r.bottom) / 2};
}

// This is the class of every standard dialog, message boxes too, so the caller has to tell About
// by its title.
HWND AboutOf(HWND window) {
    return WaitForOwnedWindow(window, L"#32770", 5000);
}

TEST_F(SkarnProcess, ASecondStartBringsTheFirstForwardAndEnds) {
    HANDLE first;
    HWND window = Start(&first);
    ASSERT_TRUE(window);
    // Something else in front first.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    WaitUntil([&] { return GetForegroundWindow() == other; }, 5000);
    ASSERT_NE(GetForegroundWindow(), window);
    HANDLE second = StartProgram(L"\"" + OwnFolder() + L"skarn.exe\"");
    ASSERT_TRUE(second);
    started.push_back(second);
    EXPECT_EQ(EndsWith(second, 15000), 0u);
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 3000))
        << "in front: " << Utf8(ClassOf(GetForegroundWindow())) << " "
        << Utf8(WindowText(GetForegroundWindow()));
    EXPECT_EQ(WaitForSingleObject(first, 0), (DWORD)WAIT_TIMEOUT) << "the first runs on";
    DestroyWindow(other);
}

int ExporterWindows() {
    int count = 0;
    EnumWindows(
        [](HWND hwnd, LPARAM counter) -> BOOL {
            if (ClassOf(hwnd) == L"SKARN" && WindowText(hwnd) == L"skarn") {
                ++*(int*)counter;
            }
            return TRUE;
        },
        (LPARAM)&count);
    return count;
}

// Started together, before any of them has a window: one stays, the others end.
TEST_F(SkarnProcess, ThreeStartsAtOnceLeaveOneWindow) {
    HANDLE starts[3];
    for (HANDLE& start : starts) {
        start = StartProgram(L"\"" + OwnFolder() + L"skarn.exe\"");
        ASSERT_TRUE(start);
        started.push_back(start);
    }
    int ended = 0;
    ASSERT_TRUE(AllButOneEndCleanly(starts, 3, 30000, &ended))
        << ended << " of the three ended: two end, with exit code 0";
    EXPECT_TRUE(WaitUntil([&] { return ExporterWindows() == 1; }, 10000));
    Pump(500);
    EXPECT_EQ(ExporterWindows(), 1);
}

// A start while the last skarn ends (its window gone, its process not yet): it comes up
// once the last one has gone, rather than waiting for a window that never comes.
TEST_F(SkarnProcess, AStartWhileTheLastOneEndsComesUpAfterIt) {
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE held = nullptr;
    bool made = false;
    std::thread ending([&] {
        // Held as the ending skarn's main thread holds it, and left as that thread ends.
        held = CeHoldInstance(L"SKARN", L"skarn", &made);
        SetEvent(holding);
        Sleep(1000);
    });
    WaitForSingleObject(holding, 5000);
    CloseHandle(holding);
    HANDLE process = nullptr;
    HWND window = made ? Start(&process) : nullptr;
    ending.join();
    CloseHandle(held);
    ASSERT_TRUE(made) << "a skarn ran before the test";
    EXPECT_TRUE(window) << "no window came after the last skarn had gone";
    EXPECT_EQ(WaitForSingleObject(process, 0), (DWORD)WAIT_TIMEOUT) << "the new skarn runs on";
}

TEST_F(SkarnProcess, SoftKeysAndAcceleratorsGiveTheirCommands) {
    HANDLE process;
    HWND window = Start(&process);
    ASSERT_TRUE(window);
    HWND bar = WaitForOwnedWindow(window, L"CeMenuBar", 5000);
    ASSERT_TRUE(bar);
    // A tap finds the bar on the screen, in front.
    WaitUntil([&] { return IsWindowVisible(bar) && GetForegroundWindow() == window; }, 5000);
    Pump(100);  // painted
    // HELP drops down the menu; its About opens the dialog; ok closes it.
    Tap(SecondKey(bar));
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu);
        },
        3000))
        << "HELP drops down its menu";
    RECT menuRect, barRect;
    GetWindowRect(menu, &menuRect);
    GetWindowRect(bar, &barRect);
    EXPECT_LE(menuRect.bottom, barRect.top + 1) << "above the bar";
    TapCentre(menu);
    HWND about = AboutOf(window);
    ASSERT_TRUE(about) << "About";
    EXPECT_EQ(WindowText(about), L"About skarn");
    // Its Done button is the navigation bar's ok, at the bar's right end.
    HWND navigation = FindWindowW(L"HHTaskBar", nullptr);
    EXPECT_TRUE(WaitUntil([&] { return WindowText(navigation) == L"About skarn"; }, 5000));
    WaitUntil([&] { return GetForegroundWindow() == about; }, 5000);
    Pump(100);  // painted
    int dpi = GetDeviceCaps(GetDC(nullptr), LOGPIXELSY);
    Tap({GetSystemMetrics(SM_CXSCREEN) - 15 * dpi / 96, 13 * dpi / 96});
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }, 3000)) << "Done";
    // Ctrl+A opens it too, also while a control has the focus; Ctrl+Q ends the program.
    SetForegroundWindow(window);
    WaitUntil([&] { return GetForegroundWindow() == window; }, 5000);
    RECT exportButton;
    GetWindowRect(FindWindowExW(window, nullptr, L"Button", L"Экспорт"), &exportButton);
    RECT edit;
    GetWindowRect(FindWindowExW(window, nullptr, L"Edit", nullptr), &edit);
    Tap({(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2});
    Keys({VK_CONTROL, 'A'});
    about = AboutOf(window);
    ASSERT_TRUE(about) << "Ctrl+A";
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }, 3000));
    // With no places.dat the export says so; its box closed, the button keeps the focus.
    ClearDataFolder();
    Tap({(exportButton.left + exportButton.right) / 2,
         (exportButton.top + exportButton.bottom) / 2});
    HWND box = WaitForOwnedWindow(window, L"#32770", 5000);
    ASSERT_TRUE(box) << "the places message";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 3000));
    WaitUntil([&] { return GetForegroundWindow() == window; }, 5000);
    Keys({VK_CONTROL, 'Q'});
    EXPECT_EQ(EndsWith(process, 10000), 0u) << "Ctrl+Q";

    // OK ends it as well.
    window = Start(&process);
    ASSERT_TRUE(window);
    bar = WaitForOwnedWindow(window, L"CeMenuBar", 5000);
    ASSERT_TRUE(bar);
    WaitUntil([&] { return IsWindowVisible(bar) && GetForegroundWindow() == window; }, 5000);
    Pump(100);  // painted
    RECT r;
    GetWindowRect(bar, &r);
    Tap({r.left + 8, (r.top + r.bottom) / 2});
    EXPECT_EQ(EndsWith(process, 10000), 0u) << "OK";
}

}  // namespace
