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

// The bar along the bottom of the shell's Today screen, where the notification
// icons are; empty when the shell is not up.
RECT TodayBar() {
    HWND today = FindWindowW(L"CeToday", nullptr);
    RECT area = {};
    if (today == nullptr || !IsWindowVisible(today) || !GetWindowRect(today, &area)) {
        return RECT{0, 0, 0, 0};
    }
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    area.top = area.bottom - 26 * dpi / 96;
    return area;
}

// Where icons are drawn in the bar: what is not the bar's own background, below its
// top edge; empty when nothing is.
RECT IconsIn(const RECT& area) {
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 1) {
        return RECT{0, 0, 0, 0};
    }
    std::vector<DWORD> pixels = CaptureScreen(area);
    DWORD background = pixels[(height / 2) * width + 1];
    RECT box = {width, height, -1, -1};
    for (int y = 1; y < height; y++) {
        for (int x = 0; x < width; x++) {
            if (pixels[y * width + x] != background) {
                box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                       std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
            }
        }
    }
    if (box.right < 0) {
        return RECT{0, 0, 0, 0};
    }
    return RECT{area.left + box.left, area.top + box.top, area.left + box.right,
                area.top + box.bottom};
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

    // Its icon shows at the right end of the Today screen's bar at the foot of the
    // screen, and a tap on it brings the window up.
    RECT icon = {};
    EXPECT_TRUE(WaitUntil(
        [&] {
            icon = IconsIn(TodayBar());
            return icon.right > icon.left;
        },
        10000))
        << "the icon is on the screen, under "
        << Utf8(ClassOf(GetAncestor(WindowFromPoint({228, 307}), GA_ROOT)));
    RECT bar = TodayBar();
    EXPECT_GT(icon.top, bar.top);
    EXPECT_LT(icon.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GE(icon.left, GetSystemMetrics(SM_CXSCREEN) - 24) << "at the bar's right end";
    EXPECT_FALSE(IsWindowVisible(harnel)) << "it starts hidden";
    Tap({(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(harnel) != FALSE; }, 10000));

    const std::wstring question = L"Tavrell|Exit program?\n\"Yes\" - Exit\n\"No\" - Hide.";
    EXPECT_EQ(AnswerClose(harnel, IDNO), question);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(harnel); }, 10000)) << "No hides";
    EXPECT_EQ(WaitForSingleObject(process, 1000), (DWORD)WAIT_TIMEOUT) << "and the monitor runs on";
    EXPECT_TRUE(IsWindow(harnel));

    EXPECT_EQ(AnswerClose(harnel, IDYES), question);
    ASSERT_EQ(WaitForSingleObject(process, 15000 * WaitScale()), (DWORD)WAIT_OBJECT_0)
        << "Yes ends";
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(HarnelPending()) << "no wake-up start after the end";
    EXPECT_EQ(FindHarnel(), nullptr);
}

}  // namespace
