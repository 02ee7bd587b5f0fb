// skarn's window in this process: the controls for the screen's density, where the
// window and its menu bar lie, the export's messages and the About dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "skarn_bed.h"

namespace {

// At 131 dpi a length of 129 comes to 129 * 131 / 96 = 176.03, so 176, and -129 gives -176: the
// sign doesn't shift the rounding. At a density of -1, a length of -129 would by plain proportion
// come to about 1, yet the result has to be 0, so a density like that may not reach the arithmetic
// as an ordinary number.
TEST(ScaleLength, RoundsToTheScreensDensityKeepingTheSign) {
    struct Case {
        int dpi, length, pixels;
    } cases[] = {
        {96, 20, 20},    {96, -129, -129},  {96, 0, 0},    {131, 20, 27},   {131, 129, 176},
        {131, -20, -27}, {131, -129, -176}, {131, 1, 1},   {192, 129, 258}, {192, -39, -78},
        {192, 0, 0},     {-1, 20, 0},       {-1, -129, 0},
    };
    for (const Case& c : cases) {
        // With the flag set, the density counts as already read, and ScaleLength works from the
        // value stored here instead of the screen's own.
        ScreenDpiRead = true;
        ScreenDpiValue = c.dpi;
        EXPECT_EQ(ScaleLength(c.length), c.pixels) << c.length << " at " << c.dpi;
    }
    // The last case left -1 in ScreenDpiValue, so a ScreenDpi that didn't ask the screen again
    // would show here. The flag is cleared once more afterwards, so the next test starts with an
    // unread density.
    ScreenDpiRead = false;
    EXPECT_EQ(ScreenDpi(), GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));
    ScreenDpiRead = false;
}

// Every resource as the program and the device ask for it.
TEST(Resources, AreWhatTheProgramAsksFor) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    auto text = [&](UINT id) {
        // The buffer starts empty, so an identifier without a string reads as an empty text and
        // fails the comparison instead of showing stale characters.
        wchar_t buffer[100] = L"";
        LoadStringW(self, id, buffer, 100);
        return std::wstring(buffer);
    };
    EXPECT_EQ(text(1), L"skarn");
    EXPECT_EQ(text(2), L"SKARN");
    EXPECT_EQ(text(103), L"OK");
    EXPECT_EQ(text(104), L"HELP");

    HMENU menu = LoadMenuW(self, MAKEINTRESOURCEW(102));
    ASSERT_TRUE(menu);
    wchar_t label[32] = L"";
    // A popup entry in a menu's top row has no command number, so it is looked up by position. Its
    // one item can be checked by number, and 40002 is the same command that Ctrl+A sends in the
    // accelerator table below.
    GetMenuStringW(menu, 0, label, 32, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(label), L"Help");
    HMENU help = GetSubMenu(menu, 0);
    ASSERT_TRUE(help);
    EXPECT_EQ(GetMenuItemCount(help), 1);
    EXPECT_EQ(GetMenuItemID(help, 0), 40002u);
    GetMenuStringW(help, 0, label, 32, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(label), L"About");
    DestroyMenu(menu);

    // The menu and this raw record share the number 102 without clashing, since resources are
    // looked up by type and number together. SizeofResource counts bytes, so halving it gives the
    // 16 words compared below. Among them 103 and 104 are the string numbers of OK and HELP, and
    // 40000 is the command that Ctrl+Q sends.
    HRSRC bar = FindResourceW(self, MAKEINTRESOURCEW(102), RT_RCDATA);
    ASSERT_TRUE(bar);
    const WORD* words = (const WORD*)LockResource(LoadResource(self, bar));
    std::vector<WORD> got(words, words + SizeofResource(self, bar) / 2);
    std::vector<WORD> definition = {102,    2,      0xFFFE, 40000, 4,    0x10, 103, 0,
                                    0xFFFF, 0xFFFE, 40001,  4,     0x18, 104,  0,   0};
    EXPECT_EQ(got, definition);

    HACCEL accelerators = LoadAcceleratorsW(self, MAKEINTRESOURCEW(2));
    // There is room for four entries although two are expected, so a third one would raise the
    // count returned and fail the check instead of being cut off unnoticed.
    ACCEL keys[4] = {};
    ASSERT_EQ(CopyAcceleratorTableW(accelerators, keys, 4), 2);
    EXPECT_EQ(keys[0].key, 'A');
    EXPECT_EQ(keys[0].cmd, 40002);
    EXPECT_EQ(keys[1].key, 'Q');
    EXPECT_EQ(keys[1].cmd, 40000);
    for (const ACCEL& key : {keys[0], keys[1]}) {
        // Masking with all four flags makes this an exact match: Ctrl has to be there, and Shift
        // and Alt must not be. FVIRTKEY means that the key field holds a virtual key, so the
        // letter's case plays no part.
        EXPECT_EQ(key.fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT), FVIRTKEY | FCONTROL);
    }

    HRSRC group = FindResourceW(self, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_TRUE(group);
    const BYTE* directory = (const BYTE*)LockResource(LoadResource(self, group));
    std::vector<int> sizes;
    // An icon group starts with a 6-byte header whose count begins at byte 4, followed by 14-byte
    // entries that each start with the image's width. The third width, for example, is at 6 + 14 *
    // 2 = 34. The widths are sorted afterwards because their order in the group doesn't matter
    // here.
    for (int i = 0; i < directory[4]; i++) {
        sizes.push_back(directory[6 + 14 * i]);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));

    // Both the name and the type are strings here. The platform looks for this mark to tell
    // whether a program handles dense screens itself, so the exact spelling and the 2-byte size
    // matter as much as the value.
    HRSRC hiRes = FindResourceW(self, L"HI_RES_AWARE", L"CEUX");
    ASSERT_TRUE(hiRes);
    ASSERT_EQ(SizeofResource(self, hiRes), 2u);
    EXPECT_EQ(*(const WORD*)LockResource(LoadResource(self, hiRes)), 1);

    for (int id : {105, 106}) {
        HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), RT_DIALOG);
        ASSERT_TRUE(found);
        const DLGTEMPLATE* about = (const DLGTEMPLATE*)LockResource(LoadResource(self, found));
        // The cast holds for the plain template layout, which has the style in its first four
        // bytes. An extended template starts with a version and a signature there, 0xFFFF0001 as
        // one number, which lacks the DS_SETFONT bit and so fails this comparison.
        EXPECT_EQ(about->style & (WS_POPUP | WS_CAPTION | DS_SETFONT),
                  (DWORD)(WS_POPUP | WS_CAPTION | DS_SETFONT));
        EXPECT_EQ(about->cdit, 3);
        EXPECT_EQ(about->cx, id == 105 ? 156 : 210);
        EXPECT_EQ(about->cy, 129);
    }
}

