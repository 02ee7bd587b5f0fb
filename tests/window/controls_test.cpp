// The monitor window's controls and commands: the layout and labels, the close
// question, the autostart shortcut, the web page, the hide keys and activation.
#include <gtest/gtest.h>

#include <process.h>

#include <algorithm>
#include <vector>

#include "window_bed.h"

namespace {

// Drives a monitor window that lives in the test's own process, mostly by sent messages, and
// checks what follows: visibility, focus, place, files and the browser's address. MonitorControls
// makes a new window for each test and clears the autostart shortcut before and after it; HelpPage
// also swaps the command for https addresses and puts the machine's own back. A message box holds
// up the thread that caused it, so the tests that may meet one start a helper thread first, which
// finds the box and answers or closes it. Results of a helper are read after the wait for its
// thread.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

struct Texts {
    const wchar_t* autostart;
    const wchar_t* hide;
    const wchar_t* question;
};

// Compared exactly, line breaks included, so a new wording in the program has to be made here as
// well.
const Texts English = {L"Autostart", L"Hide", L"Exit program?\n\"Yes\" - Exit\n\"No\" - Hide."};
const Texts Russian = {L"Автостарт", L"Спрятать",
                       L"Закрыть программу?\n\"Да\" - закрыть,\n\"Нет\" - спрятать."};

// Every language but 1049 expects the English texts.
const Texts& ExpectedTexts() {
    return ExpectedLanguage == 1049 ? Russian : English;
}

class MonitorControls : public testing::Test {
protected:
    void SetUp() override {
        // The window reads the shortcut when it is created, so one left by an earlier run would
        // start the test with the box checked.
        DeleteFileW(AutostartShortcut().c_str());
        window = CreateMonitor();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyMonitor(window);
        DeleteFileW(AutostartShortcut().c_str());
    }
    void Show() {
        // UpdateWindow paints at once, without a message loop, which a test that only sends
        // messages does not run.
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    // Asks the control and not the file, so that a test can hold one against the other.
    bool Checked() { return SendMessageW(AutostartCheck, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    HWND window = nullptr;
};

TEST(ListHeight, IsTheWholeRowsAboveTheButtons) {
    // 171 is nine rows of 19 pixels and 304 is eight rows of 38, so a screen twice as large does
    // not give a list twice as high.
    struct {
        int cx, cy, vscroll, caption, listHeight;
    } screens[] = {
        {240, 320, 13, 26, 171},
        {480, 640, 26, 52, 304},
        {320, 240, 13, 26, 100},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(testing::Message() << s.cx << "x" << s.cy);
        EXPECT_EQ(ScreenGeometry(s.cx, s.cy, s.vscroll, s.caption).listHeight, s.listHeight);
    }
}

TEST_F(MonitorControls, LaysOutTheFourControlsOfTheQvgaExample) {
    // The texts below depend on the language, so a run under another one stops here instead of
    // failing on each label.
    ASSERT_EQ(GetUserDefaultLangID(), ExpectedLanguage) << "the language this run is for";
    const Texts& texts = ExpectedTexts();
    EXPECT_EQ(MonitorGeometry.listHeight, 171);
    // The places hang together: the buttons' top is 10 + 171 + 4 = 185, below the list, and the
    // Hide button ends at 135 + 75 = 210, flush with the scroll bar at 197 + 13.
    struct {
        HWND control;
        const wchar_t* className;
        const wchar_t* text;
        LONG style;
        RECT rect;  // left, top, width, height in the window's client area
    } controls[] = {
        {ScrollBar, L"SCROLLBAR", L"SCROLLBAR", 0x50000001, {197, 10, 13, 171}},
        {AutostartCheck, L"BUTTON", texts.autostart, 0x50010002, {10, 185, 85, 24}},
        {HelpButton, L"BUTTON", L"?", 0x50010000, {105, 185, 24, 24}},
        {HideButton, L"BUTTON", texts.hide, 0x50010000, {135, 185, 75, 24}},
    };
    int children = 0;
    // Walks all direct children, so a control that the table does not list fails the test too.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children++;
    }
    EXPECT_EQ(children, 4);
    for (const auto& c : controls) {
        SCOPED_TRACE(testing::Message() << "control " << c.text);
        ASSERT_TRUE(IsWindow(c.control));
        EXPECT_EQ(GetParent(c.control), window);
        // Window class names do not depend on letter case, and the system may report "Button" for
        // BUTTON.
        EXPECT_TRUE(SameText(ClassOf(c.control), c.className)) << ClassOf(c.control);
        EXPECT_EQ(WindowText(c.control), c.text);
        EXPECT_EQ(GetWindowLongW(c.control, GWL_STYLE), c.style);
        // This one bit may be set or not; any other extended style is a failure.
        EXPECT_EQ(GetWindowLongW(c.control, GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, 0);
        // With every ID 0, a command can be told by its control's handle only.
        EXPECT_EQ(GetDlgCtrlID(c.control), 0);
        RECT r;
        GetWindowRect(c.control, &r);
        // A RECT is two points, hence the count of 2; the null source window stands for the
        // screen.
        MapWindowPoints(nullptr, window, (POINT*)&r, 2);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right - r.left, c.rect.right);
        EXPECT_EQ(r.bottom - r.top, c.rect.bottom);
    }
    EXPECT_STREQ(CloseQuestion, texts.question);
    EXPECT_EQ(ActivationInfo.cbSize, sizeof(SHACTIVATEINFO));
    // KillTimer succeeds only for a timer that exists. It also stops the polling, so nothing after
    // it in this test may count on polls.
    EXPECT_TRUE(KillTimer(window, POLL_TIMER_ID)) << "the poll timer runs";
}

// What the close question showed, read from another thread, and the answer given.
struct CloseBox {
    // The test sets owner and answer before the thread starts; the thread fills in the rest. The
    // defaults make the checks fail if no box was found.
    HWND owner = nullptr;
    WPARAM answer = 0;
    std::wstring caption, text;
    bool yes = false, no = false, ok = false, cancel = false, questionIcon = false;
    int boxes = 0;
};

// A button that exists but is hidden counts as absent, like one that was never made.
bool Shown(HWND box, int id) {
    HWND item = GetDlgItem(box, id);
    return item && IsWindowVisible(item);
}

// Runs beside the test thread, which sits inside WM_CLOSE until the box is answered. Without a box
// in time it returns and leaves the results at their defaults.
unsigned __stdcall AnswerCloseBox(void* param) {
    CloseBox* box = (CloseBox*)param;
    HWND found = WaitForOwnedWindow(box->owner, L"#32770", 10000);
    if (!found) {
        return 1;
    }
    // A second close request while the question is up asks nothing more.
    PostMessageW(box->owner, WM_CLOSE, 0, 0);
    // Time for the box's message loop to deliver the posted close request, so that a second box
    // would be there to be counted.
    Sleep(200);
    box->boxes = OwnedWindows(box->owner, L"#32770");
    box->caption = WindowText(found);
    wchar_t text[512] = L"";
    GetDlgItemTextW(found, 0xFFFF, text, 512);
    box->text = text;
    box->yes = Shown(found, IDYES);
    box->no = Shown(found, IDNO);
    box->ok = Shown(found, IDOK);
    box->cancel = Shown(found, IDCANCEL);
    // System icons are shared, so the same handle means the same icon.
    HICON icon = (HICON)SendDlgItemMessageW(found, 0x440, STM_GETICON, 0, 0);
    box->questionIcon = icon && icon == LoadIconW(nullptr, IDI_QUESTION);
    // The same notification that a click on the button sends: its ID and BN_CLICKED in one
    // parameter, its handle in the other. It is posted, so the helper need not wait for the box to
    // close.
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(box->answer, BN_CLICKED),
                 (LPARAM)GetDlgItem(found, (int)box->answer));
    return 0;
}

// The Autostart check box stands on the window's white, as on the device, not on the
// desktop's button face.
TEST_F(MonitorControls, TheCheckBoxStandsOnTheWindowsColour) {
    Show();
    SetForegroundWindow(window);
    DWORD face = GetSysColor(COLOR_BTNFACE);
    // A COLORREF has red in its low byte and captured pixels have blue there, so the two are
    // swapped: RGB(212, 208, 200) is 0x00C8D0D4 and becomes 0xD4D0C8.
    DWORD faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    // With a white face the test could not tell the right background from the wrong one.
    ASSERT_NE(faceRgb, 0xFFFFFFu) << "the desktop's face is not white";
    RECT place;
    GetWindowRect(AutostartCheck, &place);
    std::vector<DWORD> pixels;
    // Takes the screen again and again until more than half of the area is white, as drawing may
    // lag behind Show. The last capture stays in pixels for the counts below.
    EXPECT_TRUE(WaitUntil(
        [&] {
            pixels = CaptureScreen(place);
            return std::count(pixels.begin(), pixels.end(), 0xFFFFFFu) > (long)pixels.size() / 2;
        },
        3000));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), faceRgb), 0) << "no button face";
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0u), 10) << "its text";
}

