// The history list: what it draws, what a paint leaves for the other parts of the
// monitor, and how the scroll bar and the arrow keys move it.
#include <gtest/gtest.h>

#include <algorithm>

#include "window_bed.h"

namespace {

const COLORREF White = RGB(255, 255, 255);
const COLORREF Black = RGB(0, 0, 0);
const COLORREF Grey = 0x00808080;
const COLORREF WeekendRed = 0x002317BC;
const COLORREF Outside = RGB(255, 0, 255);

// One row as the user should see it: the date text in its colour, the grey text at
// the left of the cell column and the black text at its right.
struct ShownRow {
    Row row;
    const wchar_t* date;
    COLORREF dateColour;
    const wchar_t* grey;
    const wchar_t* black;
};

const ShownRow QvgaRows[] = {
    {{3, 15, 14, 7, false, 0x1234, 0x5678}, L"15.03 14:07", Black, L"4660 22136", nullptr},
    {{3, 18, 9, 5, true, 77, 3}, L"18.03 09:05", WeekendRed, L"0077 0003", nullptr},
    {{12, 31, 23, 59, false, 501, 7}, L"31.12 23:59", Black, nullptr, L"Office Tower"},
    {{1, 1, 0, 0, true, 502, 7}, L"01.01 00:00", WeekendRed, L"0502", L"Home Street"},
    {{6, 2, 8, 30, false, 0, 0}, L"02.06 08:30", Black, L"0000 0000", nullptr},
    {{7, 4, 12, 0, false, 65535, 65535}, L"04.07 12:00", Black, L"65535 65535", nullptr},
    {{2, 29, 6, 1, false, 9, 1234}, L"29.02 06:01", Black, L"0009 1234", nullptr},
    {{4, 30, 18, 45, true, 503, 8}, L"30.04 18:45", WeekendRed, L"0503", L"Tom & Jerry"},
    {{10, 9, 7, 7, false, 100, 200}, L"09.10 07:07", Black, L"0100 0200", nullptr},
    // Drawn below the bitmap, out of sight; its key is kept.
    {{10, 9, 7, 8, false, 4242, 1}, nullptr, Black, nullptr, nullptr},
    {{10, 9, 7, 9, false, 4243, 1}, nullptr, Black, nullptr, nullptr},
    {{10, 9, 7, 10, false, 4244, 1}, nullptr, Black, nullptr, nullptr},
};
const int QvgaRowCount = sizeof QvgaRows / sizeof QvgaRows[0];

class HistoryView : public testing::Test {
protected:
    void SetUp() override {
        saved = MonitorGeometry;
        MonitorGeometry = ScreenGeometry(240, 320, 13, 26);
        TopRecordIndex = 0;
        FreePlaces();
        AssignCellToPlace(L"Office Tower", MakeCellKey(501, 7));
        AssignCellToPlace(L"Home Street", MakeCellKey(502, 7));
        AssignCellToPlace(L"Tom & Jerry", MakeCellKey(503, 8));
    }
    void TearDown() override {
        FreePlaces();
        RemoveHistory();
        MonitorGeometry = saved;
        TopRecordIndex = 0;
    }
    static std::vector<Row> Rows() {
        std::vector<Row> rows;
        for (const ShownRow& shown : QvgaRows) {
            rows.push_back(shown.row);
        }
        return rows;
    }
    Geometry saved;
};

// The list as it should look at the qvga geometry, drawn from its parts: the
// frame, the separators and the texts of each row in their columns.
void DrawExpectedList(Canvas& canvas, int visibleRows, const ShownRow* rows) {
    const int width = 187, height = 171, rowHeight = 19;
    GdiFlush();
    for (int y = 0; y < height; y++) {
        canvas.bits[y * canvas.width] = 0;
    }
    for (int x = 0; x < width; x++) {
        canvas.bits[x] = 0;
        canvas.bits[(height - 1) * canvas.width + x] = 0;
    }
    SetBkMode(canvas.dc, TRANSPARENT);
    for (int i = 0; i < visibleRows; i++) {
        int top = i * rowHeight, bottom = top + rowHeight;
        const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        RECT date = {4, top, 79, bottom};
        RECT cell = {79, top, 184, bottom};
        SetTextColor(canvas.dc, rows[i].dateColour);
        DrawTextW(canvas.dc, rows[i].date, -1, &date, flags);
        if (rows[i].grey) {
            SetTextColor(canvas.dc, Grey);
            DrawTextW(canvas.dc, rows[i].grey, -1, &cell, flags);
        }
        if (rows[i].black) {
            SetTextColor(canvas.dc, Black);
            DrawTextW(canvas.dc, rows[i].black, -1, &cell, flags | DT_RIGHT);
        }
        GdiFlush();
        if (bottom < height) {
            for (int x = 1; x < width; x++) {
                canvas.bits[bottom * canvas.width + x] = 0;
            }
        }
    }
    GdiFlush();
}

// Compares the list drawn at (10, 10) of SHOT with EXPECTED, and everything
// around it with the colour it had.
void ExpectListLooksLike(const Canvas& shot, const Canvas& expected) {
    int wrong = 0;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            bool inList = x >= 10 && x < 10 + expected.width && y >= 10 && y < 10 + expected.height;
            COLORREF want = inList ? expected.At(x - 10, y - 10) : Outside;
            COLORREF got = shot.At(x, y);
            if (got != want && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                              << ", expected " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(HistoryView, DrawsTheRowsOfTheQvgaExample) {
    WriteHistory(Rows());
    Canvas shot(240, 320, Outside);
    DrawHistory(shot.dc, 10, 10);

    Canvas expected(187, 171, White);
    DrawExpectedList(expected, 9, QvgaRows);
    ExpectListLooksLike(shot, expected);

    // The colours themselves, row by row (rows are 19 pixels from y = 10).
    auto rowArea = [](int row, int left, int right) {
        return RECT{10 + left, 10 + row * 19 + 1, 10 + right, 10 + row * 19 + 19};
    };
    RECT date1 = rowArea(1, 3, 78), cell1 = rowArea(1, 79, 184);
    EXPECT_GT(shot.Count(date1, WeekendRed), 0) << "weekend date in red";
    EXPECT_EQ(shot.Count(cell1, WeekendRed), 0) << "cell column of a weekend row";
    RECT date0 = rowArea(0, 3, 78), cell0 = rowArea(0, 79, 184);
    EXPECT_EQ(shot.Count(date0, WeekendRed), 0);
    EXPECT_GT(shot.Count(date0, Black), 0);
    EXPECT_GT(shot.Count(cell0, Grey), 0) << "numbers of an unnamed cell in grey";
    EXPECT_EQ(shot.Count(cell0, Black), 0);
    RECT cell2 = rowArea(2, 79, 184);
    EXPECT_EQ(shot.Count(cell2, Grey), 0) << "a 12-character name stands alone";
    EXPECT_GT(shot.Count(cell2, Black), 0);
    RECT left3 = rowArea(3, 79, 110), right3 = rowArea(3, 110, 184);
    EXPECT_GT(shot.Count(left3, Grey), 0) << "an 11-character name has the cell beside it";
    EXPECT_GT(shot.Count(right3, Black), 0);
}

TEST_F(HistoryView, KeepsTheKeyOfEveryRowDrawnIncludingTheOneOutOfSight) {
    WriteHistory(Rows());
    for (CellKey& key : VisibleRowKeys) {
        key = 0xDEAD;
    }
    Canvas shot(240, 320, Outside);
    DrawHistory(shot.dc, 10, 10);

    for (int i = 0; i < VisibleRowSlots; i++) {
        CellKey want = i < 10 ? MakeCellKey(QvgaRows[i].row.cellId, QvgaRows[i].row.lac) : 0;
        EXPECT_EQ(VisibleRowKeys[i], want) << "row " << i;
    }
    EXPECT_EQ(VisibleRowKeys[4], 0u) << "cell 0 in area 0 is drawn but has no key";
    EXPECT_EQ(HistoryRecordCount, QvgaRowCount);
    EXPECT_EQ(HistoryEndReached, 0);
}

struct KeysCase {
    int records;
    int strayBytes;
    UINT32 top;
    int rowsDrawn;
    int endReached;
    UINT32 shownTop;  // the position past the end shows the last page
};

TEST_F(HistoryView, RowsDrawnAndTheEndReachedByFileAndPosition) {
    const KeysCase cases[] = {
        {12, 0, 0, 10, 0, 0},          // more than fit: the loop stops on height
        {11, 0, 0, 10, 0, 0},          // the eleventh is read but does not fit
        {10, 0, 0, 10, 1, 0},          // all fit, then the read fails
        {5, 3, 0, 5, 1, 0},            // a part of a record ends the list
        {12, 0, 3, 9, 1, 3},           // the rest from a later top row
        {12, 0, 11, 1, 1, 11},         // the last record alone
        {12, 0, 12, 9, 1, 3},          // past the end: the last page
        {12, 0, 0x20000001, 9, 1, 3},  // far past the end: no wrap, the last page
        {5, 0, 7, 5, 1, 0},            // past the end of a short history: all of it
        {0, 0, 4, 0, 1, 0},            // an empty history
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, top " << c.top);
        std::vector<Row> rows = NumberedRows(c.records);
        WriteHistory(rows, c.strayBytes);
        TopRecordIndex = c.top;
        for (CellKey& key : VisibleRowKeys) {
            key = 0xDEAD;
        }
        HistoryEndReached = 1 - c.endReached;
        Canvas shot(240, 320, Outside);
        DrawHistory(shot.dc, 10, 10);

        EXPECT_EQ(HistoryRecordCount, c.records);
        EXPECT_EQ(HistoryEndReached, c.endReached);
        EXPECT_EQ(TopRecordIndex, c.shownTop);
        for (int i = 0; i < VisibleRowSlots; i++) {
            CellKey want = i < c.rowsDrawn ? MakeCellKey(rows[c.shownTop + i].cellId, 7) : 0;
            ASSERT_EQ(VisibleRowKeys[i], want) << "row " << i;
        }
        // Text of the first row shows exactly when a row was drawn.
        RECT firstRow = {14, 12, 190, 28};
        EXPECT_EQ(shot.Count(firstRow, Black) > 0, c.rowsDrawn > 0);
    }
}

struct FollowCase {
    const char* what;
    int records;  // at the first paint
    UINT32 top;
    int now;       // records at the second paint
    int appended;  // of those, appended by passes since the first paint
    UINT32 shownTop;
    int rowsShown;  // in sight, of the nine
};

TEST_F(HistoryView, FollowsNewRecordsOnlyWhenTheNewestWouldFallOutOfSight) {
    const FollowCase cases[] = {
        {"two shown, one more", 2, 0, 3, 1, 0, 3},
        {"opened on an empty history", 0, 0, 3, 3, 0, 3},
        {"a full page, one more", 9, 0, 10, 1, 1, 9},
        {"eight shown, three more", 8, 0, 11, 3, 2, 9},
        {"the end of a long history", 30, 21, 32, 2, 23, 9},
        {"scrolled back: stays", 30, 5, 32, 2, 5, 9},
        {"the last record alone, one more", 30, 29, 31, 1, 29, 2},
        {"replaced by a shorter history", 30, 25, 4, 0, 0, 4},
        {"emptied, then new records", 30, 21, 3, 3, 0, 3},
        {"emptied below a page", 30, 21, 12, 0, 3, 9},
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryFollowsEnd = 0;
        WriteHistory(NumberedRows(c.records));
        TopRecordIndex = c.top;
        Canvas first(240, 320, Outside);
        DrawHistory(first.dc, 10, 10);

        WriteHistory(NumberedRows(c.now));
        for (int i = 0; i < c.appended; i++) {
            FollowNewRecord();  // what the pass does after each append
        }
        Canvas shot(240, 320, Outside);
        DrawHistory(shot.dc, 10, 10);
        EXPECT_EQ(TopRecordIndex, c.shownTop);
        // A row is in sight when its text shows; the newest record is one of them.
        int shown = 0;
        for (int row = 0; row < 9; row++) {
            RECT text = {14, 10 + 19 * row + 2, 190, 10 + 19 * row + 18};
            shown += shot.Count(text, Black) > 0 ? 1 : 0;
        }
        EXPECT_EQ(shown, c.rowsShown);
        if (c.now > 0 && c.now - (int)c.shownTop <= 9) {
            EXPECT_EQ(VisibleRowKeys[c.now - 1 - c.shownTop], MakeCellKey((WORD)c.now, 7))
                << "the newest record is in sight";
        }
    }
    HistoryFollowsEnd = 0;
}

TEST_F(HistoryView, ALongNameEndsInAnEllipsisInsideItsColumn) {
    const WCHAR* name = L"\u02BCab & Co long place name here";
    AssignCellToPlace(name, MakeCellKey(600, 9));
    WriteHistory({{3, 15, 14, 7, false, 600, 9}});
    Canvas shot(240, 320, Outside);
    DrawHistory(shot.dc, 10, 10);

    // As the name's own text, cut at its end: the first letters are there.
    Canvas expected(240, 320, Outside);
    RECT cell = {10 + 79, 10, 10 + 184, 10 + 19};
    SetBkMode(expected.dc, TRANSPARENT);
    SetTextColor(expected.dc, Black);
    WCHAR stored[PlaceNameLength];
    lstrcpynW(stored, name, PlaceNameLength);
    DrawTextW(expected.dc, stored, -1, &cell,
              DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX | DT_END_ELLIPSIS);
    GdiFlush();
    int wrong = 0;
    for (int y = cell.top + 1; y < cell.bottom; y++) {
        for (int x = 10 + 1; x < 10 + 187; x++) {
            bool inColumn = x >= cell.left && x < cell.right;
            bool black = shot.At(x, y) == Black;
            if (inColumn ? black != (expected.At(x, y) == Black) : (black && x >= 10 + 79)) {
                wrong++;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The name starts whole near the left end of its column: the ellipsis is at
    // the right, no letter is cut at the left.
    int leftmost = cell.right;
    for (int y = cell.top + 1; y < cell.bottom; y++) {
        for (int x = cell.left; x < cell.right; x++) {
            if (shot.At(x, y) == Black && x < leftmost) {
                leftmost = x;
            }
        }
    }
    EXPECT_GT(leftmost, cell.left) << "not cut at the left edge";
    EXPECT_LT(leftmost, cell.left + 16) << "the column filled";
}

TEST_F(HistoryView, WithoutAHistoryFileShowsTheFrameAndKeepsTheLastPaint) {
    RemoveHistory();
    HistoryRecordCount = 77;
    HistoryEndReached = 1;
    VisibleRowKeys[0] = 5;
    Canvas shot(240, 320, Outside);
    DrawHistory(shot.dc, 10, 10);

    Canvas expected(187, 171, White);
    DrawExpectedList(expected, 0, QvgaRows);
    ExpectListLooksLike(shot, expected);
    EXPECT_EQ(HistoryRecordCount, 77);
    EXPECT_EQ(HistoryEndReached, 1);
    EXPECT_EQ(VisibleRowKeys[0], 5u);
}

TEST_F(HistoryView, StopsAtTheRowsItCanKeep) {
    // Rows of 2 pixels in a 300-pixel list would make 160 rows.
    MonitorGeometry.rowHeight = 2;
    MonitorGeometry.listHeight = 300;
    std::vector<Row> rows = NumberedRows(200);
    WriteHistory(rows);
    Canvas shot(240, 320, Outside);
    DrawHistory(shot.dc, 10, 10);

    EXPECT_EQ(VisibleRowKeys[VisibleRowSlots - 1], MakeCellKey(128, 7));
    EXPECT_EQ(HistoryEndReached, 0);
    // Separators at the right end of the list, where no text reaches: every row
    // down to the 128th, none after it.
    EXPECT_EQ(shot.At(190, 10 + 2 * 128), Black);
    EXPECT_EQ(shot.At(190, 10 + 2 * 129), White);
    EXPECT_EQ(shot.At(190, 10 + 2 * 140), White);
}

TEST_F(HistoryView, AVgaScreenDrawsTwiceAsLargeRows) {
    MonitorGeometry = ScreenGeometry(480, 640, 26, 52);
    ASSERT_EQ(MonitorGeometry.listHeight, 304);
    WriteHistory(NumberedRows(12));
    Canvas shot(480, 640, Outside);
    DrawHistory(shot.dc, 20, 20);

    // 8 rows of 38 show, a ninth is kept out of sight (342 <= 304 + 40).
    EXPECT_EQ(VisibleRowKeys[8], MakeCellKey(9, 7));
    EXPECT_EQ(VisibleRowKeys[9], 0u);
    const int width = 440 - 26 - 40;
    EXPECT_EQ(shot.At(20 + width - 1, 20 + 38), Black) << "separator to the buffer's end";
    EXPECT_EQ(shot.At(20 + width, 20 + 38), Outside) << "nothing beyond the buffer";
    EXPECT_EQ(shot.At(20, 20 + 303), Black) << "bottom of the frame";
    EXPECT_EQ(shot.At(25, 20 + 304), Outside);
}

// A name at the right of its row keeps off the scroll bar by a gap that grows with
// the bar's width, and is drawn whole: the same ink as the name drawn alone.
TEST_F(HistoryView, ANameAtTheRightKeepsOffTheScrollBarAndIsDrawnWhole) {
    struct Screen {
        int width, height, scrollBar, caption;
    };
    const wchar_t* names[] = {L"Дом", L"Мамина квартира"};
    for (Screen screen : {Screen{240, 320, 13, 26}, Screen{480, 640, 26, 52}}) {
        MonitorGeometry =
            ScreenGeometry(screen.width, screen.height, screen.scrollBar, screen.caption);
        const Geometry& g = MonitorGeometry;
        FreePlaces();
        AssignCellToPlace(names[0], MakeCellKey(501, 7));
        AssignCellToPlace(names[1], MakeCellKey(502, 7));
        WriteHistory({{3, 15, 14, 7, false, 501, 7}, {3, 15, 14, 8, false, 502, 7}});
        Canvas shot(screen.width, screen.height, Outside);
        DrawHistory(shot.dc, g.margin, g.margin);
        const int width = g.windowWidth - g.scrollBarWidth - 2 * g.margin;
        const int gap = screen.scrollBar * 3 / 13;
        for (int row = 0; row < 2; row++) {
            int rightmost = -1, ink = 0;
            for (int y = row * g.rowHeight + 1; y < (row + 1) * g.rowHeight; y++) {
                for (int x = 4 + g.dateColumnWidth; x < width; x++) {
                    if (shot.At(g.margin + x, g.margin + y) == Black) {
                        rightmost = std::max(rightmost, x);
                        ink++;
                    }
                }
            }
            EXPECT_GE(rightmost, 0) << screen.width << " row " << row;
            EXPECT_LT(rightmost, width - gap) << screen.width << " row " << row << ": off the bar";
            Canvas alone(2 * screen.width, g.rowHeight, White);
            SetBkMode(alone.dc, TRANSPARENT);
            RECT place = {0, 0, screen.width, g.rowHeight};
            DrawTextW(alone.dc, names[row], -1, &place,
                      DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
            GdiFlush();
            RECT all = {0, 0, 2 * screen.width, g.rowHeight};
            EXPECT_EQ(ink, alone.Count(all, Black)) << screen.width << " row " << row << ": whole";
        }
    }
}

// The monitor window in this process, hidden, for scrolling and painting.
class HistoryWindow : public HistoryView {
protected:
    void SetUp() override {
        HistoryView::SetUp();
        window = CreateMonitor();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyMonitor(window);
        HistoryView::TearDown();
    }
    HWND window = nullptr;
};

struct ScrollCase {
    WORD code;
    SHORT thumb;
    UINT32 from;
    INT32 count;
    UINT32 to;
};

TEST_F(HistoryWindow, ScrollCodesMoveTheTopRowWithinTheHistory) {
    const ScrollCase cases[] = {
        {SB_LINEUP, 0, 0, 100, 0},
        {SB_LINEUP, 0, 5, 100, 4},
        {SB_LINEDOWN, 0, 5, 100, 6},
        {SB_LINEDOWN, 0, 99, 100, 99},
        {SB_PAGEUP, 0, 20, 100, 11},
        {SB_PAGEUP, 0, 10, 100, 1},
        {SB_PAGEUP, 0, 9, 100, 0},
        {SB_PAGEUP, 0, 3, 100, 0},
        {SB_PAGEDOWN, 0, 5, 100, 14},
        {SB_PAGEDOWN, 0, 95, 100, 99},
        {SB_THUMBTRACK, 42, 5, 100, 42},
        {SB_THUMBTRACK, 500, 5, 100, 99},
        {SB_THUMBTRACK, 32767, 5, 40000, 32767},
        {SB_THUMBTRACK, (SHORT)33000, 5, 40000, 33000},
        {SB_THUMBTRACK, (SHORT)65535, 5, 40000, 39999},
        {SB_THUMBPOSITION, 42, 5, 100, 5},
        {SB_TOP, 0, 5, 100, 5},
        {SB_BOTTOM, 0, 5, 100, 5},
        {SB_ENDSCROLL, 0, 5, 100, 5},
        {SB_ENDSCROLL, 0, 50, 10, 9},  // the history was emptied below the list
        {SB_LINEDOWN, 0, 0, 0, 0},
        {SB_PAGEDOWN, 0, 0, 0, 0},
        {SB_THUMBTRACK, 5, 0, 0, 0},
        {SB_LINEUP, 0, 3, 0, 0},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " thumb " << c.thumb << " from "
                                        << c.from << " of " << c.count);
        TopRecordIndex = c.from;
        HistoryRecordCount = c.count;
        LRESULT result =
            SendMessageW(window, WM_VSCROLL, MAKEWPARAM(c.code, (WORD)c.thumb), (LPARAM)ScrollBar);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(TopRecordIndex, c.to);
    }
}

TEST_F(HistoryWindow, TheThumbReachesTheNewestOfAMillionRecords) {
    const int records = 1000000;
    WriteHistory(NumberedRows(records));
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    UpdateWindow(window);
    RECT bar;
    GetWindowRect(ScrollBar, &bar);
    const LONG x = (bar.left + bar.right) / 2;
    const LONG arrow = bar.right - bar.left;  // the arrows are square

    // The thumb from the top to the bottom of the bar.
    Drag({x, bar.top + arrow + 2}, {x, bar.bottom - 1});
    UpdateWindow(window);
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(ScrollBar, SB_CTL, &info));
    const UINT32 bottom = (UINT32)(records - 9);  // the last page: the newest on its last row
    EXPECT_EQ(TopRecordIndex, bottom);
    EXPECT_EQ(info.nPos, (int)bottom) << "the thumb stays at the bottom";
    EXPECT_EQ(VisibleRowKeys[8], MakeCellKey((WORD)records, 7));

    // And half way down: the record in the middle, not the position modulo 65,536.
    Drag({x, bar.bottom - arrow - 2}, {x, (bar.top + bar.bottom) / 2});
    UpdateWindow(window);
    EXPECT_GT(TopRecordIndex, (UINT32)(records / 2 - 20000));
    EXPECT_LT(TopRecordIndex, (UINT32)(records / 2 + 20000));
    ShowWindow(window, SW_HIDE);
}

TEST_F(HistoryWindow, ArrowKeysScrollByLineAndPage) {
    struct {
        WPARAM key;
        UINT32 to;
    } cases[] = {
        {VK_LEFT, 11}, {VK_UP, 19}, {VK_RIGHT, 29}, {VK_DOWN, 21}, {'A', 20}, {VK_NEXT, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        TopRecordIndex = 20;
        HistoryRecordCount = 100;
        EXPECT_EQ(SendMessageW(window, WM_KEYDOWN, c.key, 0), 0);
        EXPECT_EQ(TopRecordIndex, c.to);
    }
}

TEST_F(HistoryWindow, APaintSetsTheScrollBarFromWhatItFound) {
    struct {
        int records;  // -1: no history file
        UINT32 top;
        int max;
        UINT page;  // the bar gives no more page than its range holds
        int pos;
    } cases[] = {
        {0, 0, 0, 1, 0},
        {1, 0, 0, 1, 0},
        {30, 4, 29, 9, 4},  // positions are the indexes of the records
        {-1, 2, 29, 9, 2},  // the count of the last paint that found the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records");
        if (c.records < 0) {
            RemoveHistory();
        } else {
            WriteHistory(NumberedRows(c.records));
        }
        TopRecordIndex = c.top;
        InvalidateRect(window, nullptr, FALSE);
        SendMessageW(window, WM_PAINT, 0, 0);
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(ScrollBar, SB_CTL, &info));
        EXPECT_EQ(info.nMin, 0);
        EXPECT_EQ(info.nMax, c.max);
        EXPECT_EQ(info.nPage, c.page);
        EXPECT_EQ(info.nPos, c.pos);
    }
}

}  // namespace