// Gives each window test a clean start and end. The tests share process-wide state: the data
// folder, the armed write failure, the names-only state and the exporter's own window and
// controls. Each test starts its own window, because some need a certain density.
class ExporterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearDataFolder();
        FailWriteNumber(0);
        // The names-only state outlives an export within the process, so what one test left
        // pending would otherwise appear as an extra first line in the next test's CSV.
        NamesOnlyState = NamesOnlyStateRecord();
    }
    void TearDown() override {
        // A failure that a test armed is disarmed before anything is cleaned up. EndExporter also
        // runs here after tests that have ended or destroyed their window themselves, so it has to
        // cope with finding none.
        FailWriteNumber(0);
        EndExporter();
        ClearDataFolder();
    }
};

// Walks the top-level windows by passing the last one found as the place to search on from. This
// counts bars of other processes too, so callers compare the count before and after a step and
// don't expect a fixed number.
int MenuBars() {
    int count = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"CeMenuBar", nullptr); w;
         w = FindWindowExW(nullptr, w, L"CeMenuBar", nullptr)) {
        count++;
    }
    return count;
}

TEST_F(ExporterWindowTest, NoMenuBarIsMadeWithoutItsDefinition) {
    HWND window = StartExporter(96);
    ASSERT_TRUE(window);
    int bars = MenuBars();
    SHMENUBARINFO info = {};
    info.cbSize = sizeof info;
    info.hwndParent = window;
    info.nToolBarId = 999;
    info.hInstRes = GetModuleHandleW(nullptr);
    EXPECT_FALSE(SHCreateMenuBar(&info)) << "no such definition";
    // Number 105 does exist, but as a dialog, so the lookup has to go by resource type as well.
    // The next attempt uses the valid 102 with a wrong cbSize, which leaves the size as the one
    // reason to refuse.
    info.nToolBarId = 105;
    EXPECT_FALSE(SHCreateMenuBar(&info)) << "a dialog is no definition";
    info.nToolBarId = 102;
    info.cbSize = 12;
    EXPECT_FALSE(SHCreateMenuBar(&info)) << "a record of another size";
    EXPECT_EQ(info.hwndMB, nullptr);
    EXPECT_EQ(MenuBars(), bars);
}

// One expected control. The rectangle holds edges, not sizes: {60, 10, 220, 30} is 160 wide and 20
// high.
struct Control {
    const wchar_t* className;
    DWORD style;
    const wchar_t* text;  // none: the default path
    RECT at96;
};

// The rows follow the order of ExporterControls, and the test below indexes them up to
// ExporterControlCount, so a control added to the program needs its row here at the same place.
const Control Table[] = {
    {L"Static", 0, L"Файл:", {20, 10, 59, 40}},
    {L"Edit", WS_BORDER | ES_AUTOHSCROLL, nullptr, {60, 10, 220, 30}},
    {L"Button",
     BS_AUTOCHECKBOX | BS_MULTILINE,
     L"Без номеров станций\n(только названия районов)",
     {20, 40, 240, 70}},
    {L"Button", BS_AUTOCHECKBOX | BS_MULTILINE, L"Удалить исходные данные", {20, 75, 240, 105}},
    {L"Button", 0, L"Экспорт", {20, 110, 110, 140}},
    {L"Button", 0, L"Выход", {129, 110, 219, 140}},
};

