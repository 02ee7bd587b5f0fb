// Radio polling and cell-change logging: the monitor's whole contact with the
// radio layer, and the only writer of new records to cells.dat.
#include "Harnel.h"

#include <stdio.h>
#include <string.h>

#include "cellreply.h"
#include "fileio.h"

CellStateRecord CellState;
HRIL RadioSession;

// The radio layer answers on a thread of its own. The callback holds this lock
// for its whole run; a pass holds it only to take a copy of CellState and clear
// the change, so one pass logs and acts on one reported cell, and a reply that
// comes in meanwhile stays marked for the next pass.
static CRITICAL_SECTION CellStateLock;

static bool InitCellStateLock() {
    InitializeCriticalSection(&CellStateLock);
    return true;
}

static const bool CellStateLockReady = InitCellStateLock();

enum : DWORD {
    NotifyClasses = RIL_NCLASS_NETWORK | RIL_NCLASS_RADIOSTATE,  // 0x00440000
    RadioPort = 1,
};
static_assert(CellReplyValidFields == (RIL_PARAM_CTI_LOCATIONAREACODE | RIL_PARAM_CTI_CELLID),
              "the reply's two fields");

void CALLBACK RadioResultCallback(DWORD code, HRESULT, const void* data, DWORD size, DWORD) {
    EnterCriticalSection(&CellStateLock);
    // A failed request, or a reply too short for the two words, says nothing of the cell.
    WORD cellId, lac;
    if (code == RIL_RESULT_OK && DecodeCellReply(data, size, &cellId, &lac)) {
        // A reply only ever marks a change; the pass that takes it clears the
        // mark. A second reply for the same new cell must not unmark it unlogged.
        if (cellId != CellState.cellId || lac != CellState.lac) {
            CellState.changed = 1;
        }
        CellState.cellId = cellId;
        CellState.lac = lac;
    }
    LeaveCriticalSection(&CellStateLock);
}

void CALLBACK RadioNotifyCallback(DWORD, const void*, DWORD, DWORD) {}

// Changes not yet in cells.dat, oldest first, each with the time it was detected:
// the file could not be opened (the exporter holds it, the folder is gone) or the
// write failed. Full, the oldest goes, so that the newest cell is never lost.
CellEntry PendingChanges[PendingSlots];
int PendingCount;

// A cell that left and came back between two passes is no new change; the first
// change of a run is always logged.
CellKey LastLoggedCell;
bool AnyCellLogged;

static void KeepChange(const CellEntry& entry) {
    if (PendingCount == PendingSlots) {
        memmove(PendingChanges, PendingChanges + 1, (PendingSlots - 1) * sizeof(CellEntry));
        PendingCount--;
    }
    PendingChanges[PendingCount++] = entry;
}

// Appends the kept changes in order, as far as the file takes them; true when
// any record was written.
static bool WritePendingChanges() {
    // An emptying that a kill cut short is finished when it can be; the append is
    // kept by it either way, so it does not wait for it.
    FinishHistoryCut();
    FILE* file = OpenHistoryToAppend();
    if (file == nullptr) {
        // The data folder may have been removed: make it again and try once more.
        // While the exporter holds cells.dat the changes wait for the next pass.
        CreateDataFolder();
        file = OpenHistoryToAppend();
    }
    if (file == nullptr) {
        return false;
    }
    int written = 0;
    while (written < PendingCount && WriteHistoryRecord(&PendingChanges[written], file)) {
        written++;
        FollowNewRecord();
    }
    StoreClose(file);
    PendingCount -= written;
    memmove(PendingChanges, PendingChanges + written, PendingCount * sizeof(CellEntry));
    return written > 0;
}

void PollRadio() {
    if (RadioSession == 0) {
        RIL_Initialize(RadioPort, RadioResultCallback, RadioNotifyCallback, NotifyClasses, 0,
                       &RadioSession);
    } else {
        RIL_GetCellTowerInfo(RadioSession);
    }

    EnterCriticalSection(&CellStateLock);
    CellStateRecord cell = CellState;
    CellState.changed = 0;
    LeaveCriticalSection(&CellStateLock);

    CellKey key = MakeCellKey(cell.cellId, cell.lac);
    bool moved = cell.changed && (!AnyCellLogged || key != LastLoggedCell);
    if (moved) {
        CellEntry entry = {};
        GetLocalTime(&entry.time);
        entry.cellId = cell.cellId;
        entry.lac = cell.lac;
        KeepChange(entry);
        LastLoggedCell = key;
        AnyCellLogged = true;
    }
    // Without a change or a kept one, a pass does no file work.
    bool wrote = PendingCount > 0 && WritePendingChanges();
    if (moved) {
        CheckPlaceTransition(cell.cellId, cell.lac);
    }
    // Its own appends are known from here on; any other change of the file's length
    // (the exporter emptied it) is drawn too.
    bool changedElsewhere = HistoryChangedElsewhere();
    if (moved || wrote || changedElsewhere) {
        InvalidateRect(MainWindow, nullptr, FALSE);
    }
}

LRESULT CloseRadio() {
    if (RadioSession != 0) {
        RIL_Deinitialize(RadioSession);
    }
    PostQuitMessage(0);
    return 0;
}
