// The real Harnel.exe as separate processes: the single monitor, the hand-over
// of a wake-up start, the wake-up schedule and the road of a cell change.
#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Harnel.h"
#include "device.h"

namespace {

const WCHAR MonitorClass[] = L"HARNEL";
const WCHAR Title[] = L" Tavrell v1.5";

std::wstring HarnelPath() {
    return OwnFolder() + L"Harnel.exe";
}

HANDLE Start(const std::wstring& arguments) {
    std::wstring line = L"\"" + HarnelPath() + L"\"";
    if (!arguments.empty()) {
        line += L" " + arguments;
    }
    return StartProgram(line);
}

bool Ended(HANDLE process, DWORD timeoutMs) {
    return WaitUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs);
}

DWORD ExitCode(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

int MonitorWindows() {
    int count = 0;
    EnumWindows(
        [](HWND hwnd, LPARAM counter) -> BOOL {
            if (ClassOf(hwnd) == MonitorClass) {
                ++*(int*)counter;
            }
            return TRUE;
        },
        (LPARAM)&count);
    return count;
}

HWND WaitForMonitor() {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWindowW(MonitorClass, Title)) != nullptr; }, 20000);
    return found;
}

// Asks the monitor to close and answers Yes when the close question comes.
void Quit(HWND monitor) {
    DWORD thread = GetWindowThreadProcessId(monitor, nullptr);
    PostMessageW(monitor, WM_CLOSE, 0, 0);
    WaitUntil(
        [&] {
            HWND question = nullptr;
            EnumThreadWindows(
                thread,
                [](HWND hwnd, LPARAM out) -> BOOL {
                    if (ClassOf(hwnd) == L"#32770") {
                        *(HWND*)out = hwnd;
                        return FALSE;
                    }
                    return TRUE;
                },
                (LPARAM)&question);
            if (question != nullptr) {
                PostMessageW(question, WM_COMMAND, IDYES, 0);
            }
            return question != nullptr || !IsWindow(monitor);
        },
        5000);
}

class Process : public testing::Test {
protected:
    void SetUp() override {
        SetRadio("none");
        RemovePendingStartsOf(HarnelPath());
        ASSERT_EQ(FindWindowW(MonitorClass, Title), nullptr) << "a monitor is already running";
    }
    void TearDown() override {
        for (HANDLE process : started) {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
            }
            CloseHandle(process);
        }
        RemovePendingStartsOf(HarnelPath());
        DeleteFileW(L"C:\\windows\\ce\\radio.txt");
    }
    HANDLE Run(const std::wstring& arguments) {
        HANDLE process = Start(arguments);
        if (process != nullptr) {
            started.push_back(process);
        }
        return process;
    }
    std::vector<HANDLE> started;
};

void ExpectOneWakeUpAhead(double seconds) {
    // The monitor asks for it right after making its window.
    std::vector<PendingStart> pending;
    WaitUntil([&] { return (pending = PendingStartsOf(HarnelPath())).size() == 1; }, 5000);
    ASSERT_EQ(pending.size(), 1u);
    double ahead = SecondsUntil(pending[0].due);
    EXPECT_GT(ahead, seconds - 30);
    EXPECT_LE(ahead, seconds + 1);
}

TEST_F(Process, FirstStartBecomesTheHiddenMonitorUntilItQuits) {
    {
        HANDLE monitor = Run(L"");
        ASSERT_NE(monitor, nullptr);
        HWND window = WaitForMonitor();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_EQ(MonitorWindows(), 1);
        RECT rect;
        GetWindowRect(window, &rect);
        // The test bed is the 240 x 320 handheld.
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 37);
        EXPECT_EQ(rect.right - rect.left, 220);
        EXPECT_EQ(rect.bottom - rect.top, 245);
        ExpectOneWakeUpAhead(WAKE_INTERVAL_S);
        EXPECT_EQ(WaitForSingleObject(monitor, 0), (DWORD)WAIT_TIMEOUT);

        Quit(window);
        ASSERT_TRUE(Ended(monitor, 10000));
        EXPECT_EQ(ExitCode(monitor), 0u);
        EXPECT_TRUE(PendingStartsOf(HarnelPath()).empty()) << "the wake-up outlived the monitor";
    }
}