TEST_F(ExporterWindowTest, ControlsStandAsTheTableAtEachDensity) {
    SYSTEMTIME today;
    GetLocalTime(&today);
    wchar_t path[64];
    swprintf(path, 64, L"\\skarn%04u-%02u-%02u.csv", today.wYear, today.wMonth, today.wDay);
    // 192 is exactly twice 96, so each expected edge is a whole multiple and needs no rounding.
    // Densities such as 131, where rounding matters, are covered by the ScaleLength test.
    for (int dpi : {96, 192}) {
        HWND window = StartExporter(dpi);
        ASSERT_TRUE(window);
        HWND child = GetWindow(window, GW_CHILD);
        for (int i = 0; i < ExporterControlCount; i++) {
            const Control& c = Table[i];
            SCOPED_TRACE(testing::Message() << "control " << i << " at " << dpi);
            HWND control = ExporterControls[i];
            ASSERT_TRUE(control);
            EXPECT_EQ(GetParent(control), window);
            EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), c.className), 0);
            // The low 16 bits hold the styles that belong to the control's class. WS_BORDER lies
            // in the upper half and drops out of this comparison, which is why the border is
            // looked for on the screen instead.
            EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & 0xFFFF, c.style & 0xFFFF);
            LONG style = GetWindowLongW(control, GWL_STYLE);
            LONG exStyle = GetWindowLongW(control, GWL_EXSTYLE);
            EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
            // The edit box keeps its border to itself: it shows on the screen.
            if (c.style & WS_BORDER) {
                RECT screen;
                GetWindowRect(control, &screen);
                auto leftEdge = [&] {
                    std::vector<DWORD> pixels = CaptureScreen(screen);
                    int height = screen.bottom - screen.top, width = screen.right - screen.left;
                    // Takes the first pixel of the middle row. For the edit box at 96 dpi, 160 by
                    // 20, that is index 10 * 160 = 1600. Any colour but white there counts as the
                    // border.
                    return pixels[(height / 2) * width] != 0xFFFFFFu;
                };
                EXPECT_TRUE(WaitUntil(leftEdge, 2000)) << "its left border";
            }
            EXPECT_EQ(exStyle & ~WS_EX_CLIENTEDGE, 0);
            // The controls all carry the identifier 0, so they can't be told apart by number. The
            // handles in ExporterControls are what identifies them, here and in the program's
            // messages.
            EXPECT_EQ(GetDlgCtrlID(control), 0);
            EXPECT_EQ(WindowText(control), c.text ? c.text : path);
            RECT at = PlaceOf(control);
            int k = dpi / 96;
            EXPECT_EQ(at.left, c.at96.left * k);
            EXPECT_EQ(at.top, c.at96.top * k);
            EXPECT_EQ(at.right - at.left, (c.at96.right - c.at96.left) * k);
            EXPECT_EQ(at.bottom - at.top, (c.at96.bottom - c.at96.top) * k);
            // This is sent to the label and the edit box as well: they don't know the message and
            // answer 0, which is also the value of BST_UNCHECKED.
            EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), BST_UNCHECKED);
            EXPECT_EQ(child, control) << "in table order";
            child = GetWindow(child, GW_HWNDNEXT);
        }
        RECT exit = PlaceOf(ExporterControls[ExitControl]);
        // The expected numbers are written out here, apart from the table's arithmetic: 129 * 2 =
        // 258 for the left edge and (219 - 129) * 2 = 180 for the width.
        if (dpi == 192) {
            EXPECT_EQ(exit.left, 258);
            EXPECT_EQ(exit.top, 220);
            EXPECT_EQ(exit.right - exit.left, 180);
            EXPECT_EQ(exit.bottom - exit.top, 60);
        }
        // Ends this window before the next density, since StartExporter fills the shared control
        // handles anew for each window.
        EndExporter();
    }
}

// As on the device: the window takes the whole width of the work area, its menu bar
// lies along the bottom, and the window ends where the bar begins.
TEST_F(ExporterWindowTest, TheWindowFillsTheWorkAreaAboveItsMenuBar) {
    HWND window = StartExporter(GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));
    ASSERT_TRUE(window);
    ASSERT_TRUE(MenuBarWindow);
    RECT area = CeWorkArea();
    RECT own = PlaceOf(window), bar = PlaceOf(MenuBarWindow);
    int barHeight = 26 * GetDeviceCaps(GetDC(nullptr), LOGPIXELSY) / 96;
    EXPECT_EQ(bar.left, area.left);
    EXPECT_EQ(bar.right, area.right);
    EXPECT_EQ(bar.bottom, area.bottom);
    EXPECT_EQ(bar.bottom - bar.top, barHeight);
    EXPECT_EQ(own.left, area.left);
    EXPECT_EQ(own.top, area.top);
    EXPECT_EQ(own.right, area.right);
    EXPECT_EQ(own.bottom, bar.top);
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0) << "no caption, as on the device";
    EXPECT_EQ(GetWindow(MenuBarWindow, GW_OWNER), window);
    // What the screen shows: the white window down to the bar, the bar's keys in it.
    RECT screen = {area.left, area.top, area.right, area.bottom};
    std::vector<DWORD> pixels;
    int width = area.right - area.left;
    // Turns a screen position into an index in the capture, which starts at the work area's corner
    // and runs row by row. The area's top and left have to be subtracted because the work area
    // need not begin at 0, 0.
    auto at = [&](int x, int y) { return pixels[(y - area.top) * width + (x - area.left)]; };
    int x = area.right - 2;
    // The result of the wait is not used: the last capture stays in pixels, so on a timeout the
    // expectations below still run and report the colour that was really there.
    WaitUntil(
        [&] {
            pixels = CaptureScreen(screen);
            return at(x, own.bottom - 1) == 0xFFFFFFu;
        },
        3000);
    EXPECT_EQ(at(x, own.bottom - 1), 0xFFFFFFu) << "the window's last row";
    EXPECT_NE(at(x, bar.top + barHeight / 2), 0xFFFFFFu) << "the bar's background";
    int inked = 0;
    for (int y = bar.top + 1; y < bar.bottom; y++) {
        for (int i = 0; i < width / 3; i++) {
            // Each comparison adds 1 for a pure black pixel and 0 otherwise. Just the left third
            // of the bar is searched, where the keys stand, and the bar's top row is left out so
            // that a line along it can't pass for text.
            inked += at(area.left + i, y) == 0;
        }
    }
    EXPECT_GT(inked, 10) << "the keys' text";
    // The handle is copied before the window is destroyed, so the check is about this very bar
    // whatever the shared variable holds afterwards.
    HWND barWindow = MenuBarWindow;
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(barWindow)) << "the bar goes with it";
}

// The label and the check boxes stand on the window's white, as on the device, not
// on the desktop's button face.
TEST_F(ExporterWindowTest, LabelsStandOnTheWindowsColour) {
    HWND window = StartExporter(GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));
    ASSERT_TRUE(window);
    SetForegroundWindow(window);
    DWORD face = GetSysColor(COLOR_BTNFACE);
    // GetSysColor gives blue in the high byte and red in the low one, while captured pixels have
    // red on top. A face of 0xC8D0D4 therefore has to be looked for as 0xD4D0C8.
    DWORD faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    // If the desktop's face were white too, a label on the wrong background would look just like
    // one on the right background, and the checks below would prove nothing.
    ASSERT_NE(faceRgb, 0xFFFFFFu) << "the desktop's face is not white";
    for (int control : {0, (int)NamesOnlyControl, (int)DeleteSourceControl}) {
        RECT place;
        GetWindowRect(ExporterControls[control], &place);
        std::vector<DWORD> pixels;
        EXPECT_TRUE(WaitUntil(
            [&] {
                pixels = CaptureScreen(place);
                // More than half has to be white, not all of it, because the text and the check
                // box's square take up some of the area. The stricter demand is that no pixel at
                // all has the face colour.
                return std::count(pixels.begin(), pixels.end(), 0xFFFFFFu) >
                       (long)pixels.size() / 2;
            },
            3000))
            << "control " << control << " on white";
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), faceRgb), 0)
            << "control " << control << " has the button face";
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0u), 10)
            << "control " << control << "'s text";
    }
}

