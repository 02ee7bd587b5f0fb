// Radio polling and cell-change logging: the monitor's whole contact with the
// radio layer, and the only writer of new records to cells.dat.
#include "Harnel.h"

#include <stdio.h>

#include "littleendian.h"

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
    ValidCellFields = RIL_PARAM_CTI_LOCATIONAREACODE | RIL_PARAM_CTI_CELLID,  // 0xC
    ParamsOffset = 4,
    AreaOffset = 16,
    CellOffset = 20,
    CellReplyMinimum = 24,  // the reply must reach past the cell identity word
};

void CALLBACK RadioResultCallback(DWORD code, HRESULT, const void* data, DWORD size, DWORD) {
    EnterCriticalSection(&CellStateLock);
    // A failed request, or a reply too short for the two words, says nothing of the cell.
    if (code == RIL_RESULT_OK && data != nullptr && size >= CellReplyMinimum) {
        const BYTE* reply = (const BYTE*)data;
        if ((GetLE32(reply + ParamsOffset) & ValidCellFields) == ValidCellFields) {
            WORD cellId = (WORD)GetLE32(reply + CellOffset);
            DWORD w = GetLE32(reply + AreaOffset);
            WORD lac = (WORD)((w << 8) + (w >> 8));  // the radio gives it byte-swapped
            BYTE changed = cellId != CellState.cellId;
            CellState.cellId = cellId;
            changed = changed || lac != CellState.lac;
            CellState.lac = lac;
            CellState.changed = changed;
        }
    }
    LeaveCriticalSection(&CellStateLock);
}

void CALLBACK RadioNotifyCallback(DWORD, const void*, DWORD, DWORD) {}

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
    if (!cell.changed) {
        return;
    }

    FILE* file = _wfopen(DataFilePath(L"cells.dat"), L"ab");
    if (file != nullptr) {
        CellEntry entry = {};
        GetLocalTime(&entry.time);
        entry.cellId = cell.cellId;
        entry.lac = cell.lac;
        WriteHistoryRecord(&entry, file);
        fclose(file);
        // A list that showed the end of the history keeps showing it.
        if (HistoryEndReached) {
            TopRecordIndex++;
        }
    }
    CheckPlaceTransition(cell.cellId, cell.lac);
    InvalidateRect(MainWindow, nullptr, FALSE);
}

LRESULT CloseRadio() {
    if (RadioSession != 0) {
        RIL_Deinitialize(RadioSession);
    }
    PostQuitMessage(0);
    return 0;
}
