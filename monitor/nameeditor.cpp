// The place naming editor: a tap on a row opens an edit box over its cell column;
// the next tap, a scroll or a button commits the typed name as the cell's place.
#include "Harnel.h"

HWND NameEditor;
CellKey EditedCellKey;

// Not built yet: taps keep their default handling and nothing is ever open.
LRESULT OpenNameEditor(HWND hwnd, LPARAM point) {
    return DefWindowProcW(hwnd, WM_LBUTTONDOWN, 0, point);
}

void CommitNameEditor() {}
