// The shell calls: shortcuts the shell opens, the activation record, the input
// panel and SetForegroundWindow with the lowest bit of the handle set.
#include "ce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// What PATH holds once it holds WANTED, or when the time is up.
std::string AwaitFile(const std::wstring& path, const std::string& wanted, DWORD ms) {
    WaitUntil([&] { return ReadFileText(path) == wanted; }, ms);
    return ReadFileText(path);
}

// ---- SHCreateShortcut

struct ShortcutCase {
    const wchar_t* name;
    bool quoted;
    const wchar_t* args;
    const char* seenArgs;  // what the started program finds after its quoted path
};

TEST(Shortcut, ShellStartsItsTarget) {
    std::wstring folder = OwnFolder() + L"ce shell links\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring target = folder + L"probe copy.exe";
    std::wstring marker = target + L".marker";
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"ce_probe.exe").c_str(), target.c_str(), FALSE));
    const ShortcutCase cases[] = {
        {L"quoted.lnk", true, L"", ""},
        {L"quoted with args.lnk", true, L" one  two", " one  two"},
        {L"plain with args.lnk", false, L" three", " three"},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        DeleteFileW(marker.c_str());
        std::wstring link = folder + c.name;
        std::wstring text = (c.quoted ? L"\"" + target + L"\"" : target) + c.args;
        ASSERT_TRUE(SHCreateShortcut(&link[0], &text[0]));
        SHELLEXECUTEINFOW sei = {};
        sei.cbSize = sizeof sei;
        sei.lpVerb = L"Open";
        sei.lpFile = link.c_str();
        sei.nShow = SW_SHOW;
        ASSERT_TRUE(ShellExecuteExW(&sei));
        std::string wanted = "\"" + Utf8(target) + "\"" + c.seenArgs;
        EXPECT_EQ(AwaitFile(marker, wanted, 10000), wanted);
        DeleteFileW(link.c_str());
    }
    DeleteFileW(marker.c_str());
    DeleteFileW(target.c_str());
}

TEST(Shortcut, FalseWhenItCannotBeWritten) {
    std::wstring link = OwnFolder() + L"no such folder\\x.lnk";
    std::wstring target = L"\"C:\\windows\\notepad.exe\"";
    EXPECT_FALSE(SHCreateShortcut(&link[0], &target[0]));
    EXPECT_EQ(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES);
    std::wstring empty;
    std::wstring good = OwnFolder() + L"empty target.lnk";
    EXPECT_FALSE(SHCreateShortcut(&good[0], &empty[0]));
}

// ---- A window that keeps its activation record as the programs do

SHACTIVATEINFO Record;
HWND Tracked;  // the window that keeps Record
std::vector<UINT> SettingChanges;
std::vector<HWND> Made;

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd != Tracked) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_ACTIVATE:
            SHHandleWMActivate(hwnd, wParam, lParam, &Record, 0);
            return 0;
        case WM_SETTINGCHANGE:
            SettingChanges.push_back((UINT)wParam);
            SHHandleWMSettingChange(hwnd, wParam, lParam, &Record);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const wchar_t* title, HWND owner, int x, int y) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = L"CeShellTest";
        RegisterClassW(&wc);
        registered = true;
    }
    HWND hwnd = CreateWindowExW(0, L"CeShellTest", title, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x,
                                y, 150, 120, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    Made.push_back(hwnd);
    Pump(50);
    return hwnd;
}

// Windows made by a test go with it, also when it stops early.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        Record = {};
        Record.cbSize = sizeof Record;
        SettingChanges.clear();
    }
    void TearDown() override {
        SipShowIM(SIPF_OFF);
        for (HWND hwnd : Made) {
            DestroyWindow(hwnd);
        }
        Made.clear();
        Tracked = nullptr;
        Pump(50);
    }
};

