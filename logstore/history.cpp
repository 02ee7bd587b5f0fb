// cells.dat: one 8-byte record per change of the serving cell.
#include "logstore.h"

#include <string.h>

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

// The side file of an emptying, cells.cut, is a plan for cells.dat: the records it is
// to begin with (F), the length cells.dat had when the plan was made (S) and the
// first bytes that lay after F then (the mark). Whatever a writer appends meanwhile
// lies beyond S and is kept after F. The plan is made beside it and put in place
// whole, so cells.cut is always complete.
//
// Header, 32 bytes: "CUT2", the mark's length, F's length, S, a check; then the
// mark, then F. A side file of the earlier form (F's length and its complement, 8
// bytes each, then F) is finished as that form was.
enum { CutHeaderBytes = 32, LegacyHeaderBytes = 16, MarkBytes = 64 };
static const uint32_t CutMagic = 0x32545543;  // "CUT2": never a multiple of 8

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

static BYTE OtherPiece[1 << 16];

// Whether COUNT bytes of A at AAT are those of B at BAT.
static bool SameBytes(HANDLE a, uint64_t aAt, HANDLE b, uint64_t bAt, uint64_t count) {
    for (uint64_t done = 0; done < count;) {
        size_t size = (size_t)(count - done < sizeof CutPiece ? count - done : sizeof CutPiece);
        if (!StoreReadAt(a, aAt + done, CutPiece, size) ||
            !StoreReadAt(b, bAt + done, OtherPiece, size) ||
            memcmp(CutPiece, OtherPiece, size) != 0) {
            return false;
        }
        done += size;
    }
    return true;
}

static uint64_t GetLE64(const BYTE* bytes) {
    return GetLE32(bytes) | (uint64_t)GetLE32(bytes + 4) << 32;
}

static void PutLE64(BYTE* bytes, uint64_t value) {
    PutLE32(bytes, (uint32_t)value);
    PutLE32(bytes + 4, (uint32_t)(value >> 32));
}

static uint64_t CutCheck(uint32_t mark, uint64_t kept, uint64_t length) {
    return ~(kept ^ (length * 3) ^ ((uint64_t)mark << 40));
}

// A plan read from a side file.
struct CutPlan {
    uint64_t kept;    // F's length
    uint64_t length;  // S; 0 for the earlier form, which has no mark
    uint32_t mark;
    BYTE markBytes[MarkBytes];
    uint64_t keptAt;  // where F begins in the side file
};

// The plan of a complete side file; false for one that is not complete.
static bool ReadCutPlan(HANDLE cut, CutPlan* plan) {
    BYTE header[CutHeaderBytes];
    uint64_t size = 0;
    if (!StoreSize(cut, &size) || size < LegacyHeaderBytes ||
        !StoreReadAt(cut, 0, header, size < CutHeaderBytes ? LegacyHeaderBytes : CutHeaderBytes)) {
        return false;
    }
    if (size >= CutHeaderBytes && GetLE32(header) == CutMagic) {
        plan->mark = GetLE32(header + 4);
        plan->kept = GetLE64(header + 8);
        plan->length = GetLE64(header + 16);
        plan->keptAt = CutHeaderBytes + plan->mark;
        return GetLE64(header + 24) == CutCheck(plan->mark, plan->kept, plan->length) &&
               plan->mark > 0 && plan->mark <= MarkBytes && plan->kept % 8 == 0 &&
               plan->length % 8 == 0 && plan->kept + plan->mark <= plan->length &&
               size - plan->keptAt == plan->kept &&
               StoreReadAt(cut, CutHeaderBytes, plan->markBytes, plan->mark);
    }
    uint64_t length = GetLE64(header);
    if (GetLE64(header + 8) != ~length || length % 8 != 0 || size - LegacyHeaderBytes != length) {
        return false;
    }
    plan->kept = length;
    plan->length = 0;
    plan->mark = 0;
    plan->keptAt = LegacyHeaderBytes;
    return true;
}