// A monitor ended by a kill leaves its wake-up pending: that start brings up a new
// monitor and still ends within its 5 seconds.
TEST_F(Process, WakeUpStartWithNoMonitorStartsOneAndEnds) {
    DWORD begun = GetTickCount();
    HANDLE wakeUp = Run(L"AppRunAtTime");
    ASSERT_NE(wakeUp, nullptr);
    ASSERT_TRUE(Ended(wakeUp, 10000));
    DWORD took = GetTickCount() - begun;
    EXPECT_EQ(ExitCode(wakeUp), 0u);
    EXPECT_LE(took, 6500u);
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(MonitorWindows(), 1);
    ExpectOneWakeUpAhead(WAKE_INTERVAL_S);
    Quit(window);
    EXPECT_TRUE(WaitUntil([&] { return FindWindowW(MonitorClass, Title) == nullptr; }, 10000));
}

TEST_F(Process, PlainSecondStartShowsTheRunningMonitor) {
    HANDLE monitor = Run(L"");
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(IsWindowVisible(window));

    HANDLE second = Run(L"");
    ASSERT_TRUE(Ended(second, 15000));
    EXPECT_EQ(ExitCode(second), 0u);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(MonitorWindows(), 1);
    EXPECT_EQ(WaitForSingleObject(monitor, 0), (DWORD)WAIT_TIMEOUT);
    Quit(window);
    EXPECT_TRUE(Ended(monitor, 10000));
}

// Started together, before any of them has a window: one monitor stays, the others
// bring it forward and end.
TEST_F(Process, ThreeStartsAtOnceLeaveOneMonitor) {
    HANDLE starts[3];
    for (HANDLE& start : starts) {
        start = Run(L"");
        ASSERT_NE(start, nullptr);
    }
    int ended = 0;
    ASSERT_TRUE(AllButOneEndCleanly(starts, 3, 30000, &ended))
        << ended << " of the three ended: two end, with exit code 0";
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window); }, 5000)) << "brought forward";
    EXPECT_EQ(MonitorWindows(), 1);
    Quit(window);
    EXPECT_TRUE(WaitUntil([&] { return FindWindowW(MonitorClass, Title) == nullptr; }, 10000));
}

// The bar along the bottom of the shell's Today screen, where the notification
// icons are, as it is on the screen.
struct Strip {
    RECT rect = {};
    std::vector<DWORD> pixels;  // 0x00RRGGBB, top row first
};

Strip CaptureTodayBar() {
    Strip strip;
    HWND today = FindWindowW(L"CeToday", nullptr);
    if (today == nullptr || !GetWindowRect(today, &strip.rect)) {
        return strip;
    }
    strip.rect.top = strip.rect.bottom - 26;  // the qvga bar
    strip.pixels = CaptureScreen(strip.rect);
    return strip;
}

// Where the icon's own tile and edge colours are in the strip, in screen
// coordinates; empty when nowhere.
RECT IconIn(const Strip& strip) {
    RECT box = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    int width = strip.rect.right - strip.rect.left;
    for (size_t i = 0; i < strip.pixels.size(); i++) {
        if (strip.pixels[i] == 0x1F5F7A || strip.pixels[i] == 0x103040) {
            LONG x = strip.rect.left + (LONG)(i % width), y = strip.rect.top + (LONG)(i / width);
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
        }
    }
    return box.left == LONG_MAX ? RECT{} : box;
}

TEST_F(Process, NotificationIconBringsUpTheWindow) {
    RECT icon = IconIn(CaptureTodayBar());
    ASSERT_TRUE(IsRectEmpty(&icon)) << "an icon is up before the monitor";
    HANDLE monitor = Run(L"");
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);

    WaitUntil([&] { return !IsRectEmpty(&(icon = IconIn(CaptureTodayBar()))); }, 5000);
    ASSERT_FALSE(IsRectEmpty(&icon)) << "no icon came up";
    EXPECT_GE(icon.right - icon.left, 12);
    EXPECT_LE(icon.right - icon.left, 16);
    EXPECT_GE(icon.bottom - icon.top, 12);
    EXPECT_LE(icon.bottom - icon.top, 16);
    EXPECT_FALSE(IsWindowVisible(window));

    Tap({(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 5000));
    EXPECT_EQ(GetForegroundWindow(), window);

    Quit(window);
    ASSERT_TRUE(Ended(monitor, 10000));
    EXPECT_TRUE(WaitUntil([&] { return IsRectEmpty(&(icon = IconIn(CaptureTodayBar()))); }, 5000))
        << "the icon outlived the monitor";
}