HWND MakeEdit(HWND parent, int y) {
    return CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, y, 100, 20,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST_F(Windows, ActivationRecordKeepsFocusAndState) {
    HWND main = Tracked = MakeWindow(L"main", nullptr, 0, 0);
    HWND first = MakeEdit(main, 5);
    HWND second = MakeEdit(main, 30);
    HWND other = MakeWindow(L"other", nullptr, 40, 40);
    SetForegroundWindow(main);
    WaitUntil([] { return Record.fActive == 1u; }, 5000);
    EXPECT_EQ(Record.fActive, 1u);
    SetFocus(second);

    SetForegroundWindow(other);
    WaitUntil([] { return Record.fActive == 0u; }, 5000);
    EXPECT_EQ(Record.fActive, 0u);
    EXPECT_EQ(Record.hwndLastFocus, second);
    EXPECT_EQ(Record.fSipOnDeactivation, 0u);

    SetForegroundWindow(main);
    WaitUntil([&] { return Record.fActive == 1u && GetFocus() == second; }, 5000);
    EXPECT_EQ(Record.fActive, 1u);
    EXPECT_EQ(GetFocus(), second) << "focus given back to the child that had it";
    (void)first;

    // A record of another size is not touched.
    SHACTIVATEINFO wrong = {};
    wrong.cbSize = 12;
    wrong.hwndLastFocus = first;
    EXPECT_FALSE(SHHandleWMActivate(main, WA_INACTIVE, 0, &wrong, 0));
    EXPECT_FALSE(SHHandleWMSettingChange(main, SPI_SETSIPINFO, 0, &wrong));
    EXPECT_EQ(wrong.hwndLastFocus, first);
    EXPECT_EQ(wrong.fActive, 0u);
}

// ---- SipShowIM

HWND Panel() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            DWORD ex = (DWORD)GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
            if (IsWindowVisible(hwnd) && (ex & WS_EX_TOPMOST) && (ex & WS_EX_NOACTIVATE) &&
                ClassOf(hwnd) == L"CeInputPanel") {
                *(HWND*)lParam = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&found);
    return found;
}

TEST_F(Windows, InputPanelTypesWithoutTakingTheActivation) {
    HWND main = Tracked = MakeWindow(L"typing", nullptr, 0, 0);
    HWND edit = MakeEdit(main, 5);
    SetForegroundWindow(main);
    SetFocus(edit);
    WaitUntil([&] { return GetForegroundWindow() == main && Record.fActive == 1u; }, 5000);
    Pump(100);  // what the activation posted
    SettingChanges.clear();

    ASSERT_TRUE(SipShowIM(SIPF_ON));
    WaitUntil([] { return Panel() != nullptr && Record.fSipUp == 1u; }, 5000);
    HWND panel = Panel();
    ASSERT_NE(panel, nullptr);
    RECT r;
    GetWindowRect(panel, &r);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // Above the bar along the bottom of the screen, as on the device.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, cx);
    EXPECT_EQ(r.bottom, cy - 26);
    EXPECT_EQ(r.bottom - r.top, 80);
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(GetFocus(), edit);
    ASSERT_FALSE(SettingChanges.empty());
    EXPECT_EQ(SettingChanges.back(), (UINT)SPI_SETSIPINFO);
    EXPECT_EQ(Record.fSipUp, 1u);

    // Its keys type into the window being typed into, which keeps the input: the
    // middle of the qvga panel is "h", its bottom left corner Shift.
    POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    POINT shift = {r.left + 10, r.bottom - 6};
    for (POINT at : {middle, shift, middle}) {
        Tap(at);
    }
    WaitUntil([&] { return WindowText(edit) == L"hH"; }, 5000);
    EXPECT_EQ(WindowText(edit), L"hH");
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(GetFocus(), edit);

    // Deactivated with the panel up, the window has it back on its return.
    HWND other = MakeWindow(L"other", nullptr, 40, 40);
    SetForegroundWindow(other);
    WaitUntil([] { return Record.fSipOnDeactivation == 1u; }, 5000);
    EXPECT_EQ(Record.fSipOnDeactivation, 1u);
    SipShowIM(SIPF_OFF);
    WaitUntil([] { return Panel() == nullptr; }, 5000);
    SetForegroundWindow(main);
    WaitUntil([] { return Panel() != nullptr && Record.fSipUp == 1u; }, 5000);
    EXPECT_NE(Panel(), nullptr);
    EXPECT_EQ(Record.fSipUp, 1u);

    SettingChanges.clear();
    ASSERT_TRUE(SipShowIM(SIPF_OFF));
    WaitUntil([] { return Panel() == nullptr && Record.fSipUp == 0u; }, 5000);
    EXPECT_EQ(Panel(), nullptr);
    EXPECT_FALSE(IsWindowVisible(panel));
    ASSERT_FALSE(SettingChanges.empty());
    EXPECT_EQ(Record.fSipUp, 0u);
    EXPECT_TRUE(SipShowIM(SIPF_OFF)) << "hiding a hidden panel";
}

