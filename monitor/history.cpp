// TEMPORARY: replaced by the history list.
#include "Harnel.h"
UINT32 TopRecordIndex;
INT32 HistoryRecordCount;
BYTE HistoryEndReached;
CellKey VisibleRowKeys[VisibleRowSlots];
HDC BeginOffscreen(OffscreenBuffer*, HDC, int, int) { return nullptr; }
void EndOffscreen(OffscreenBuffer*, int, int) {}
void DrawHistoryRow(const CellEntry*, HDC, const RECT*) {}
void DrawHistory(HDC, int, int) {}
LRESULT PaintHistory(HWND hwnd) { PAINTSTRUCT ps; BeginPaint(hwnd, &ps); EndPaint(hwnd, &ps); return 0; }
LRESULT ScrollHistory(HWND, WPARAM) { return 0; }
bool HistoryArrowKey(HWND, WPARAM) { return false; }
