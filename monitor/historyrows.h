// What the history list reads of cells.dat for one paint: the record count from the
// file's length, the top row placed against it, and the records from there on.
// Plain C++ over the log store, so that it also builds natively.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "logstore.h"

struct HistoryRowsRead {
    uint64_t length;  // of the file, in bytes
    int32_t count;    // whole records
    int rows;         // records read into the rows
    bool endReached;  // the last record of the file is among them
};

// The scroll position TOP against COUNT records. A position past the end (the
// history was emptied or replaced) shows the last page of PAGE rows; records
// appended while the end was in sight (FOLLOWSEND) keep the newest one on the last
// row. While an editor is open over a row the rows stay, and the follow waits.
inline void PlaceHistoryTop(uint32_t count, uint32_t page, bool editorOpen, uint32_t* top,
                            uint8_t* followsEnd) {
    const uint32_t lastPage = count > page ? count - page : 0;
    if (*top < count && editorOpen) {
        return;  // the open box stays over its row; the list follows after the commit
    }
    if (*top >= count || (*followsEnd && *top < lastPage)) {
        *top = lastPage;
    }
    *followsEnd = 0;
}

// Measures FILE (open "rb"), places TOP, and reads up to ROOM records from it into
// ROWS. The end counts as reached when no record follows the last one read.
inline HistoryRowsRead ReadHistoryRows(FILE* file, uint32_t page, bool editorOpen, int room,
                                       uint32_t* top, uint8_t* followsEnd, CellEntry* rows) {
    HistoryRowsRead read = {0, 0, 0, false};
    _fseeki64(file, 0, SEEK_END);
    int64_t size = _ftelli64(file);
    read.length = size > 0 ? (uint64_t)size : 0;
    read.count = size > 0 ? (int32_t)(size / 8) : 0;
    PlaceHistoryTop((uint32_t)read.count, page, editorOpen, top, followsEnd);
    // 64-bit offset: a position far out must not wrap round to an earlier record.
    _fseeki64(file, (int64_t)*top * 8, SEEK_SET);
    for (;;) {
        CellEntry entry = {};
        if (!ReadHistoryRecord(&entry, file)) {
            read.endReached = true;
            break;
        }
        if (read.rows == room) {
            break;  // one more record lies below the rows
        }
        rows[read.rows++] = entry;
    }
    return read;
}