// Key centres on the qvga panel (214-294), by the keyboard's rows from the top.
const POINT LayoutKey = {63, 285}, ShiftKey = {25, 285};
const POINT Ru_De = {176, 253}, Ru_O = {138, 253}, Ru_Em = {81, 269}, Ru_Yo = {15, 222},
            Ru_Hard = {224, 238}, Ru_E = {214, 253}, Latin_Q = {34, 238}, Latin_K = {176, 253};

// Taps KEYS on the panel into a fresh edit box; what the box then holds, once it
// holds WANTED or the time is up.
std::wstring TypeOnPanel(const std::vector<POINT>& keys, const std::wstring& wanted) {
    HWND main = Tracked = MakeWindow(L"typing", nullptr, 0, 0);
    HWND edit = MakeEdit(main, 5);
    SetForegroundWindow(main);
    SetFocus(edit);
    SipShowIM(SIPF_ON);
    WaitUntil([] { return Panel() != nullptr; }, 5000);
    for (POINT at : keys) {
        Tap(at);
    }
    WaitUntil([&] { return WindowText(edit) == wanted; }, 5000);
    return WindowText(edit);
}

// Run first in its process: the panel keeps the keyboard last chosen.
TEST_F(Windows, InputPanelShowsTheKeyboardOfTheUsersLanguageFirst) {
    std::wstring wanted = GetUserDefaultLangID() == 1049 ? L"д" : L"k";
    EXPECT_EQ(TypeOnPanel({Latin_K}, wanted), wanted);
}

// From the Latin keyboard to the Russian one and back, with capitals.
TEST_F(Windows, InputPanelSwitchesToTheRussianKeyboardAndBack) {
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 240) << "key positions are the qvga panel's";
    bool russianFirst = GetUserDefaultLangID() == 1049;
    std::vector<POINT> keys = {Latin_K,  LayoutKey, ShiftKey, Ru_De, Ru_O,      Ru_Em,
                               ShiftKey, Ru_Yo,     Ru_Hard,  Ru_E,  LayoutKey, Latin_Q};
    if (russianFirst) {
        keys.insert(keys.begin(), LayoutKey);
    }
    EXPECT_EQ(TypeOnPanel(keys, L"kДомЁъэq"), L"kДомЁъэq");
}

// ---- SetForegroundWindow with the lowest bit

TEST_F(Windows, ForegroundLowBitBringsTheOwnedWindowsAlong) {
    HWND owner = MakeWindow(L"owner", nullptr, 0, 0);
    HWND owned = MakeWindow(L"owned", owner, 20, 20);
    HWND other = MakeWindow(L"other", nullptr, 10, 10);
    SetForegroundWindow(other);
    WaitUntil([&] { return GetForegroundWindow() == other; }, 5000);
    ASSERT_EQ(GetForegroundWindow(), other);
    // Both windows cover the middle of "other" once they are forward again.
    POINT inOwner = {12, 40};
    POINT inOwned = {60, 60};

    EXPECT_TRUE(SetForegroundWindow((HWND)((UINT_PTR)owner | 1)));
    WaitUntil([&] { return GetForegroundWindow() == owned; }, 5000);
    EXPECT_EQ(GetForegroundWindow(), owned) << "the owned window on top takes the input";
    EXPECT_EQ(GetAncestor(WindowFromPoint(inOwned), GA_ROOT), owned);
    HWND at = GetAncestor(WindowFromPoint(inOwner), GA_ROOT);
    EXPECT_EQ(at, owner) << Utf8(ClassOf(at)) << " " << Utf8(WindowText(at));

    SetForegroundWindow(other);
    WaitUntil([&] { return GetForegroundWindow() == other; }, 5000);
    EXPECT_TRUE(SetForegroundWindow(owner));
    WaitUntil([&] { return GetForegroundWindow() == owner; }, 5000);
    EXPECT_EQ(GetForegroundWindow(), owner) << "a plain handle is the window alone";

    HWND gone = MakeWindow(L"gone", nullptr, 0, 0);
    DestroyWindow(gone);
    EXPECT_FALSE(SetForegroundWindow((HWND)((UINT_PTR)gone | 1)));
}

}  // namespace