// A window that looks like the running monitor and counts what reaches it.
struct StandIn {
    int polls = 0, shows = 0, others = 0;
    DWORD pollTicks[4] = {};
};
StandIn Seen;

LRESULT CALLBACK StandInProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_POLL_NOW) {
        if (Seen.polls < 4) {
            Seen.pollTicks[Seen.polls] = GetTickCount();
        }
        Seen.polls++;
        return 0;
    }
    if (msg == WM_SHOWWINDOW) {
        Seen.shows++;
    }
    if (msg == WM_TRAY_NOTIFY || msg == WM_TIMER || msg == WM_COMMAND) {
        Seen.others++;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A hidden stand-in titled TITLE where the monitor's window would be, with the
// count of what reached it cleared.
HWND MakeStandIn(const WCHAR* title) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = StandInProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = MonitorClass;
    if (RegisterClassW(&wc) == 0) {
        return nullptr;
    }
    HWND window = CreateWindowExW(0, MonitorClass, title, WS_CAPTION | WS_SYSMENU, 10, 37, 220, 245,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    Seen = StandIn();
    return window;
}

void RemoveStandIn(HWND window) {
    DestroyWindow(window);
    UnregisterClassW(MonitorClass, GetModuleHandleW(nullptr));
}

TEST_F(Process, WakeUpStartHandsTwoPollsToTheMonitor) {
    HWND window = MakeStandIn(Title);
    ASSERT_NE(window, nullptr);

    DWORD begun = GetTickCount();
    HANDLE wakeUp = Run(L"AppRunAtTime");
    ASSERT_NE(wakeUp, nullptr);
    ASSERT_TRUE(Ended(wakeUp, 30000));
    DWORD took = GetTickCount() - begun;
    WaitUntil([] { return Seen.polls >= 2; }, 2000);
    Pump(100);  // whatever else was posted before the end

    EXPECT_EQ(ExitCode(wakeUp), 0u);
    EXPECT_GE(took, 4900u) << "the starter waits 5 seconds";
    // One to ask the radio, one to log its answer while the wake-up lasts.
    ASSERT_EQ(Seen.polls, 2);
    EXPECT_GE(Seen.pollTicks[1] - Seen.pollTicks[0], 2000u) << "room for the answer";
    EXPECT_LE(Seen.pollTicks[1] - begun, took) << "before the starter ends";
    EXPECT_EQ(Seen.shows, 0);
    EXPECT_EQ(Seen.others, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(MonitorWindows(), 1);
    ExpectOneWakeUpAhead(WAKE_INTERVAL_S);
    RecordProperty("handover_ms", (int)took);

    RemoveStandIn(window);
}

TEST_F(Process, MonitorOfAnotherVersionIsNotTheMonitor) {
    HWND older = MakeStandIn(L" Tavrell v1.4");
    ASSERT_NE(older, nullptr);

    HANDLE monitor = Run(L"");
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WaitForSingleObject(monitor, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(MonitorWindows(), 2);
    Pump(100);
    EXPECT_EQ(Seen.polls, 0);
    Quit(window);
    EXPECT_TRUE(Ended(monitor, 10000));

    RemoveStandIn(older);
}

TEST_F(Process, LogsEachCellTheRadioReports) {
    std::wstring cells = DataFolderPath() + L"cells.dat";
    ClearDataFolder();
    SetRadio("1234 5678");
    HANDLE monitor = Run(L"");
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);

    // A pass for each message, handled before this returns, then room for the
    // radio's answer (it takes 20 ms). Passes come from the poll message and from
    // timer messages of any identifier.
    int polls = 0;
    auto poll = [&] {
        UINT msg = polls % 2 ? WM_TIMER : WM_POLL_NOW;
        WPARAM id = polls % 2 ? 7 : 0;
        polls++;
        SendMessageTimeoutW(window, msg, id, 0, SMTO_NORMAL, 5000, nullptr);
        Sleep(200);
    };
    auto pollTimes = [&](int times) {
        for (int i = 0; i < times; i++) {
            poll();
        }
    };
    auto keyAt = [&](size_t at) {
        Bytes bytes = ReadFileBytes(cells);
        return Bytes(bytes.begin() + at, bytes.begin() + at + 4);
    };

    pollTimes(2);  // the first opens the session and asks nothing; the second asks
    EXPECT_EQ(GetFileAttributesW(cells.c_str()), INVALID_FILE_ATTRIBUTES);
    SYSTEMTIME now;
    GetLocalTime(&now);
    TimeCode before = EncodeTimeCode(now);
    poll();  // the answer is in: the third logs it
    GetLocalTime(&now);
    TimeCode after = EncodeTimeCode(now);
    Bytes bytes = ReadFileBytes(cells);
    ASSERT_EQ(bytes.size(), 8u);
    TimeCode stamp = WordAt(bytes, 0);
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
    // Cell 5678 (0x162E) in the low half, area 1234 (0x04D2) in the high half.
    EXPECT_EQ(keyAt(4), (Bytes{0x2E, 0x16, 0xD2, 0x04}));

    pollTimes(5);
    EXPECT_EQ(ReadFileBytes(cells).size(), 8u) << "the same cell is logged once";

    SetRadio("1234 5679");
    pollTimes(2);  // one to ask, one to log
    ASSERT_EQ(ReadFileBytes(cells).size(), 16u);
    EXPECT_EQ(keyAt(12), (Bytes{0x2F, 0x16, 0xD2, 0x04}));

    SetRadio("none");
    pollTimes(5);
    EXPECT_EQ(ReadFileBytes(cells).size(), 16u) << "a reply without a cell logs nothing";

    // A wake-up start logs its own answer, at the time of that wake-up.
    SetRadio("1234 5680");
    GetLocalTime(&now);
    before = EncodeTimeCode(now);
    HANDLE wakeUp = Run(L"AppRunAtTime");
    ASSERT_TRUE(Ended(wakeUp, 30000));
    GetLocalTime(&now);
    after = EncodeTimeCode(now);
    bytes = ReadFileBytes(cells);
    ASSERT_EQ(bytes.size(), 24u);
    stamp = WordAt(bytes, 16);
    EXPECT_TRUE(stamp >= before && stamp <= after) << stamp;
    EXPECT_EQ(keyAt(20), (Bytes{0x30, 0x16, 0xD2, 0x04}));

    Quit(window);
    EXPECT_TRUE(Ended(monitor, 10000));
    ClearDataFolder();
}

TEST_F(Process, OpensNoShortcutOfThePlaceItIsInWhenItEnds) {
    ClearDataFolder();
    ClearMarks();
    WritePlaces({{L"Home", {MakeCellKey(5678, 1234)}}});
    ASSERT_TRUE(MakeMarkShortcut(L"in_Home"));
    ASSERT_TRUE(MakeMarkShortcut(L"out_Home"));
    SetRadio("1234 5678");
    HANDLE monitor = Run(L"");
    HWND window = WaitForMonitor();
    ASSERT_NE(window, nullptr);
    // One pass opens the session, one asks, one finds the change.
    for (int i = 0; i < 3; i++) {
        SendMessageTimeoutW(window, WM_POLL_NOW, 0, 0, SMTO_NORMAL, 5000, nullptr);
        Sleep(200);
    }
    WaitUntil([] { return !Marks().empty(); }, 15000);
    EXPECT_EQ(Marks(), std::vector<std::string>{"in_Home"});

    Quit(window);
    EXPECT_TRUE(Ended(monitor, 10000));
    ASSERT_TRUE(WaitForStartedPrograms(15000));
    EXPECT_EQ(Marks(), std::vector<std::string>{"in_Home"}) << "no out_ at the end";
    ClearDataFolder();
    ClearMarks();
}

}  // namespace
