// The history list: the records of cells.dat from the scroll position on, one row
// each, drawn into an off-screen bitmap and copied to the window in one block, and
// its scrolling by scroll bar and arrow keys.
#include "Harnel.h"

#include "historyrows.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

UINT32 TopRecordIndex;
INT32 HistoryRecordCount;
BYTE HistoryEndReached;
CellKey VisibleRowKeys[VisibleRowSlots];
BYTE HistoryFollowsEnd;

static const COLORREF WeekendColour = 0x002317BC;
static const COLORREF CellNumberColour = 0x00808080;
static const COLORREF TextColour = 0x00000000;

// Rows per page of the list; no page at all on a screen too small for a row.
static UINT32 PageRows() {
    const Geometry& g = MonitorGeometry;
    return g.rowHeight > 0 && g.listHeight > 0 ? (UINT32)(g.listHeight / g.rowHeight) : 0;
}

HDC BeginOffscreen(OffscreenBuffer* buffer, HDC target, int width, int height) {
    buffer->width = (WORD)width;
    buffer->height = (WORD)height;
    buffer->target = target;
    buffer->memory = CreateCompatibleDC(target);
    if (!buffer->memory) {
        return nullptr;
    }
    buffer->bitmap = CreateCompatibleBitmap(target, buffer->width, buffer->height);
    if (!buffer->bitmap) {
        // No surface to draw on: the buffer is left empty rather than half made.
        DeleteDC(buffer->memory);
        buffer->memory = nullptr;
        return nullptr;
    }
    buffer->previous = SelectObject(buffer->memory, buffer->bitmap);
    SetBkMode(buffer->memory, TRANSPARENT);
    return buffer->memory;
}

void EndOffscreen(OffscreenBuffer* buffer, int x, int y) {
    BitBlt(buffer->target, x, y, buffer->width, buffer->height, buffer->memory, 0, 0, SRCCOPY);
    SelectObject(buffer->memory, buffer->previous);
    DeleteObject(buffer->bitmap);
    DeleteDC(buffer->memory);
}

// TEXT of digits and signs as the code units of a wide string, its terminator too.
static void WidenDigits(const char* text, WCHAR* wide) {
    int i = 0;
    do {
        wide[i] = (WCHAR)text[i];
    } while (text[i++] != 0);
}