TEST_F(ExporterWindowTest, MissingFilesAreToldInAStopBox) {
    ASSERT_TRUE(StartExporter(96));
    std::wstring out = DataFolderPath() + L"out.csv";
    WriteHistoryBytes(HistoryOf({{1, 2}}));
    // The last argument asks for the history to be emptied after the export. It is set in these
    // failing runs on purpose, so that the unchanged cells.dat afterwards shows that a failed
    // export deletes nothing.
    SeenBox box = BoxDuring([&] { ExportHistory(out.c_str(), false, true); });
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.text, L"Ошибка открытия файла с названиями районов!");
    EXPECT_EQ(box.caption, L"Error") << "the platform's own caption";
    EXPECT_TRUE(box.onlyOk);
    EXPECT_TRUE(box.stopIcon);
    EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HistoryBytes(), HistoryOf({{1, 2}}));

    // A place lists its cells as one number each, with the cell identity in the low word and the
    // area code in the high word. 2 | 1u << 16 is 0x00010002 and matches the history record {1,
    // 2}. With the names now in place, the missing history is the one thing left to report.
    WritePlaces({{L"Дом", {2 | 1u << 16}}});
    DeleteFileW((DataFolderPath() + L"cells.dat").c_str());
    box = BoxDuring([&] { ExportHistory(out.c_str(), false, true); });
    EXPECT_EQ(box.text, L"Ошибка открытия файла с историей!");
    EXPECT_TRUE(box.onlyOk);
    EXPECT_TRUE(box.stopIcon);
    EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ExporterWindowTest, AFailedOutputIsToldAndTheHistoryStays) {
    ASSERT_TRUE(StartExporter(96));
    WritePlaces({{L"Дом", {2 | 1u << 16}}});
    Bytes history = HistoryOf({{1, 2}, {3, 4}});
    WriteHistoryBytes(history);
    std::wstring nowhere = DataFolderPath() + L"no such folder\\out.csv";
    SeenBox box = BoxDuring([&] { ExportHistory(nowhere.c_str(), false, true); });
    EXPECT_EQ(box.text, L"Ошибка создания файла экспорта!");
    EXPECT_TRUE(box.onlyOk);
    EXPECT_TRUE(box.stopIcon);
    EXPECT_EQ(HistoryBytes(), history);

    std::wstring out = DataFolderPath() + L"out.csv";
    FailWriteNumber(3);  // the second line
    box = BoxDuring([&] { ExportHistory(out.c_str(), false, true); });
    EXPECT_EQ(box.text, L"Ошибка записи файла экспорта!\nИсходные данные не удалены.");
    EXPECT_TRUE(box.stopIcon);
    EXPECT_EQ(HistoryBytes(), history);

    FailWriteNumber(0);
    box = BoxDuring([&] { ExportHistory(out.c_str(), false, true); });
    EXPECT_FALSE(box.shown) << "a run that succeeds says nothing";
    // The bytes C4 EE EC are the place's name in the Windows Cyrillic code page, one byte a
    // letter, not UTF-8. The record {3, 4} belongs to no place, so its line ends right after the
    // comma. Once this is written, cells.dat stays as a file of zero bytes.
    EXPECT_EQ(ReadFileText(out), "01.05 12:00,1,2,\xC4\xEE\xEC\n01.05 12:01,3,4,\n");
    EXPECT_EQ(HistoryBytes(), Bytes());

    // A read-only earlier export, or a folder, at the path takes no write: it stays.
    std::string earlier = ReadFileText(out);
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY);
    std::wstring folder = DataFolderPath() + L"a folder";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::wstring& path : {out, folder}) {
        // The history is written anew for each path, because the successful run above emptied it
        // and an empty history would bring up a different message.
        WriteHistoryBytes(history);
        box = BoxDuring([&] { ExportHistory(path.c_str(), false, true); });
        EXPECT_EQ(box.text, L"Ошибка создания файла экспорта!") << Utf8(path);
        EXPECT_EQ(HistoryBytes(), history) << Utf8(path);
        // A refused run may not leave a half-made file with this suffix beside the path either.
        EXPECT_EQ(GetFileAttributesW((path + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(ReadFileText(out), earlier);
}

// The Export button with the boxes as ticked, into the path typed; a longer path than
// a file name can have is refused, never cut.
TEST_F(ExporterWindowTest, ExportTakesThePathAndTheBoxes) {
    HWND window = StartExporter(96);
    ASSERT_TRUE(window);
    WritePlaces({{L"A", {2 | 1u << 16}}, {L"B", {4 | 3u << 16}}});
    Bytes history = HistoryOf({{1, 2}, {3, 4}, {3, 4}});
    WriteHistoryBytes(history);
    std::wstring out = DataFolderPath() + L"out.csv";
    // Sets the boxes and clicks through sent messages, so the whole export has run by the time
    // press returns and the file can be read at once.
    auto press = [&](const std::wstring& path, bool namesOnly, bool deleteSource) {
        SetWindowTextW(ExporterControls[PathControl], path.c_str());
        SendMessageW(ExporterControls[NamesOnlyControl], BM_SETCHECK,
                     namesOnly ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(ExporterControls[DeleteSourceControl], BM_SETCHECK,
                     deleteSource ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(ExporterControls[ExportControl], BM_CLICK, 0, 0);
    };
    press(out, false, false);
    EXPECT_EQ(ReadFileText(out), "01.05 12:00,1,2,A\n01.05 12:01,3,4,B\n01.05 12:02,3,4,B\n");
    EXPECT_EQ(HistoryBytes(), history);
    press(out, true, false);
    // A stretch at one place gives a line for its first record and, once another place follows, a
    // line for its last. A has one record, so 12:00 appears twice. B starts at 12:01, and its
    // 12:02 record stays pending, since nothing has followed it yet.
    EXPECT_EQ(ReadFileText(out), "01.05 12:00,A\n01.05 12:00,A\n01.05 12:01,B\n");
    // 259 units reach: a name of the folder's path and padding up to that, then more.
    std::wstring folder = DataFolderPath();
    // Pads the whole path to exactly 259 units, one less than MAX_PATH, which also counts the
    // ending null. With a folder of 40 units the name gets 259 - 40 - 4 = 215 letters before its
    // extension.
    std::wstring name(259 - folder.size() - 4, L'n');
    std::wstring cut = folder + name + L".csv";
    // Six more units make the path 265 long. If it were cut to what fits, the export would land in
    // the file named by cut, so that file's absence is what shows the refusal.
    SeenBox box = BoxDuring([&] { press(cut + L"-never", true, true); });
    EXPECT_EQ(box.text, L"Слишком длинный путь к файлу экспорта!");
    EXPECT_TRUE(box.stopIcon);
    EXPECT_EQ(GetFileAttributesW(cut.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(HistoryBytes(), history);
    box = BoxDuring([&] { press(cut, true, true); });
    EXPECT_FALSE(box.shown);
    // The first line is B's pending 12:02 record from the earlier names-only run, closed now that
    // A comes first again. The refused run in between wrote nothing and didn't disturb that state.
    EXPECT_EQ(ReadFileText(cut), "01.05 12:02,B\n01.05 12:00,A\n01.05 12:00,A\n01.05 12:01,B\n");
    EXPECT_EQ(HistoryBytes(), Bytes());
    DeleteFileW(cut.c_str());
    EXPECT_TRUE(IsWindow(window));
}

// A second tap that reaches Export while a run holds the window is dropped; one
// after the run finds the history emptied and replaces no file.
TEST_F(ExporterWindowTest, ASecondTapOnExportLeavesTheCsvWhole) {
    HWND window = StartExporter(96);
    ASSERT_TRUE(window);
    WritePlaces({{L"A", {2 | 1u << 16}}});
    WriteHistoryBytes(HistoryOf({{1, 2}, {3, 4}}));
    std::wstring out = DataFolderPath() + L"out.csv";
    SetWindowTextW(ExporterControls[PathControl], out.c_str());
    SendMessageW(ExporterControls[DeleteSourceControl], BM_SETCHECK, BST_CHECKED, 0);
    HWND button = ExporterControls[ExportControl];
    const std::string whole = "01.05 12:00,1,2,A\n01.05 12:01,3,4,\n";
    SeenBox box = BoxDuring([&] {
        // The second tap waits in the queue while the first one's run works.
        PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        // The tap's messages are posted first and the click is then sent, which runs the export
        // directly while they wait. Pump gives them their chance afterwards. A second run would
        // find the history empty and show a box, so the absence of a box proves that the tap was
        // dropped.
        SendMessageW(button, BM_CLICK, 0, 0);
        Pump(200);
    });
    EXPECT_FALSE(box.shown) << "no second run";
    EXPECT_EQ(ReadFileText(out), whole);
    EXPECT_EQ(HistoryBytes(), Bytes());
    box = BoxDuring([&] { SendMessageW(button, BM_CLICK, 0, 0); });
    EXPECT_EQ(box.text, L"История пуста: экспортировать нечего.");
    EXPECT_EQ(ReadFileText(out), whole);
    DeleteFileW(out.c_str());
}

// The device has no current folder: a relative path names a file in the root. A
// stream or a device names no file, and is refused as a path that cannot be made.
TEST_F(ExporterWindowTest, PathsAreReadAsTheDeviceReadsThem) {
    ASSERT_TRUE(StartExporter(96));
    WritePlaces({{L"Дом", {2 | 1u << 16}}});
    Bytes history = HistoryOf({{1, 2}});
    WriteHistoryBytes(history);
    std::wstring folder = DataFolderPath();
    WCHAR before[MAX_PATH] = L"", root[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, before);
    // The data folder becomes the current folder, so a relative path resolved the desktop's way
    // would leave its file there, where the check below looks. The root is asked for after this,
    // since it depends on the current drive.
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    GetFullPathNameW(L"\\", MAX_PATH, root, nullptr);
    std::wstring inRoot = std::wstring(root) + L"skarn-rel.csv";
    DeleteFileW(inRoot.c_str());
    SeenBox box = BoxDuring([&] { ExportHistory(L"skarn-rel.csv", false, false); });
    EXPECT_FALSE(box.shown);
    EXPECT_EQ(ReadFileText(inRoot), "01.05 12:00,1,2,\xC4\xEE\xEC\n") << "in the root";
    EXPECT_EQ(GetFileAttributesW((folder + L"skarn-rel.csv").c_str()), INVALID_FILE_ATTRIBUTES)
        << "not in the current folder";
    DeleteFileW(inRoot.c_str());
    // The data folder as the host names it, which the device cannot name: through the
    // platform's own namespace ("\??\") and through a drive that is not the storage.
    std::wstring hostFolder;
    typedef char* (*UnixName)(const WCHAR*);
    UnixName unixName =
        (UnixName)(void*)GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
    // This function exists in Wine's kernel32 alone, so the test needs that platform and stops
    // here elsewhere. The string it returns belongs to the caller and is freed on the process heap
    // below.
    ASSERT_TRUE(unixName);
    char* unixFolder = unixName(folder.c_str());
    ASSERT_TRUE(unixFolder);
    for (const char* c = unixFolder; *c; ++c) {
        // The cast through unsigned char keeps bytes from 0x80 up as values of 128 to 255. A
        // signed char would turn them into wide characters near 0xFFFF.
        hostFolder += *c == '/' ? L'\\' : (WCHAR)(unsigned char)*c;
    }
    HeapFree(GetProcessHeap(), 0, unixFolder);
    if (hostFolder.back() == L'\\') {
        hostFolder.pop_back();
    }
    // Through the drive's own folder, not the link that names it with a colon.
    const std::wstring link = L"\\dosdevices\\c:";
    // A second colon further along could get the path refused for the colon's sake. With the link
    // replaced by the folder it leads to, a path like Z:\home\x\drive_c\y tests whether the drive
    // itself is turned down.
    size_t drive = hostFolder.find(link);
    if (drive != std::wstring::npos) {
        hostFolder.replace(drive, link.size(), L"\\drive_c");
    }
    // The paths cover named streams, reserved device names with an extension or in another case, a
    // drive without a root and host-side names. The last two lead to the real data folder, where a
    // file could be made, so the refusal has to come from the way the path is written.
    for (const std::wstring& path :
         {folder + L"cells.dat::$DATA", folder + L"out.csv:side", std::wstring(L"NUL"),
          std::wstring(L"\\com1.csv"), folder + L"Nul.txt", std::wstring(L"\\\\.\\COM1"),
          std::wstring(L"C:out.csv"), std::wstring(L"COM1:"), std::wstring(),
          L"\\??\\unix" + hostFolder + L"\\out.csv", L"Z:" + hostFolder + L"\\out.csv"}) {
        box = BoxDuring([&] { ExportHistory(path.c_str(), false, true); });
        EXPECT_EQ(box.text, L"Ошибка создания файла экспорта!") << Utf8(path);
        EXPECT_TRUE(box.stopIcon);
        EXPECT_EQ(HistoryBytes(), history) << Utf8(path);
    }
    // Lists what is left in the folder. Some systems would make a plain file named after a device
    // or a stream instead of failing, and such a file would turn up here even though the right box
    // was shown.
    WIN32_FIND_DATAW found;
    HANDLE files = FindFirstFileW((folder + L"*").c_str(), &found);
    std::vector<std::wstring> names;
    if (files != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                names.push_back(found.cFileName);
            }
        } while (FindNextFileW(files, &found));
        FindClose(files);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"cells.dat", L"places.dat"})) << "no junk file";
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    SetCurrentDirectoryW(before);
}

// The device's own files as the output, spelled as a user might: refused with a box,
// and both stay as they were.
TEST_F(ExporterWindowTest, ExportOntoTheDevicesFilesIsRefused) {
    ASSERT_TRUE(StartExporter(96));
    WritePlaces({{L"A", {2 | 1u << 16}}});
    Bytes history = HistoryOf({{1, 2}, {3, 4}});
    WriteHistoryBytes(history);
    std::wstring folder = DataFolderPath();
    Bytes places = ReadFileBytes(folder + L"places.dat");
    // The platform drops dots and spaces at a name's end: "cells.cut." is cells.cut.
    for (const std::wstring& path :
         {folder + L"CELLS.DAT", folder + L"..\\Brindlow\\cells.dat", folder + L"Places.Dat",
          folder + L".\\places.dat", folder + L"cells.cut.", folder + L"Cells.Cut.New . ",
          folder + L"places.new..."}) {
        SeenBox box = BoxDuring([&] { ExportHistory(path.c_str(), false, true); });
        EXPECT_EQ(box.text, L"Файл экспорта не может быть файлом данных программы!");
        EXPECT_TRUE(box.stopIcon);
        EXPECT_EQ(HistoryBytes(), history);
        EXPECT_EQ(ReadFileBytes(folder + L"places.dat"), places);
        EXPECT_EQ(GetFileAttributesW((folder + L"cells.cut").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// cells.dat that another program keeps from being written: the CSV is written and
// the user told that the history stays.
TEST_F(ExporterWindowTest, AFailedEmptyingIsTold) {
    ASSERT_TRUE(StartExporter(96));
    WritePlaces({{L"A", {2 | 1u << 16}}});
    Bytes history = HistoryOf({{1, 2}});
    WriteHistoryBytes(history);
    std::wstring cells = DataFolderPath() + L"cells.dat", out = DataFolderPath() + L"out.csv";
    // The handle shares reading but neither writing nor deleting. The export can therefore read
    // the history and write the CSV, and it fails just at the last step, when it wants to empty
    // cells.dat.
    HANDLE reader = CreateFileW(cells.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    SeenBox box = BoxDuring([&] { ExportHistory(out.c_str(), false, true); });
    CloseHandle(reader);
    EXPECT_EQ(box.text,
              L"Ошибка удаления исходных данных!\nФайл экспорта записан, история не очищена.");
    EXPECT_EQ(ReadFileText(out), "01.05 12:00,1,2,A\n");
    EXPECT_EQ(HistoryBytes(), history);
    DeleteFileW(out.c_str());
}

// Records that the monitor appends while exports run and empty the history are all
// kept: each is in exactly one export or still in cells.dat, in order, whole.
TEST_F(ExporterWindowTest, RecordsAppendedDuringExportsAreKept) {
    ASSERT_TRUE(StartExporter(96));
    WritePlaces({});
    const int start = 20000;
    std::vector<Cell> first;
    for (int i = 1; i <= start; i++) {
        // Spreads the running number over both fields, so it can be read back from a CSV line or a
        // raw record. 20000 gives lac 1 and cell 20000, while 70000 would give lac 2 and cell
        // 4464. The area code starts at 1, and reading back subtracts that again.
        first.push_back({(WORD)(1 + (i >> 16)), (WORD)(i & 0xFFFF)});
    }
    WriteHistoryBytes(HistoryOf(first));
    std::atomic<bool> stop(false);
    std::atomic<int> appended(start), retries(0);
    std::wstring cells = DataFolderPath() + L"cells.dat";
    // No fatal assertion may stand between here and the join: it would return from the test with
    // the thread still joinable, and the thread's destructor would then end the whole process.
    std::thread monitor([&] {
        while (!stop) {
            // The number is taken for good only after its record is written. An append that fails
            // to open the file tries the same number again, so the sequence has no gaps for the
            // final check to stumble over.
            int n = appended + 1;
            CellEntry entry = {};
            entry.time.wMonth = 5;
            entry.time.wDay = 1;
            entry.time.wDayOfWeek = 3;
            entry.cellId = (WORD)(n & 0xFFFF);
            entry.lac = (WORD)(1 + (n >> 16));
            // The file is opened and closed for each record, which leaves moments when nobody
            // holds it and the export can empty it.
            FILE* file = _wfopen(cells.c_str(), L"ab");
            if (!file) {
                retries++;  // taken by the emptying: the next pass tries again
                Sleep(1);
                continue;
            }
            bool written = WriteHistoryRecord(&entry, file);
            fclose(file);
            if (written) {
                appended = n;
            }
            Sleep(n % 4 == 0 ? 1 : 0);
        }
    });
    std::vector<std::wstring> outputs;
    int nothing = 0;
    for (int run = 0; run < 25; run++) {
        std::wstring out = DataFolderPath() + L"run" + std::to_wstring(run) + L".csv";
        // The run itself: an emptied history between two appends is no box to answer.
        ExportOutcome outcome = RunExport(out.c_str(), false, true, DeviceCsvFormat);
        if (outcome == ExportNothing) {
            // The monitor had not appended since the last emptying: no file at all.
            nothing++;
            EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES)
                << "run " << run << " found nothing yet made a file";
            DeleteFileW(out.c_str());
            continue;
        }
        EXPECT_EQ(outcome, ExportWritten) << "run " << run;
        outputs.push_back(out);
    }
    stop = true;
    // The thread has to be finished before cells.dat is read, so that no append is under way and
    // the counter is final.
    monitor.join();
    // Every line and every record left, in the order of the numbers they carry.
    std::vector<int> seen;
    // The files are read in the order of their runs and the remaining history last. Each run takes
    // the oldest records, so the numbers should come out rising across all of them.
    for (const std::wstring& out : outputs) {
        if (GetFileAttributesW(out.c_str()) == INVALID_FILE_ATTRIBUTES) {
            continue;  // the history was empty at that run: no file is made
        }
        std::string text = ReadFileText(out);
        EXPECT_NE(text, "(missing)") << "a written export has its file";
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "a whole line";
            unsigned lac = 0, cell = 0;
            // The hour and minute are skipped with %*u, which sscanf doesn't count, so a good line
            // yields 2.
            ASSERT_EQ(
                sscanf(text.substr(at, end - at).c_str(), "01.05 %*u:%*u,%u,%u,", &lac, &cell), 2);
            seen.push_back((int)((lac - 1) << 16 | cell));
            at = end + 1;
        }
        DeleteFileW(out.c_str());
    }
    Bytes left = HistoryBytes();
    EXPECT_EQ(left.size() % 8, 0u) << "whole records only";
    for (size_t at = 0; at + 8 <= left.size(); at += 8) {
        // The second half of an 8-byte record holds the cell identity in the low word and the area
        // code in the high word, which are put back together as for the CSV lines.
        DWORD key = WordAt(left, at + 4);
        seen.push_back((int)(((key >> 16) - 1) << 16 | (key & 0xFFFF)));
    }
    // The right count together with seen[i] == i + 1 rules out a lost, doubled or misplaced
    // record. The check after the loop makes sure that appends really happened meanwhile, as
    // without them the test would pass trivially.
    ASSERT_EQ((int)seen.size(), (int)appended) << retries << " appends were retried";
    for (size_t i = 0; i < seen.size(); i++) {
        ASSERT_EQ(seen[i], (int)i + 1) << "at " << i;
    }
    EXPECT_GT((int)appended, start) << "the monitor appended meanwhile";
    printf("%d records appended during the exports, %d opens retried, %d runs found nothing\n",
           appended - start, (int)retries, nothing);
}

struct ItemPlace {
    int id;
    RECT units;  // left, top, width, height in dialog units
};
// In portrait the two texts stand below the icon, from 12 units on. In landscape they stand beside
// it, from 48.
const ItemPlace Portrait[] = {
    {201, {12, 12, 21, 20}}, {202, {12, 36, 70, 8}}, {203, {12, 48, 66, 8}}};
const ItemPlace Landscape[] = {
    {201, {12, 12, 21, 20}}, {202, {48, 12, 66, 8}}, {203, {48, 24, 66, 8}}};

// Each control where TEMPLATE's item puts it, through the dialog's own units.
void ExpectLayout(HWND dialog, const ItemPlace (&items)[3], const char* which) {
    for (const ItemPlace& item : items) {
        // Sizes are turned into edges before the mapping, so {12, 36, 70, 8} becomes {12, 36, 82,
        // 44}. MapDialogRect then scales the edges by the dialog's own font.
        RECT expected = {item.units.left, item.units.top, item.units.left + item.units.right,
                         item.units.top + item.units.bottom};
        MapDialogRect(dialog, &expected);
        HWND control = GetDlgItem(dialog, item.id);
        ASSERT_TRUE(control) << which << " " << item.id;
        RECT at = PlaceOf(control);
        EXPECT_EQ(at.left, expected.left) << which << " " << item.id;
        EXPECT_EQ(at.top, expected.top) << which << " " << item.id;
        EXPECT_EQ(at.right, expected.right) << which << " " << item.id;
        EXPECT_EQ(at.bottom, expected.bottom) << which << " " << item.id;
    }
}

// Made from template 105, full screen above its empty menu bar, with the Done button
// and the panel down; laid out by 106 when the screen is no higher than wide.
TEST_F(ExporterWindowTest, AboutFillsTheScreenInTheLayoutOfItsShape) {
    HWND window = StartExporter(GetDeviceCaps(GetDC(nullptr), LOGPIXELSX));
    ASSERT_TRUE(window);
    // The panel is raised first, so finding it hidden later shows that opening the dialog took it
    // down.
    SipShowIM(SIPF_ON);
    // A square screen counts as landscape.
    bool landscape = GetSystemMetrics(SM_CYSCREEN) <= GetSystemMetrics(SM_CXSCREEN);
    // The check runs on another thread while this one sits in the dialog's modal loop. A failed
    // assertion inside leaves just the lambda, and the returned flag tells whether a dialog came
    // up at all.
    bool found = DuringDialog(window, CommandAbout, [&](HWND dialog) {
        Sleep(200);
        EXPECT_EQ(WindowText(dialog), L"About skarn");
        RECT area = CeWorkArea();
        RECT own = PlaceOf(dialog);
        HWND bar = WaitForOwnedWindow(dialog, L"CeMenuBar", 2000);
        ASSERT_TRUE(bar) << "its empty menu bar";
        RECT barPlace = PlaceOf(bar);
        EXPECT_EQ(own.left, area.left);
        EXPECT_EQ(own.top, area.top);
        EXPECT_EQ(own.right, area.right);
        EXPECT_EQ(own.bottom, barPlace.top);
        EXPECT_EQ(barPlace.bottom, area.bottom);
        EXPECT_FALSE(IsWindowVisible(FindWindowW(L"CeInputPanel", nullptr)));
        ExpectLayout(dialog, landscape ? Landscape : Portrait, landscape ? "106" : "105");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, 202)), L"skarn Version 1.0");
        EXPECT_TRUE(SendMessageW(GetDlgItem(dialog, 201), STM_GETICON, 0, 0)) << "the icon";
        // The other layout moves every control, and back.
        EXPECT_TRUE(ApplyDialogLayout(dialog, landscape ? AboutPortrait : AboutLandscape));
        ExpectLayout(dialog, landscape ? Portrait : Landscape, landscape ? "105" : "106");
        EXPECT_TRUE(ApplyDialogLayout(dialog, landscape ? AboutLandscape : AboutPortrait));
        // Asked for again because the layout has now been applied twice, and the picture has to
        // survive that.
        EXPECT_TRUE(SendMessageW(GetDlgItem(dialog, 201), STM_GETICON, 0, 0)) << "the icon";
        EXPECT_FALSE(ApplyDialogLayout(dialog, 999)) << "no such template";
        // Its caption and its ok are the navigation bar's, as on the device: none of
        // its own, and the page in the window colour.
        EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION, 0) << "no caption of its own";
        EXPECT_EQ(GetDlgItem(dialog, IDOK), nullptr) << "no ok button of its own";
        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.bottom, own.bottom - own.top) << "its whole height is the page";
        HWND navigation = FindWindowW(L"HHTaskBar", nullptr);
        ASSERT_TRUE(navigation) << "the shell is up";
        EXPECT_TRUE(WaitUntil([&] { return WindowText(navigation) == L"About skarn"; }, 5000))
            << Utf8(WindowText(navigation));
        int dpi = GetDeviceCaps(GetDC(nullptr), LOGPIXELSY), height = 26 * dpi / 96;
        int width = GetSystemMetrics(SM_CXSCREEN);
        RECT okKey = {width - 30 * dpi / 96, 0, width, height};
        std::vector<DWORD> key, page;
        EXPECT_TRUE(WaitUntil(
            [&] {
                key = CaptureScreen(okKey);
                return std::count(key.begin(), key.end(), 0xFFFFFFu) > 10;
            },
            3000))
            << "the ok in white on the bar";
        // A strip of 18 rows just above the bar, below both layouts' items, so that it shows
        // nothing but the page's background.
        RECT low = {own.left, own.bottom - 20, own.right, own.bottom - 2};
        page = CaptureScreen(low);
        EXPECT_EQ(std::count(page.begin(), page.end(), 0xFFFFFFu), (long)page.size())
            << "the page is white";
        // A tap on the bar's ok ends it, as its Done button.
        Tap({width - 15 * dpi / 96, height / 2});
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 3000)) << "ok closes it";
        EXPECT_FALSE(IsWindow(bar)) << "and its bar";
    });
    EXPECT_TRUE(found);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(ExporterWindowTest, TwoItemsWithoutIdentifierFailTheLayout) {
    HWND window = StartExporter(96);
    ASSERT_TRUE(window);
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(900), RT_DIALOG);
    ASSERT_TRUE(found);
    // The dialog is modeless and its procedure leaves everything to the default handling, so no
    // program code moves the controls before ApplyDialogLayout does.
    HWND dialog = CreateDialogIndirectParamW(
        nullptr, (const DLGTEMPLATE*)LockResource(LoadResource(nullptr, found)), window,
        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(ApplyDialogLayout(dialog, 900));
    EXPECT_TRUE(ApplyDialogLayout(dialog, 901)) << "the same controls, each named once";
    RECT moved = {4, 30, 4 + 50, 30 + 14};
    MapDialogRect(dialog, &moved);
    RECT at = PlaceOf(GetDlgItem(dialog, 11));
    EXPECT_EQ(at.left, moved.left);
    EXPECT_EQ(at.top, moved.top);
    // A list box with nothing selected answers LB_ERR, while a control of another class would
    // answer 0. This shows that item 12 is still the list box after the layout.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 12), LB_GETCURSEL, 0, 0), LB_ERR);
    DestroyWindow(dialog);
}

}  // namespace