// Whether cells.dat (held, LENGTH long in whole records) ends in F where the cut
// has not reached: F was the file's last bytes up to the plan's length, and the cut
// writes only over the first F-length bytes.
static bool EndsInKept(HANDLE history, uint64_t length, HANDLE cut, const CutPlan& plan) {
    if (length < plan.kept) {
        return false;
    }
    uint64_t keptFrom = length - plan.kept;
    uint64_t from = keptFrom > plan.kept ? keptFrom : plan.kept;
    return SameBytes(history, from, cut, plan.keptAt + (from - keptFrom), length - from);
}

// Whether cells.dat (held, SIZE long) still stands before the plan's cut: as long as
// it was then at least, the mark where it was and F before the noted length. After
// the cut, F is followed only by what writers appended since; a file that has
// neither is another history, and its records stay.
static bool BeforeTheCut(HANDLE history, uint64_t size, HANDLE cut, const CutPlan& plan) {
    BYTE found[MarkBytes];
    return size >= plan.length && StoreReadAt(history, plan.kept, found, plan.mark) &&
           memcmp(found, plan.markBytes, plan.mark) == 0 &&
           EndsInKept(history, plan.length, cut, plan);
}

// Whether a side file of the earlier form belongs to cells.dat (held, SIZE long): F
// at its start (cut, or moved and not cut yet) or at its end where the move has not
// reached. An empty F says nothing of the file, so only an empty one is cut by it.
static bool EarlierPlanFits(HANDLE history, uint64_t size, HANDLE cut, const CutPlan& plan) {
    if (plan.kept == 0) {
        return size == 0;
    }
    return size >= plan.kept && (SameBytes(history, 0, cut, plan.keptAt, plan.kept) ||
                                 EndsInKept(history, size / 8 * 8, cut, plan));
}

// cells.dat (held) becomes F: written over its start, on the disk before the file is
// cut after it, and on the disk again before the side file goes. Done again after a
// kill, it gives the same file. The side file is released; it stays when this
// fails, to be finished from later.
static bool ApplyCut(HANDLE history, HANDLE cut, const CutPlan& plan, const WCHAR* cutPath) {
    bool applied = CopyBytes(cut, plan.keptAt, history, 0, plan.kept) && StoreSync(history) &&
                   StoreCut(history, plan.kept) && StoreSync(history);
    StoreRelease(cut);
    return applied && StoreDelete(cutPath);
}

// Makes the plan of F = the KEPT bytes of FROM at FROMAT, then the bytes of cells.dat
// (held, LENGTH long, a multiple of 8) from TAILAT on: beside the side file, on the
// disk, then in its place. FROM, when it is not cells.dat, is the side file: it is
// released before that (an open file cannot be replaced). The side file, held, or none.
static HANDLE PlanCut(HANDLE history, uint64_t length, HANDLE from, uint64_t fromAt, uint64_t kept,
                      uint64_t tailAt, const WCHAR* cutPath) {
    WCHAR newPath[DataPathLength];
    lstrcpynW(newPath, DataFilePath(HistoryCutNewFile), DataPathLength);
    uint64_t total = kept + (length - tailAt);
    BYTE header[CutHeaderBytes + MarkBytes];
    uint64_t room = length - total;
    uint32_t mark = room < (uint64_t)MarkBytes ? (uint32_t)room : (uint32_t)MarkBytes;
    PutLE32(header, CutMagic);
    PutLE32(header + 4, mark);
    PutLE64(header + 8, total);
    PutLE64(header + 16, length);
    PutLE64(header + 24, CutCheck(mark, total, length));
    HANDLE plan = nullptr;
    uint64_t at = CutHeaderBytes + mark;
    bool made = StoreReadAt(history, total, header + CutHeaderBytes, mark) &&
                (plan = StoreOpenAlone(newPath, true)) != nullptr &&
                StoreWriteAt(plan, 0, header, at) && CopyBytes(from, fromAt, plan, at, kept) &&
                CopyBytes(history, tailAt, plan, at + kept, length - tailAt) && StoreSync(plan);
    if (plan != nullptr) {
        StoreRelease(plan);
    }
    if (from != history) {
        StoreRelease(from);
    }
    if (!made || !StoreReplace(newPath, cutPath)) {
        if (plan != nullptr) {
            StoreDelete(newPath);  // the plan in place, if any, is still the one to finish
        }
        return nullptr;
    }
    return StoreOpenAlone(cutPath, false);
}