void DrawHistoryRow(const CellEntry* entry, HDC dc, const RECT* row) {
    const Geometry& g = MonitorGeometry;
    const UINT flags = DT_SINGLELINE | DT_VCENTER;
    WCHAR text[32];

    RECT date = {row->left + 3, row->top, row->left + 3 + g.dateColumnWidth, row->bottom};
    char stamp[32];
    *PutRecordTime(entry->time, stamp) = 0;
    WidenDigits(stamp, text);
    if (entry->time.wDayOfWeek) {
        SetTextColor(dc, WeekendColour);
    }
    DrawTextW(dc, text, -1, &date, flags);
    SetTextColor(dc, TextColour);

    // The name keeps off the scroll bar by a gap that grows with the screen's density
    // (3 pixels where the bar is 13 wide), so that its last letter is drawn whole.
    int gap = g.scrollBarWidth * 3 / 13;
    RECT cell = {date.right, row->top, g.windowWidth - 2 * g.margin - g.scrollBarWidth - gap,
                 row->bottom};
    SetTextColor(dc, CellNumberColour);
    const PlaceRecord* place = FindPlaceByCell(entry->cellId, entry->lac);
    if (!place) {
        *PutCellText(MakeCellKey(entry->cellId, entry->lac), stamp) = 0;
        WidenDigits(stamp, text);
        DrawTextW(dc, text, -1, &cell, flags);
        SetTextColor(dc, TextColour);
        return;
    }
    if (PlaceNameBesideCell(place)) {
        wsprintfW(text, L"%04u", entry->cellId);
        DrawTextW(dc, text, -1, &cell, flags);
    }
    SetTextColor(dc, TextColour);
    // The name is shown as typed: an '&' in it is a letter, not a mnemonic. One too
    // long for the column ends in an ellipsis rather than losing its first letters.
    DrawTextW(dc, place->name, -1, &cell, flags | DT_RIGHT | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// The length of cells.dat when the list or the pass last looked.
static UINT64 KnownHistoryBytes;

bool HistoryChangedElsewhere() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    UINT64 size = 0;
    if (GetFileAttributesExW(DataFilePath(HistoryFile), GetFileExInfoStandard, &data)) {
        size = (UINT64)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    }
    bool changed = size != KnownHistoryBytes;
    KnownHistoryBytes = size;
    return changed;
}

void FollowNewRecord() {
    if (HistoryEndReached) {
        HistoryFollowsEnd = 1;
    }
}

// The rows of the open history file from the scroll position down, into DC; the
// view state records what was drawn.
static void DrawHistoryRows(HDC dc, FILE* file) {
    const Geometry& g = MonitorGeometry;
    // Rows go on past the bitmap by twice the margin: the row below the last visible
    // one is drawn out of sight and its key kept. No more rows than the key table
    // holds, whatever the geometry.
    int room = 0;
    for (int y = 0; room < VisibleRowSlots && y + g.rowHeight <= g.listHeight + 2 * g.margin;
         y += g.rowHeight) {
        room++;
    }
    static CellEntry rows[VisibleRowSlots];
    HistoryRowsRead read = ReadHistoryRows(file, PageRows(), NameEditor != nullptr, room,
                                           &TopRecordIndex, &HistoryFollowsEnd, rows);
    KnownHistoryBytes = read.length;
    HistoryRecordCount = read.count;
    HistoryEndReached = read.endReached ? 1 : 0;
    for (int i = 0; i < VisibleRowSlots; i++) {
        VisibleRowKeys[i] = 0;
    }

    const int right = g.windowWidth - 2 * g.margin - g.scrollBarWidth;
    int y = 0;
    for (int i = 0; i < read.rows; i++) {
        int bottom = y + g.rowHeight;
        RECT row = {1, y, right, bottom};
        DrawHistoryRow(&rows[i], dc, &row);
        VisibleRowKeys[i] = MakeCellKey(rows[i].cellId, rows[i].lac);
        MoveToEx(dc, 1, bottom, nullptr);
        LineTo(dc, right, bottom);
        y = bottom;
    }
}

void DrawHistory(HDC dc, int x, int y) {
    const Geometry& g = MonitorGeometry;
    OffscreenBuffer* buffer = (OffscreenBuffer*)calloc(1, sizeof(OffscreenBuffer));
    if (!buffer) {
        return;
    }
    HDC memory = BeginOffscreen(buffer, dc, (WORD)(g.windowWidth - g.scrollBarWidth - 2 * g.margin),
                                (WORD)g.listHeight);
    if (!memory) {
        // Nothing drawn and nothing read: the state still matches what is on screen.
        free(buffer);
        return;
    }
    // Wider than the bitmap, so that the right edge is cut off and the list meets
    // the scroll bar without a line.
    Rectangle(memory, 0, 0, g.windowWidth, g.listHeight);
    FILE* file = _wfopen(DataFilePath(HistoryFile), L"rb");
    if (file) {
        DrawHistoryRows(memory, file);
        fclose(file);
    }
    EndOffscreen(buffer, x, y);
    free(buffer);
}

LRESULT PaintHistory(HWND hwnd) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (dc) {
        DrawHistory(dc, MonitorGeometry.margin, MonitorGeometry.margin);
    }
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // Positions are record indexes: the last is the newest record's, so that the
    // thumb at the bottom shows the last page with the newest record on its last row.
    info.nMax = HistoryRecordCount > 0 ? HistoryRecordCount - 1 : 0;
    info.nPage = PageRows();
    info.nPos = (int)TopRecordIndex;
    SetScrollInfo(ScrollBar, SB_CTL, &info, TRUE);
    EndPaint(hwnd, &paint);
    return 0;
}

// Where the thumb is being dragged. The message carries only 16 bits of it; the
// bar keeps all 32, so that the thumb reaches every record of a long history.
static UINT32 ThumbPosition(WPARAM wParam) {
    const WORD carried = HIWORD(wParam);
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    if (GetScrollInfo(ScrollBar, SB_CTL, &info) && info.nTrackPos >= 0 &&
        (WORD)info.nTrackPos == carried) {
        return (UINT32)info.nTrackPos;
    }
    return carried;
}

LRESULT ScrollHistory(HWND, WPARAM wParam) {
    const UINT32 page = PageRows();
    // The user's own move wins over following new records.
    HistoryFollowsEnd = 0;
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            if (TopRecordIndex > 0) {
                TopRecordIndex--;
            }
            break;
        case SB_LINEDOWN:
            TopRecordIndex++;
            break;
        case SB_PAGEUP:
            TopRecordIndex = TopRecordIndex > page ? TopRecordIndex - page : 0;
            break;
        case SB_PAGEDOWN:
            TopRecordIndex += page;
            break;
        case SB_THUMBTRACK:
            TopRecordIndex = ThumbPosition(wParam);
            break;
        default:
            break;
    }
    if (TopRecordIndex >= (UINT32)HistoryRecordCount) {
        TopRecordIndex = HistoryRecordCount > 0 ? (UINT32)HistoryRecordCount - 1 : 0;
    }
    CommitNameEditor();
    InvalidateRect(MainWindow, nullptr, FALSE);
    return 0;
}

bool HistoryArrowKey(HWND hwnd, WPARAM key) {
    WPARAM code;
    switch (key) {
        case VK_LEFT:
            code = SB_PAGEUP;
            break;
        case VK_UP:
            code = SB_LINEUP;
            break;
        case VK_RIGHT:
            code = SB_PAGEDOWN;
            break;
        case VK_DOWN:
            code = SB_LINEDOWN;
            break;
        default:
            return false;
    }
    SendMessageW(hwnd, WM_VSCROLL, code, 0);
    return true;
}
