// The place naming editor: a tap on a row opens an edit box over its cell column;
// the next tap, a scroll or a button commits the typed name as the cell's place.
#include "Harnel.h"

HWND NameEditor;
CellKey EditedCellKey;
bool PlacesFileUnread;

void LoadPlaceTable() {
    PlacesFileUnread =
        !LoadPlaces() && GetFileAttributesW(DataFilePath(L"places.dat")) != INVALID_FILE_ATTRIBUTES;
}

enum { NameBufferLength = 128 };

LRESULT OpenNameEditor(HWND, LPARAM point) {
    CommitNameEditor();

    int x = (int)(WORD)LOWORD(point);
    int y = (int)(SHORT)HIWORD(point);
    const Geometry& g = MonitorGeometry;
    if (!(g.margin < y && y < g.margin + g.listHeight)) {
        return 0;
    }
    // Not the date column, nor the strip beside the scroll bar.
    if (!(g.margin + g.dateColumnWidth < x &&
          x < g.windowWidth - g.scrollBarWidth - g.margin - 8)) {
        return 0;
    }
    int row = (y - g.margin) / g.rowHeight;
    if (row >= VisibleRowSlots) {
        return 0;
    }
    EditedCellKey = VisibleRowKeys[row];
    if (EditedCellKey == 0) {
        return 0;  // no record drawn there
    }

    // The text scrolls, so that a name longer than the box is still taken whole.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                g.margin + g.dateColumnWidth, g.margin + row * g.rowHeight,
                                g.windowWidth - 2 * g.margin - g.dateColumnWidth - g.scrollBarWidth,
                                g.rowHeight + 1, MainWindow, nullptr, AppInstance, nullptr);
    if (edit == nullptr) {
        return 0;
    }
    // A place keeps 31 characters: the box takes no more than will be kept.
    SendMessageW(edit, EM_SETLIMITTEXT, PlaceNameLength - 1, 0);
    NameEditor = edit;
    SipShowIM(SIPF_ON);
    SetFocus(edit);
    return 0;
}

void CommitNameEditor() {
    if (NameEditor == nullptr) {
        return;
    }
    // Taken first, so that what the box's end sends finds no editor open.
    HWND edit = NameEditor;
    NameEditor = nullptr;

    WCHAR name[NameBufferLength];
    name[0] = 0;
    int length = GetWindowTextW(edit, name, NameBufferLength);
    // The box's limit counts code units: a pair typed across it keeps only its
    // first half, which is no character.
    if (length > 0 && length < NameBufferLength && IS_HIGH_SURROGATE(name[length - 1])) {
        name[length - 1] = 0;
    }
    if (NamesAPlace(name)) {
        AssignCellToPlace(name, EditedCellKey);
        // Over a places.dat that could not be read at start, a save would keep only
        // this run's namings: the places it held stay on disk untouched.
        if (!PlacesFileUnread) {
            SavePlaces();
        }
        InvalidateRect(MainWindow, nullptr, FALSE);
    }
    DestroyWindow(edit);
    SipShowIM(SIPF_OFF);
    // Records that came while the box was open show now.
    if (HistoryFollowsEnd) {
        InvalidateRect(MainWindow, nullptr, FALSE);
    }
    const Geometry& g = MonitorGeometry;
    // Without repainting, yet what was waiting is painted, as on the device (ce.h).
    MoveWindow(MainWindow, g.windowX, g.windowY, g.windowWidth, g.windowHeight, FALSE);
}
