// The close question of a real Harnel.exe: No hides it and it runs on; Yes ends it,
// and it leaves no wake-up start behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window_bed.h"

namespace {

std::wstring HarnelPath() {
    return OwnFolder() + L"Harnel.exe";
}

bool HarnelPending() {
    return !PendingStartsOf(HarnelPath()).empty();
}

// Where icons are drawn in the notification area: the columns right of its Start
// button that hold anything but the area's own background; empty when none do.
RECT IconsIn(HWND tray) {
    RECT area, start = {};
    GetWindowRect(tray, &area);
    for (HWND child = GetWindow(tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child)) {
            GetWindowRect(child, &start);
        }
    }
    std::vector<DWORD> pixels = CaptureScreen(area);
    int width = area.right - area.left, height = area.bottom - area.top;
    int from = std::max(start.right, area.left) - area.left + 4;
    if (from >= width) {
        return RECT{0, 0, 0, 0};
    }
    DWORD background = pixels[(height / 2) * width + from];
    int left = width, right = -1;
    for (int y = 0; y < height; y++) {
        for (int x = from; x < width; x++) {
            if (pixels[y * width + x] != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (right < 0) {
        return RECT{0, 0, 0, 0};
    }
    return RECT{area.left + left, area.top, area.left + right + 1, area.bottom};
}

HWND FindHarnel() {
    return FindWindowW(L"HARNEL", L" Tavrell v1.5");
}

// Asks the running Harnel to close, answers ANSWER and gives the question's text.
std::wstring AnswerClose(HWND harnel, int answer) {
    PostMessageW(harnel, WM_CLOSE, 0, 0);
    HWND box = WaitForOwnedWindow(harnel, L"#32770", 10000);
    if (!box) {
        return L"(no message box)";
    }
    Sleep(100);
    wchar_t text[512] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    std::wstring shown = WindowText(box) + L"|" + text;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), (LPARAM)GetDlgItem(box, answer));
    return shown;
}

class HarnelProcess : public testing::Test {
protected:
    void TearDown() override {
        if (process) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
            }
            CloseHandle(process);
        }
    }
    HANDLE process = nullptr;
};

TEST_F(HarnelProcess, NoHidesItAndYesEndsItWithoutAWakeUpLeft) {
    ASSERT_EQ(FindHarnel(), nullptr) << "another monitor runs on the handheld";
    process = StartProgram(L"\"" + HarnelPath() + L"\"");
    ASSERT_NE(process, nullptr);
    HWND harnel = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (harnel = FindHarnel()) != nullptr; }, 20000));
    EXPECT_TRUE(WaitUntil(HarnelPending, 10000)) << "a running monitor has a wake-up pending";

    // Its icon shows in the notification area at the foot of the screen (the
    // taskbar of Wine's desktop, there while any icon is), and a tap on it brings
    // the window up.
    HWND tray = nullptr;
    RECT icon = {};
    EXPECT_TRUE(WaitUntil(
        [&] {
            tray = FindWindowW(L"Shell_TrayWnd", nullptr);
            icon = tray && IsWindowVisible(tray) ? IconsIn(tray) : RECT{0, 0, 0, 0};
            return icon.right > icon.left;
        },
        10000))
        << "the icon is on the screen";
    EXPECT_EQ(icon.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(IsWindowVisible(harnel)) << "it starts hidden";
    Tap({(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(harnel) != FALSE; }, 10000));

    const std::wstring question = L"Tavrell|Exit program?\n\"Yes\" - Exit\n\"No\" - Hide.";
    EXPECT_EQ(AnswerClose(harnel, IDNO), question);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(harnel); }, 10000)) << "No hides";
    EXPECT_EQ(WaitForSingleObject(process, 1000), (DWORD)WAIT_TIMEOUT) << "and the monitor runs on";
    EXPECT_TRUE(IsWindow(harnel));

    EXPECT_EQ(AnswerClose(harnel, IDYES), question);
    ASSERT_EQ(WaitForSingleObject(process, 15000), (DWORD)WAIT_OBJECT_0) << "Yes ends";
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(HarnelPending()) << "no wake-up start after the end";
    EXPECT_EQ(FindHarnel(), nullptr);
}

}  // namespace
