// Naming a row's place in the monitor window: where a tap opens the edit box, what
// commits it, what a commit writes to places.dat and shows in the list.
#include <gtest/gtest.h>
#include <process.h>

#include "sip.h"
#include "window_bed.h"

namespace {

// The qvga geometry the bed's screen gives: margin 10, date column 75, rows of 19,
// a list 171 high, a scroll bar 13 wide.
const int Margin = 10, DateColumn = 75, RowHeight = 19, ListHeight = 171;
const int CellLeft = Margin + DateColumn, StripLeft = 220 - 13 - Margin - 8;

LPARAM At(int x, int y) {
    return MAKELPARAM(x, y);
}

LPARAM OnRow(int row) {
    return At(CellLeft + 20, Margin + row * RowHeight + RowHeight / 2);
}

std::wstring PlacesPath() {
    return DataFilePath(L"places.dat");
}

// The names that places.dat holds, with the number of cells of each.
std::vector<std::pair<std::wstring, int>> SavedPlaces() {
    std::vector<std::pair<std::wstring, int>> places;
    Bytes bytes = ReadFileBytes(PlacesPath());
    if (bytes.size() < 4) {
        return places;
    }
    for (size_t at = 4; at + 128 <= bytes.size(); at += 128) {
        std::wstring name((const wchar_t*)&bytes[at]);
        int cells = 0;
        for (int slot = 0; slot < PlaceCellSlots; slot++) {
            cells += WordAt(bytes, at + 64 + 4 * slot) != 0;
        }
        places.push_back({name, cells});
    }
    return places;
}

const wchar_t* PlaceOf(WORD cellId, WORD lac) {
    const PlaceRecord* place = FindPlaceByCell(cellId, lac);
    return place ? place->name : L"(none)";
}

class NameEditing : public testing::Test {
protected:
    void SetUp() override {
        saved = MonitorGeometry;
        FreePlaces();
        DeleteFileW(PlacesPath().c_str());
        PlacesFileUnread = false;
        TopRecordIndex = 0;
        // Cells 1..5 of area 7; cell 1 again in rows 2 and 4.
        WriteHistory({{5, 1, 8, 0, false, 1, 7},
                      {5, 1, 9, 0, false, 2, 7},
                      {5, 1, 10, 0, false, 1, 7},
                      {5, 1, 11, 0, false, 3, 7},
                      {5, 1, 12, 0, false, 1, 7}});
        window = CreateMonitor();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(MonitorGeometry.listHeight, ListHeight);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        Repaint();
    }
    void TearDown() override {
        if (NameEditor) {
            DestroyWindow(NameEditor);
            NameEditor = nullptr;
        }
        SipShowIM(SIPF_OFF);
        DestroyMonitor(window);
        FreePlaces();
        RemoveHistory();
        DeleteFileW(PlacesPath().c_str());
        PlacesFileUnread = false;
        MonitorGeometry = saved;
        Pump(50);
    }
    void Repaint() {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
    void Tap(LPARAM point) {
        EXPECT_EQ(SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point), 0);
    }
    void Type(const std::wstring& text) {
        for (wchar_t c : text) {
            SendMessageW(NameEditor, WM_CHAR, c, 1);
        }
    }
    // Opens the editor on ROW and types NAME.
    void Name(int row, const std::wstring& name) {
        Tap(OnRow(row));
        ASSERT_NE(NameEditor, nullptr);
        Type(name);
        ValidateRect(window, nullptr);
    }
    // Moves the window away and takes its update region, so that a commit's move
    // back and its invalidation show.
    void MoveAway() {
        MoveWindow(window, 0, 0, 100, 100, FALSE);
        ValidateRect(window, nullptr);
    }
    bool Invalidated() { return GetUpdateRect(window, nullptr, FALSE) != FALSE; }
    void ExpectClosedAndBack() {
        EXPECT_EQ(NameEditor, nullptr);
        EXPECT_FALSE(InputPanelUp());
        RECT r;
        GetWindowRect(window, &r);
        const Geometry& g = MonitorGeometry;
        EXPECT_EQ(r.left, g.windowX);
        EXPECT_EQ(r.top, g.windowY);
        EXPECT_EQ(r.right - r.left, g.windowWidth);
        EXPECT_EQ(r.bottom - r.top, g.windowHeight);
    }
    Geometry saved;
    HWND window = nullptr;
};

TEST_F(NameEditing, OpensOverTheCellColumnOfTheTappedRow) {
    Tap(OnRow(3));
    ASSERT_NE(NameEditor, nullptr);
    EXPECT_EQ(EditedCellKey, MakeCellKey(3, 7));
    EXPECT_EQ(ClassOf(NameEditor), L"Edit");
    EXPECT_EQ(GetParent(NameEditor), window);
    EXPECT_EQ(GetWindowLongPtrW(NameEditor, GWLP_ID), 0);
    // Its text scrolls past its width, so that a whole name fits; the box keeps its
    // border to itself.
    EXPECT_EQ(GetWindowLongPtrW(NameEditor, GWL_STYLE) & ~(LONG_PTR)(WS_CLIPSIBLINGS | WS_BORDER),
              WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL);
    EXPECT_EQ(GetWindowLongPtrW(NameEditor, GWL_EXSTYLE), 0);
    RECT r;
    GetWindowRect(NameEditor, &r);
    MapWindowPoints(nullptr, window, (POINT*)&r, 2);
    EXPECT_EQ(r.left, CellLeft);
    EXPECT_EQ(r.top, Margin + 3 * RowHeight);
    EXPECT_EQ(r.right - r.left, 220 - 2 * Margin - DateColumn - 13) << "up to the scroll bar";
    EXPECT_EQ(r.bottom - r.top, RowHeight + 1);
    EXPECT_EQ(WindowText(NameEditor), L"") << "empty, not the present name";
    EXPECT_TRUE(InputPanelUp());
    EXPECT_EQ(GetFocus(), NameEditor);
    // Enter only edits the text.
    Type(L"Home\r");
    EXPECT_NE(NameEditor, nullptr);
    EXPECT_EQ(FindPlaceByCell(3, 7), nullptr);
}

TEST_F(NameEditing, OnlyATapOnADrawnRowOfTheCellColumnOpensIt) {
    WriteHistory(NumberedRows(12));  // rows down to the list's end
    Repaint();
    struct {
        const char* what;
        LPARAM point;
        int row;  // -1: no editor opens
    } cases[] = {
        {"left edge of the cell column", At(CellLeft + 1, Margin + 1), 0},
        {"the date column's last pixel", At(CellLeft, Margin + 1), -1},
        {"in the date column", At(40, Margin + 30), -1},
        {"last pixel before the strip", At(StripLeft - 1, Margin + 30), 1},
        {"the 8-pixel strip", At(StripLeft, Margin + 30), -1},
        {"on the scroll bar's column", At(StripLeft + 10, Margin + 30), -1},
        {"the line y = margin", At(CellLeft + 20, Margin), -1},
        {"the list's last pixel row", At(CellLeft + 20, Margin + ListHeight - 1), 8},
        {"last pixel row of the fifth row", At(CellLeft + 20, Margin + 5 * RowHeight - 1), 4},
        {"the list's end", At(CellLeft + 20, Margin + ListHeight), -1},
        {"below the list", At(CellLeft + 20, 230), -1},
        {"x past 32767 is not negative", MAKELPARAM(0x8000 + CellLeft + 20, Margin + 2), -1},
        {"y above the window", MAKELPARAM(CellLeft + 20, (WORD)-5), -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An editor is open on the second row each time, and the tap commits it.
        std::wstring name = L"Place " + std::to_wstring(n++);
        Tap(OnRow(1));
        ASSERT_NE(NameEditor, nullptr);
        Type(name);
        Tap(c.point);
        EXPECT_STREQ(PlaceOf(2, 7), name.c_str()) << "committed";
        if (c.row < 0) {
            EXPECT_EQ(NameEditor, nullptr);
            EXPECT_FALSE(InputPanelUp());
        } else {
            ASSERT_NE(NameEditor, nullptr);
            RECT r;
            GetWindowRect(NameEditor, &r);
            MapWindowPoints(nullptr, window, (POINT*)&r, 2);
            EXPECT_EQ(r.top, Margin + c.row * RowHeight);
            EXPECT_EQ(WindowText(NameEditor), L"");
            CommitNameEditor();  // empty: names nothing
        }
    }
}

TEST_F(NameEditing, NoEditorForARowWithoutACell) {
    WriteHistory({{5, 1, 8, 0, false, 0, 0}, {5, 1, 9, 0, false, 2, 7}});
    Repaint();
    for (int row : {0, 2}) {  // cell 0 and area 0; past the last record
        SCOPED_TRACE(row);
        Tap(OnRow(1));
        Type(L"Work");
        Tap(OnRow(row));
        EXPECT_EQ(NameEditor, nullptr);
        EXPECT_FALSE(InputPanelUp());
        EXPECT_STREQ(PlaceOf(2, 7), L"Work");
    }
}

TEST_F(NameEditing, EveryScrollAndEachButtonCommits) {
    struct {
        const char* what;
        UINT msg;
        WPARAM wParam;
        HWND* control;
    } cases[] = {
        {"line down", WM_VSCROLL, SB_LINEDOWN, &ScrollBar},
        {"line up", WM_VSCROLL, SB_LINEUP, &ScrollBar},
        {"page down", WM_VSCROLL, SB_PAGEDOWN, &ScrollBar},
        {"page up", WM_VSCROLL, SB_PAGEUP, &ScrollBar},
        {"thumb track", WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 0), &ScrollBar},
        {"thumb position", WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2), &ScrollBar},
        {"end of scroll, nothing moves", WM_VSCROLL, SB_ENDSCROLL, &ScrollBar},
        {"Autostart", WM_COMMAND, 0, &AutostartCheck},
        {"?", WM_COMMAND, 0, &HelpButton},
        {"Hide", WM_COMMAND, 0, &HideButton},
    };
    // The page opens in the browser (or nowhere, on the host), closed after; the
    // autostart shortcut is taken away after.
    std::wstring browser = ReadHttpsCommand();
    WriteHttpsCommand(L"\"C:\\no such folder\\browser.exe\" \"%1\"");
    DeleteFileW(AutostartShortcut().c_str());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TopRecordIndex = 0;
        ShowWindow(window, SW_SHOW);
        Repaint();
        std::wstring name = L"Place " + std::to_wstring(n++);
        Name(3, name);
        MoveAway();
        SendMessageW(window, c.msg, c.wParam, (LPARAM)*c.control);
        ExpectClosedAndBack();
        if (IsWindowVisible(window)) {
            EXPECT_TRUE(Invalidated());
        }
        EXPECT_STREQ(PlaceOf(3, 7), name.c_str());
        auto places = SavedPlaces();
        ASSERT_EQ(places.size(), 1u) << "the cell left its old place";
        EXPECT_EQ(places[0].first, name);
    }
    DeleteFileW(AutostartShortcut().c_str());
    WriteHttpsCommand(browser);
    CloseBrowser();
}

