// cells.dat: one 8-byte record per change of the serving cell.
#include "logstore.h"

#include "fileio.h"
#include "littleendian.h"

TimeCode EncodeTimeCode(const SYSTEMTIME& time) {
    uint32_t weekend = (time.wDayOfWeek == 0 || time.wDayOfWeek == 6) ? 1 : 0;
    uint32_t month = (uint32_t)time.wMonth - 1 + 12 * weekend;
    uint32_t day = month * 31 + ((uint32_t)time.wDay - 1);
    return (day * 24 + time.wHour) * 60 + time.wMinute;
}

bool WriteHistoryRecord(const CellEntry* entry, FILE* file) {
    if (!entry || !file) {
        return false;
    }
    // Anything still buffered goes out first, so that the length is the file's own.
    // Offsets are 64-bit throughout: a history past 2 GiB must neither stop
    // logging nor be cut back to a wrapped length.
    if (fflush(file) != 0 || _fseeki64(file, 0, SEEK_END) != 0) {
        return false;
    }
    int64_t length = _ftelli64(file);
    if (length < 0) {
        return false;
    }
    // A part of a record at the end (left by a crash, say) would put this record and
    // every later one out of step; it is never read, so it goes.
    if (length % 8 != 0) {
        length -= length % 8;
        if (_chsize_s(_fileno(file), length) != 0) {
            return false;
        }
    }
    BYTE record[8];
    PutLE32(record, EncodeTimeCode(entry->time));
    PutLE32(record + 4, MakeCellKey(entry->cellId, entry->lac));
    if (StoreWrite(record, 1, 4, file) == 4 && StoreWrite(record + 4, 1, 4, file) == 4 &&
        StoreFlush(file)) {
        return true;
    }
    // Nor may a part of this record stay: back to where it began. A file that is
    // shorter by now was emptied meanwhile and is left so.
    fflush(file);
    clearerr(file);
    if (_fseeki64(file, 0, SEEK_END) == 0 && _ftelli64(file) > length) {
        _chsize_s(_fileno(file), length);
    }
    return false;
}

bool ReadHistoryRecord(CellEntry* entry, FILE* file) {
    BYTE record[8];
    if (!entry || !file || fread(record, sizeof record, 1, file) != 1) {
        return false;
    }
    DecodeHistoryRecord(record, entry);
    return true;
}