TEST_F(MonitorControls, CloseQuestionEndsOnYesAndHidesOtherwise) {
    const Texts& texts = ExpectedTexts();
    // No comes first and hides the window; Show at the top of the next round brings it back for
    // Yes.
    for (WPARAM answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        Show();
        CloseBox box;
        box.owner = window;
        box.answer = answer;
        HANDLE helper = (HANDLE)_beginthreadex(nullptr, 0, AnswerCloseBox, &box, 0, nullptr);
        // Returns only after the helper has answered, as the question runs its own message loop
        // inside this call.
        EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
        WaitForSingleObject(helper, 10000);
        CloseHandle(helper);

        EXPECT_EQ(box.caption, L"Tavrell");
        EXPECT_EQ(box.text, texts.question);
        EXPECT_TRUE(box.yes && box.no) << "Yes and No";
        EXPECT_FALSE(box.ok || box.cancel) << "no other buttons";
        EXPECT_TRUE(box.questionIcon);
        EXPECT_EQ(box.boxes, 1);
        EXPECT_TRUE(IsWindow(window)) << "the window is not destroyed";
        MSG quit;
        // Takes WM_QUIT out of the queue as well as finding it. Left there, it would end the next
        // message loop on this thread, perhaps in another test.
        bool quitPosted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(quitPosted, answer == IDYES);
        if (quitPosted) {
            EXPECT_EQ(quit.wParam, 0u);
        } else {
            EXPECT_FALSE(IsWindowVisible(window));
        }
    }
}