// Cuts a piece of a record off the end of cells.dat (held); its length after.
static bool WholeRecordsOnly(HANDLE history, uint64_t* length) {
    if (!StoreSize(history, length)) {
        return false;
    }
    if (*length % 8 != 0) {
        *length -= *length % 8;
        return StoreCut(history, *length);
    }
    return true;
}

// With cells.dat held: finishes a side file left behind, or drops one that a kill
// left incomplete (cells.dat was not touched then).
static bool FinishHeldCut(HANDLE history) {
    WCHAR cutPath[DataPathLength];
    lstrcpynW(cutPath, DataFilePath(HistoryCutNewFile), DataPathLength);
    if (GetFileAttributesW(cutPath) != INVALID_FILE_ATTRIBUTES && !StoreDelete(cutPath)) {
        return false;
    }
    lstrcpynW(cutPath, DataFilePath(HistoryCutFile), DataPathLength);
    if (GetFileAttributesW(cutPath) == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    HANDLE cut = StoreOpenAlone(cutPath, false);
    if (cut == nullptr) {
        return false;
    }
    CutPlan plan = {};
    if (!ReadCutPlan(cut, &plan)) {
        StoreRelease(cut);
        return StoreDelete(cutPath);
    }
    uint64_t size = 0;
    if (!StoreSize(history, &size)) {
        StoreRelease(cut);
        return false;
    }
    if (plan.length == 0 && !EarlierPlanFits(history, size, cut, plan)) {
        // Not this history's plan: it goes, the records stay.
        StoreRelease(cut);
        return StoreDelete(cutPath);
    }
    if (plan.length != 0) {
        if (!BeforeTheCut(history, size, cut, plan)) {
            // Cut already, what follows F appended since; or another history: it stays.
            StoreRelease(cut);
            return StoreDelete(cutPath);
        }
        if (size / 8 * 8 > plan.length) {
            // Appended since the plan was made: a new plan that keeps it.
            if (!WholeRecordsOnly(history, &size)) {
                StoreRelease(cut);
                return false;
            }
            HANDLE replanned =
                PlanCut(history, size, cut, plan.keptAt, plan.kept, plan.length, cutPath);
            if (replanned == nullptr) {
                return false;
            }
            cut = replanned;
            if (!ReadCutPlan(cut, &plan)) {
                StoreRelease(cut);
                return false;
            }
        }
    }
    return ApplyCut(history, cut, plan, cutPath);
}

bool FinishHistoryCut() {
    if (GetFileAttributesW(DataFilePath(HistoryCutFile)) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(DataFilePath(HistoryCutNewFile)) == INVALID_FILE_ATTRIBUTES) {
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
    if (exported == 0) {
        return true;  // nothing to take away
    }
    WCHAR cutPath[DataPathLength];
    lstrcpynW(cutPath, DataFilePath(HistoryCutFile), DataPathLength);
    // Held alone throughout, so that no append falls between taking the later records
    // and cutting the file: an append that meets the file held fails, and the
    // monitor keeps its record for its next pass.
    HANDLE history = StoreOpenAlone(DataFilePath(HistoryFile), false);
    if (history == nullptr) {
        return false;
    }
    bool emptied = false;
    uint64_t size = 0;
    // A file shorter than what was exported was emptied or replaced meanwhile: it
    // holds nothing of this export, so it stays. A piece of a record at the end is
    // no record, and goes first.
    if (FinishHeldCut(history) && WholeRecordsOnly(history, &size) && size >= exported) {
        HANDLE cut = PlanCut(history, size, history, exported, size - exported, size, cutPath);
        if (cut != nullptr) {
            // From here on the side file holds what cells.dat is to become.
            CutPlan plan = {};
            if (ReadCutPlan(cut, &plan)) {
                emptied = ApplyCut(history, cut, plan, cutPath);
            } else {
                StoreRelease(cut);
            }
        }
    }
    StoreRelease(history);
    return emptied;
}
