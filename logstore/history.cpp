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

const WCHAR HistoryFile[] = TEXT("cells.dat");
const WCHAR HistoryCutFile[] = TEXT("cells.cut");

// The side file: the length of the kept records and its complement, 8 bytes each,
// then the records. Complete only when it is exactly that long.
enum { CutHeaderBytes = 16 };

static BYTE CutPiece[1 << 16];

// Copies COUNT bytes from FROM at FROMAT to TO at TOAT, in pieces.
static bool CopyBytes(HANDLE from, uint64_t fromAt, HANDLE to, uint64_t toAt, uint64_t count) {
    for (uint64_t done = 0; done < count;) {
        size_t size = (size_t)(count - done < sizeof CutPiece ? count - done : sizeof CutPiece);
        if (!StoreReadAt(from, fromAt + done, CutPiece, size) ||
            !StoreWriteAt(to, toAt + done, CutPiece, size)) {
            return false;
        }
        done += size;
    }
    return true;
}

// The kept length of a complete side file; false for one that is not complete.
static bool CompleteCut(HANDLE cut, uint64_t* kept) {
    BYTE header[CutHeaderBytes];
    uint64_t size = 0;
    if (!StoreSize(cut, &size) || size < CutHeaderBytes ||
        !StoreReadAt(cut, 0, header, sizeof header)) {
        return false;
    }
    uint64_t length = GetLE32(header) | (uint64_t)GetLE32(header + 4) << 32;
    uint64_t check = GetLE32(header + 8) | (uint64_t)GetLE32(header + 12) << 32;
    if (check != ~length || length % 8 != 0 || size - CutHeaderBytes != length) {
        return false;
    }
    *kept = length;
    return true;
}

// cells.dat (held) becomes the records of the complete side file: written over its
// start, on the disk before the file is cut after them, and on the disk again
// before the side file goes. Done again after a kill, it gives the same file. The
// side file is released; it stays when this fails, to be finished from later.
static bool ApplyCut(HANDLE history, HANDLE cut, uint64_t kept, const WCHAR* cutPath) {
    bool applied = CopyBytes(cut, CutHeaderBytes, history, 0, kept) && StoreSync(history) &&
                   StoreCut(history, kept) && StoreSync(history);
    StoreRelease(cut);
    return applied && StoreDelete(cutPath);
}

// With cells.dat held: finishes or drops a side file left behind.
static bool FinishHeldCut(HANDLE history) {
    WCHAR cutPath[DataPathLength];
    lstrcpynW(cutPath, DataFilePath(HistoryCutFile), DataPathLength);
    if (GetFileAttributesW(cutPath) == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    HANDLE cut = StoreOpenAlone(cutPath, false);
    if (cut == nullptr) {
        return false;
    }
    uint64_t kept = 0;
    if (!CompleteCut(cut, &kept)) {
        // Killed while it was written: cells.dat was not touched yet.
        StoreRelease(cut);
        return StoreDelete(cutPath);
    }
    return ApplyCut(history, cut, kept, cutPath);
}

bool FinishHistoryCut() {
    if (GetFileAttributesW(DataFilePath(HistoryCutFile)) == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // cells.dat held first, as the emptying holds it: the two never work at once.
    HANDLE history = StoreOpenAlone(DataFilePath(HistoryFile), false);
    if (history == nullptr) {
        return false;
    }
    bool finished = FinishHeldCut(history);
    StoreRelease(history);
    return finished;
}

bool CutHistoryFront(uint64_t exported) {
    WCHAR cutPath[DataPathLength];
    lstrcpynW(cutPath, DataFilePath(HistoryCutFile), DataPathLength);
    // Held alone throughout, so that no append of the monitor falls between taking
    // the later records and cutting the file: an append that meets the file held is
    // kept by the monitor for its next pass.
    HANDLE history = StoreOpenAlone(DataFilePath(HistoryFile), false);
    if (history == nullptr) {
        return false;
    }
    bool emptied = false;
    uint64_t size = 0;
    // A file shorter than what was exported was emptied or replaced meanwhile: it
    // holds nothing of this export, so it stays.
    if (FinishHeldCut(history) && StoreSize(history, &size) && size >= exported) {
        // Whole records only: a piece of one at the end is no record.
        uint64_t kept = (size - exported) / 8 * 8;
        BYTE header[CutHeaderBytes];
        PutLE32(header, (uint32_t)kept);
        PutLE32(header + 4, (uint32_t)(kept >> 32));
        PutLE32(header + 8, ~(uint32_t)kept);
        PutLE32(header + 12, ~(uint32_t)(kept >> 32));
        HANDLE cut = StoreOpenAlone(cutPath, true);
        if (cut != nullptr) {
            if (StoreWriteAt(cut, 0, header, sizeof header) &&
                CopyBytes(history, exported, cut, CutHeaderBytes, kept) && StoreSync(cut)) {
                // From here on the side file holds what cells.dat is to become.
                emptied = ApplyCut(history, cut, kept, cutPath);
            } else {
                StoreRelease(cut);
                StoreDelete(cutPath);  // cells.dat untouched: nothing to finish
            }
        }
    }
    StoreRelease(history);
    return emptied;
}