TEST_F(MonitorControls, AutostartCheckBoxPutsTheShortcutInStartupAndTakesItAway) {
    const std::wstring shortcut = AutostartShortcut();
    EXPECT_FALSE(Checked());
    Show();

    // BM_CLICK makes the button notify its parent as a tap does, so the window's own command
    // handling runs.
    SendMessageW(AutostartCheck, BM_CLICK, 0, 0);
    EXPECT_NE(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Checked());
    EXPECT_TRUE(SameText(ShortcutTarget(shortcut), SelfPath)) << ShortcutTarget(shortcut);
    EXPECT_TRUE(IsWindowVisible(window)) << "the window stays";

    SendMessageW(AutostartCheck, BM_CLICK, 0, 0);
    EXPECT_EQ(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Checked());

    // A shortcut of that name, whatever it holds, is autostart on; a tap removes it.
    FILE* other = _wfopen(shortcut.c_str(), L"wb");
    ASSERT_NE(other, nullptr);
    fputs("someone else's shortcut", other);
    fclose(other);
    // The file was written without the window knowing, so a new window has to read it. It goes
    // into the same field, and TearDown destroys the new one.
    DestroyMonitor(window);
    window = CreateMonitor();
    EXPECT_TRUE(Checked()) << "read at creation";
    SendMessageW(AutostartCheck, BM_CLICK, 0, 0);
    EXPECT_EQ(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Checked());
}

// Web addresses open in the device's browser. Were the host's launcher used, this
// test program would record the address instead, while a test runs.
class HelpPage : public MonitorControls {
protected:
    void SetUp() override {
        // A fatal failure in there ends only that call. The lines below still run, so TearDown has
        // a command to write back.
        MonitorControls::SetUp();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        record = std::wstring(temp) + L"harnel-opened.txt";
        DeleteFileW(record.c_str());
        machineCommand = ReadHttpsCommand();
        if (machineCommand.empty() || machineCommand.find(L"--record") != std::wstring::npos) {
            // Left behind by a run that did not finish: Wine's own.
            machineCommand = L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"";
        }
        // The shell puts the address in place of %1. The quotes keep paths with spaces in one
        // piece.
        WriteHttpsCommand(L"\"" + SelfPath + L"\" --record \"" + record + L"\" \"%1\"");
    }
    void TearDown() override {
        CloseBrowser();
        WriteHttpsCommand(machineCommand);
        DeleteFileW(record.c_str());
        MonitorControls::TearDown();
    }
    std::wstring record;
    std::wstring machineCommand;
};