// Spaces alone would be a place that no row can show.
TEST_F(NameEditing, AnEmptyOrBlankTextNamesNothingButStillCloses) {
    for (const wchar_t* typed : {L"", L"   "}) {
        Name(1, typed);
        MoveAway();
        Tap(At(40, 40));
        ExpectClosedAndBack();
        // Only where the box was needs painting again.
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(window, update, FALSE);
        EXPECT_FALSE(PtInRegion(update, 20, 15)) << "the list is not invalidated";
        DeleteObject(update);
        EXPECT_EQ(GetFileAttributesW(PlacesPath().c_str()), INVALID_FILE_ATTRIBUTES) << "no save";
        EXPECT_EQ(FindPlaceByCell(2, 7), nullptr);
    }
}

unsigned __stdcall AnswerNo(void* owner) {
    HWND box = WaitForOwnedWindow((HWND)owner, L"#32770", 10000);
    if (box) {
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), (LPARAM)GetDlgItem(box, IDNO));
    }
    return 0;
}

// No to the close question hides the window as Hide does: the name is kept and
// the input panel goes with the box.
TEST_F(NameEditing, NoToTheCloseQuestionCommitsAndTakesThePanelDown) {
    Name(1, L"Дача");
    ASSERT_TRUE(InputPanelUp());
    HANDLE helper = (HANDLE)_beginthreadex(nullptr, 0, AnswerNo, window, 0, nullptr);
    SendMessageW(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(helper, 10000);
    CloseHandle(helper);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(NameEditor, nullptr);
    EXPECT_FALSE(InputPanelUp());
    EXPECT_STREQ(PlaceOf(2, 7), L"Дача");
}

// A record that arrives while the box is open: the rows stay under it, and the list
// follows the new record once the name is committed.
TEST_F(NameEditing, TheListStaysUnderAnOpenEditor) {
    WriteHistory(NumberedRows(9));  // a full page, its end in sight
    Repaint();
    ASSERT_EQ(TopRecordIndex, 0u);
    Tap(OnRow(3));
    ASSERT_NE(NameEditor, nullptr);
    WriteHistory(NumberedRows(10));
    FollowNewRecord();  // what the pass does after its append
    Repaint();
    EXPECT_EQ(TopRecordIndex, 0u);
    EXPECT_EQ(VisibleRowKeys[3], MakeCellKey(4, 7)) << "the tapped row is still row 3";
    Type(L"Дача");
    Tap(At(40, 40));
    EXPECT_EQ(NameEditor, nullptr);
    EXPECT_STREQ(PlaceOf(4, 7), L"Дача");
    UpdateWindow(window);
    EXPECT_EQ(TopRecordIndex, 1u) << "the newest record shows after the commit";
    EXPECT_EQ(VisibleRowKeys[8], MakeCellKey(10, 7));
}

TEST_F(NameEditing, ATapInTheBoxAndHidingTheWindowLeaveItOpen) {
    Tap(OnRow(2));
    ASSERT_NE(NameEditor, nullptr);
    HWND editor = NameEditor;
    Type(L"Дача");
    RECT r;
    GetWindowRect(editor, &r);
    ::Tap({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    Pump(200);
    EXPECT_EQ(NameEditor, editor);
    EXPECT_EQ(WindowText(editor), L"Дача");

    // Enter on the window hides it; shown again, the editor is there as it was.
    SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    ShowWindow(window, SW_SHOW);
    EXPECT_EQ(NameEditor, editor);
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(FindPlaceByCell(1, 7), nullptr);
    Tap(At(40, 40));
    EXPECT_STREQ(PlaceOf(1, 7), L"Дача");
}

// The cell column of each row on screen, as the user sees it.
std::vector<std::vector<DWORD>> CellColumns(HWND window, int rows) {
    std::vector<std::vector<DWORD>> columns;
    for (int row = 0; row < rows; row++) {
        RECT area = {CellLeft, Margin + row * RowHeight + 1, StripLeft,
                     Margin + (row + 1) * RowHeight};
        MapWindowPoints(window, nullptr, (POINT*)&area, 2);
        columns.push_back(CaptureScreen(area));
    }
    return columns;
}

TEST_F(NameEditing, ACellMovedToAnotherPlaceShowsItInEveryRow) {
    AssignCellToPlace(L"Alpha", MakeCellKey(1, 7));
    AssignCellToPlace(L"Alpha", MakeCellKey(3, 7));
    Repaint();
    Pump(100);
    auto before = CellColumns(window, 5);

    Name(2, L"Beta");
    Tap(At(40, 40));
    UpdateWindow(window);
    std::vector<std::vector<DWORD>> after;
    WaitUntil(
        [&] {
            after = CellColumns(window, 5);
            return after[0] != before[0];
        },
        5000);
    for (int row : {0, 2, 4}) {
        SCOPED_TRACE(row);
        EXPECT_NE(after[row], before[row]) << "repainted with the new name";
        EXPECT_EQ(after[row], after[0]);
    }
    EXPECT_EQ(after[3], before[3]) << "the other cell of Alpha";
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(SavedPlaces(),
              (std::vector<std::pair<std::wstring, int>>{{L"Alpha", 1}, {L"Beta", 1}}));
}

TEST_F(NameEditing, ASeventeenthCellStartsASecondRecordOfThePlace) {
    for (WORD cell = 100; cell < 116; cell++) {
        AssignCellToPlace(L"Home", MakeCellKey(cell, 7));
    }
    Name(1, L"HOME");
    Tap(At(40, 40));
    EXPECT_STREQ(PlaceOf(2, 7), L"HOME");
    EXPECT_EQ(SavedPlaces(),
              (std::vector<std::pair<std::wstring, int>>{{L"Home", 16}, {L"HOME", 1}}));
}

// The text scrolls: a box narrower than the name still takes all 31 characters.
TEST_F(NameEditing, TakesAll31CharactersWhateverItsWidth) {
    const std::wstring letters(40, L'Ж');
    Tap(OnRow(1));
    ASSERT_NE(NameEditor, nullptr);
    Type(letters);
    EXPECT_EQ(WindowText(NameEditor), letters.substr(0, 31));
    Tap(At(5, 5));
    EXPECT_EQ(std::wstring(PlaceOf(2, 7)), letters.substr(0, 31));
}

TEST_F(NameEditing, TakesNoMoreThanThe31CharactersAPlaceKeeps) {
    // The box holds what fits its width; a landscape screen's box is wide enough
    // for more than 31 narrow characters.
    MonitorGeometry = ScreenGeometry(320, 240, 13, 26);
    Repaint();
    const Geometry& g = MonitorGeometry;
    const LPARAM row1 = At(g.margin + g.dateColumnWidth + 20, g.margin + g.rowHeight + 5);
    const std::wstring dots(40, L'.'), smile = L"\xD83D\xDE00";
    struct {
        const char* what;
        std::wstring typed;
        std::wstring kept;
    } cases[] = {
        {"40 narrow characters", dots, dots.substr(0, 31)},
        {"a pair that would end past the limit", dots.substr(0, 30) + smile + L".",
         dots.substr(0, 30)},
        {"a pair that ends at the limit", dots.substr(0, 29) + smile, dots.substr(0, 29) + smile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tap(row1);
        ASSERT_NE(NameEditor, nullptr);
        Type(c.typed);
        EXPECT_LE(WindowText(NameEditor).size(), 31u);
        Tap(At(5, 5));
        EXPECT_EQ(std::wstring(PlaceOf(2, 7)), c.kept);
        auto places = SavedPlaces();
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0].first, c.kept);
    }
}

TEST_F(NameEditing, APlacesFileThatCouldNotBeLoadedIsNotSavedOver) {
    struct {
        const char* what;
        Bytes file;
        bool saved;
    } cases[] = {
        {"a negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'x', 0}, false},
        {"no file", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreePlaces();
        DeleteFileW(PlacesPath().c_str());
        if (!c.file.empty()) {
            WriteFileBytes(PlacesPath(), c.file);
        }
        LoadPlaceTable();
        Name(1, L"Office");
        Tap(At(40, 40));
        EXPECT_STREQ(PlaceOf(2, 7), L"Office") << "named all the same";
        if (c.saved) {
            EXPECT_EQ(SavedPlaces(), (std::vector<std::pair<std::wstring, int>>{{L"Office", 1}}));
        } else {
            EXPECT_EQ(ReadFileBytes(PlacesPath()), c.file) << "left as it was";
        }
    }
}

}  // namespace