// Closes any message box that comes up for OWNER while it watches, and tells.
struct BoxWatch {
    HWND owner = nullptr;
    bool seen = false;
};

// Finding nothing within the time is the good outcome and leaves seen false.
unsigned __stdcall WatchForBox(void* param) {
    BoxWatch* watch = (BoxWatch*)param;
    HWND box = WaitForOwnedWindow(watch->owner, L"#32770", 3000);
    if (box) {
        watch->seen = true;
        // Closed in two ways, as a box may ignore one of them, and while it stays up the test
        // thread cannot go on.
        PostMessageW(box, WM_CLOSE, 0, 0);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

TEST_F(HelpPage, QuestionMarkOpensTheProgramsPageAndHides) {
    Show();
    SendMessageW(HelpButton, BM_CLICK, 0, 0);
    // Checked right after the click, before the wait for the page: hiding does not depend on the
    // page being open.
    EXPECT_FALSE(IsWindowVisible(window));
    std::wstring address;
    // The condition stores each answer it gets, so the comparison below sees the last one, or an
    // empty text when time ran out.
    WaitUntil([&] { return !(address = BrowserAddress()).empty(); }, 15000);
    EXPECT_EQ(address, L"https://tavrell.ru/projects/show?p=tavrell&for=pda&ver=15");
    // ReadFileBytes also gives nothing for a missing file, which is the case hoped for here.
    EXPECT_TRUE(ReadFileBytes(record).empty()) << "not the host's browser launcher";
}

TEST_F(HelpPage, APageThatCannotOpenIsNotReportedAndTheWindowHides) {
    // Replaces the recording command of SetUp with a program that cannot start; TearDown writes
    // the machine's own back.
    WriteHttpsCommand(L"\"C:\\no such folder\\browser.exe\" \"%1\"");
    Show();
    BoxWatch watch;
    watch.owner = window;
    // Started before the click, because a box would keep the click from returning.
    HANDLE watcher = (HANDLE)_beginthreadex(nullptr, 0, WatchForBox, &watch, 0, nullptr);
    SendMessageW(HelpButton, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    WaitForSingleObject(watcher, 10000);
    CloseHandle(watcher);
    EXPECT_FALSE(watch.seen) << "no message box";
}

TEST_F(MonitorControls, CommandsAreToldApartByTheirControl) {
    // A null source marks a command that comes from an accelerator and not from a control.
    struct {
        const char* what;
        HWND source;
        WPARAM id;
        bool visibleAfter;
    } cases[] = {
        {"Hide", HideButton, 0, false},
        {"accelerator 40000", nullptr, 40000, true},
        {"accelerator 40002", nullptr, 40002, true},
        {"a control that commands nothing", ScrollBar, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Show();
        EXPECT_EQ(SendMessageW(window, WM_COMMAND, c.id, (LPARAM)c.source), 0);
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visibleAfter);
    }
    // None of the commands came from the check box, so a shortcut here would mean that one was
    // taken for it.
    EXPECT_EQ(GetFileAttributesW(AutostartShortcut().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MonitorControls, HideKeysHideTheWindowAndOtherKeysDoNothing) {
    struct {
        WPARAM key;
        bool visibleAfter;
    } cases[] = {
        {VK_RETURN, false}, {VK_F6, false},    {VK_F23, false},
        {'A', true},        {VK_ESCAPE, true}, {VK_F5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        Show();
        // Sent straight to the window, so this holds whatever has the focus.
        EXPECT_EQ(SendMessageW(window, WM_KEYDOWN, c.key, 0), 0);
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visibleAfter);
    }
}

TEST_F(MonitorControls, ActivationPutsTheWindowBackInItsPlace) {
    // The numbers in after are edges on the screen, so the window's place is 220 wide and 245
    // high.
    struct {
        UINT msg;
        WPARAM wParam;
        RECT after;
    } cases[] = {
        {WM_ACTIVATE, WA_ACTIVE, {10, 37, 230, 282}},
        {WM_ACTIVATE, WA_INACTIVE, {10, 37, 230, 282}},
        {WM_SETTINGCHANGE, 0, {0, 0, 150, 120}},  // not moved here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.msg << " " << c.wParam);
        // Moved away and made small first, so that a message that restores the place can be told
        // from one that leaves it alone.
        MoveWindow(window, 0, 0, 150, 120, FALSE);
        EXPECT_EQ(SendMessageW(window, c.msg, c.wParam, 0), 0);
        RECT r;
        GetWindowRect(window, &r);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.right, c.after.right);
        EXPECT_EQ(r.bottom, c.after.bottom);
    }
}

// The centre of a child control, on the screen.
POINT CentreOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(HelpPage, AfterEachButtonTheKeysWorkAgain) {
    // Enough records for the list to scroll from row 5 to row 6.
    WriteHistory(NumberedRows(30));
    struct {
        const char* what;
        HWND* button;
    } cases[] = {{"Hide", &HideButton}, {"?", &HelpButton}, {"Autostart", &AutostartCheck}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Show();
        SetForegroundWindow(window);
        // The tap and the keys below are real input and go where the system sends them, so the
        // window must be in front and focused first.
        WaitUntil([&] { return GetForegroundWindow() == window && GetFocus() == window; }, 5000);
        // The state before the tap; the wait below ends when it has turned, whichever way.
        LRESULT checked = SendMessageW(AutostartCheck, BM_GETCHECK, 0, 0);
        Tap(CentreOf(*c.button));
        // What the button does, done: the window hidden, the check turned.
        if (*c.button == HideButton) {
            WaitUntil([&] { return !IsWindowVisible(window); }, 5000);
        } else if (*c.button == AutostartCheck) {
            WaitUntil([&] { return SendMessageW(AutostartCheck, BM_GETCHECK, 0, 0) != checked; },
                      5000);
        }
        if (*c.button == HelpButton) {
            // The page is open before the user closes it and starts Harnel again.
            WaitUntil([&] { return !BrowserAddress().empty(); }, 15000);
            Pump(500);
            CloseBrowser();
        }
        // Autostart leaves the window up, so this is for the two buttons that hide it.
        if (!IsWindowVisible(window)) {
            // Started again, as the user does: shown and brought forward.
            ShowWindow(window, SW_SHOW);
            // The low bit set in the handle is a Windows CE idiom that brings forward the windows
            // it owns as well.
            SetForegroundWindow((HWND)((UINT_PTR)window | 1));
        }
        WaitUntil([&] { return GetFocus() == window; }, 5000);
        ASSERT_TRUE(IsWindowVisible(window));
        // Focus left on the tapped button would send the arrow keys there and the list would not
        // move.
        EXPECT_EQ(GetFocus(), window);
        TopRecordIndex = 5;
        // Each press is followed by its release, or the key would stay down for later input.
        keybd_event(VK_DOWN, 0, 0, 0);
        keybd_event(VK_DOWN, 0, KEYEVENTF_KEYUP, 0);
        WaitUntil([] { return TopRecordIndex == 6u; }, 5000);
        EXPECT_EQ(TopRecordIndex, 6u) << "Down scrolls";
        keybd_event(VK_RETURN, 0, 0, 0);
        keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
        WaitUntil([&] { return !IsWindowVisible(window); }, 5000);
        EXPECT_FALSE(IsWindowVisible(window)) << "Return hides";
    }
    RemoveHistory();
    // The position is a global that outlives this window, so the next test would start from it.
    TopRecordIndex = 0;
}

TEST_F(MonitorControls, AnOpenNameEditorKeepsTheKeysOnActivation) {
    Show();
    // A plain edit control takes the place of the name editor; the monitor learns of it through
    // NameEditor.
    HWND editor = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 19, window,
                                  nullptr, AppInstance, nullptr);
    ASSERT_NE(editor, nullptr);
    NameEditor = editor;
    // Focus starts on the window, so only the activation can have moved it to the editor.
    SetFocus(window);
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), editor);
    // Without an open editor the window takes the keys itself. Clearing this before DestroyWindow
    // also keeps the global from naming a window that is gone.
    NameEditor = nullptr;
    SendMessageW(window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(GetFocus(), window);
    DestroyWindow(editor);
}

}  // namespace
