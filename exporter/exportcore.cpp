// The export run's core: cells.dat and places.dat to CSV lines.
#include "exportcore.h"

#include <string.h>

#include "fileio.h"

NamesOnlyStateRecord NamesOnlyState;

const CsvFormat DeviceCsvFormat = {CsvWindows1251, false};

BYTE ToWindows1251(WCHAR unit) {
    if (unit <= 0x7F) {
        return (BYTE)unit;
    }
    if (unit >= 0x0410 && unit <= 0x044F) {
        return (BYTE)(unit - 0x350);  // А..я
    }
    if (unit == 0x0401) {
        return 0xA8;  // Ё
    }
    if (unit == 0x0451) {
        return 0xB8;  // ё
    }
    return '?';
}

// Two digits at least, with a leading zero; then the rest of the number.
static char* PutNumber(char* p, unsigned value, int minDigits) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < minDigits) {
        digits[n++] = '0';
    }
    while (n > 0) {
        *p++ = digits[--n];
    }
    return p;
}

bool WriteCsvLine(const CellEntry* record, FILE* out, const char* name, bool fullFormat) {
    if (record->lac == 0 && record->cellId == 0) {
        return true;  // no cell: nothing to write
    }
    // "%02u.%02u %02u:%02u,%u,%u,%s\n" or "%02u.%02u %02u:%02u,%s\n", formatted by
    // hand: a history of a million records is a million lines.
    char line[64 + CsvFieldBytes];
    char* p = line;
    p = PutNumber(p, record->time.wDay, 2);
    *p++ = '.';
    p = PutNumber(p, record->time.wMonth, 2);
    *p++ = ' ';
    p = PutNumber(p, record->time.wHour, 2);
    *p++ = ':';
    p = PutNumber(p, record->time.wMinute, 2);
    *p++ = ',';
    if (fullFormat) {
        p = PutNumber(p, record->lac, 1);
        *p++ = ',';
        p = PutNumber(p, record->cellId, 1);
        *p++ = ',';
    }
    size_t length = strnlen(name, CsvFieldBytes - 1);
    memcpy(p, name, length);
    p += length;
    *p++ = '\n';
    size_t size = (size_t)(p - line);
    return StoreWrite(line, 1, size, out) == size;
}

// UTF-16 up to the terminator as UTF-8; a lone surrogate becomes U+FFFD.
static size_t NameAsUtf8(const WCHAR* name, char* out) {
    size_t n = 0;
    for (int i = 0; i < PlaceNameLength && name[i]; ++i) {
        uint32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < PlaceNameLength && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(name[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
    return n;
}

void CsvNameField(const PlaceRecord* place, const CsvFormat& format, char* field) {
    memset(field, 0, CsvFieldBytes);
    if (place == nullptr) {
        return;
    }
    char name[PlaceNameLength * 3 + 1] = {};
    if (format.encoding == CsvWindows1251) {
        // Every code unit of the field, also those after the terminator: the name
        // is what lies before the first zero byte.
        for (int i = 0; i < PlaceNameLength; ++i) {
            name[i] = (char)ToWindows1251(place->name[i]);
        }
    } else {
        NameAsUtf8(place->name, name);
    }
    if (!format.quoteNames || strpbrk(name, ",\"\r\n") == nullptr) {
        strcpy(field, name);
        return;
    }
    char* p = field;
    *p++ = '"';
    for (const char* c = name; *c; ++c) {
        if (*c == '"') {
            *p++ = '"';
        }
        *p++ = *c;
    }
    *p++ = '"';
    *p = 0;
}

namespace {

// The place of a cell, as FindPlaceByCell gives it, remembered for the cells seen
// lately: the table does not change during a run.
struct PlaceCache {
    struct Slot {
        CellKey key;
        const PlaceRecord* place;
        bool used;
    };
    Slot slots[512] = {};

    const PlaceRecord* Find(WORD cellId, WORD lac) {
        CellKey key = MakeCellKey(cellId, lac);
        Slot& slot = slots[(key * 2654435761u) >> 23];
        if (!slot.used || slot.key != key) {
            slot.key = key;
            slot.place = FindPlaceByCell(cellId, lac);
            slot.used = true;
        }
        return slot.place;
    }
};

}  // namespace

bool ExportRecords(FILE* history, FILE* out, bool namesOnly, const CsvFormat& format,
                   uint64_t* exported) {
    static PlaceCache cache;
    cache = PlaceCache();
    NamesOnlyStateRecord& state = NamesOnlyState;
    bool written = true;
    uint64_t records = 0;
    CellEntry entry = {};
    char name[CsvFieldBytes];
    while (!feof(history) && ReadHistoryRecord(&entry, history)) {
        ++records;
        CsvNameField(cache.Find(entry.cellId, entry.lac), format, name);
        if (!namesOnly) {
            written = WriteCsvLine(&entry, out, name, true) && written;
        } else {
            if (strcmp(name, state.lastName) != 0) {
                written = WriteCsvLine(&state.lastRecord, out, state.lastName, false) && written;
                written = WriteCsvLine(&entry, out, name, false) && written;
                memcpy(state.lastName, name, sizeof state.lastName);
            }
            state.lastRecord = entry;
        }
    }
    if (exported) {
        *exported = records * 8;
    }
    return written;
}

ExportOutcome RunExport(const WCHAR* outputPath, bool namesOnly, bool deleteSource,
                        const CsvFormat& format, void (*busy)(bool on)) {
    if (!LoadPlaces()) {
        FreePlaces();
        return ExportNoPlaces;
    }
    FILE* history = _wfopen(DataFilePath(TEXT("cells.dat")), TEXT("rb"));
    if (history == nullptr) {
        FreePlaces();
        return ExportNoHistory;
    }
    if (busy) {
        busy(true);
    }
    static char historyBuffer[1 << 16];
    setvbuf(history, historyBuffer, _IOFBF, sizeof historyBuffer);

    ExportOutcome outcome = ExportWritten;
    uint64_t exported = 0;
    FILE* out = StoreCreate(outputPath);
    if (out == nullptr) {
        outcome = ExportCannotCreate;
    } else {
        static char outBuffer[1 << 16];
        setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);
        bool written = true;
        if (format.encoding == CsvUtf8Bom) {
            written = StoreWrite("\xEF\xBB\xBF", 1, 3, out) == 3;
        }
        written = ExportRecords(history, out, namesOnly, format, &exported) && written;
        written = written && !ferror(out);
        // The history goes only once its lines are on the disk.
        written = (deleteSource ? StoreCommit(out) : StoreFlush(out)) && written;
        written = StoreClose(out) && written;
        if (!written) {
            outcome = ExportWriteFailed;
        }
    }
    fclose(history);
    FreePlaces();
    if (outcome == ExportWritten && deleteSource) {
        EmptyExportedHistory(exported);
    }
    if (busy) {
        busy(false);
    }
    return outcome;
}

// Moves the AFTER bytes that follow the first EXPORTED ones to the start, in pieces:
// each piece is read from further on than it is written to, so nothing is overwritten
// before it has been read, and no room is needed for all of it at once.
template <typename ReadAt, typename WriteAt>
static bool MoveToStart(uint64_t exported, uint64_t after, ReadAt readAt, WriteAt writeAt) {
    static BYTE piece[1 << 16];
    for (uint64_t done = 0; done < after;) {
        size_t size = (size_t)(after - done < sizeof piece ? after - done : sizeof piece);
        if (!readAt(exported + done, piece, size) || !writeAt(done, piece, size)) {
            return false;
        }
        done += size;
    }
    return true;
}

#ifdef _WIN32

static bool SeekTo(HANDLE file, uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

// Held alone for the moment of emptying, so that no append of the monitor falls
// between reading what came after the export and cutting the file: an append that
// meets the file taken is kept by the monitor for its next pass.
bool EmptyExportedHistory(uint64_t exported) {
    const WCHAR* path = DataFilePath(TEXT("cells.dat"));
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 200; ++attempt) {
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(5);  // the monitor holds it only for one append
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool emptied = false;
    LARGE_INTEGER size;
    // A file shorter than what was exported was emptied or replaced meanwhile: it holds
    // nothing of this export, so it stays.
    if (GetFileSizeEx(file, &size) && (uint64_t)size.QuadPart >= exported) {
        // Whole records only: a piece of one at the end is no record.
        uint64_t after = ((uint64_t)size.QuadPart - exported) / 8 * 8;
        auto readAt = [file](uint64_t at, BYTE* bytes, size_t count) {
            DWORD got = 0;
            return SeekTo(file, at) && ReadFile(file, bytes, (DWORD)count, &got, nullptr) &&
                   got == count;
        };
        auto writeAt = [file](uint64_t at, const BYTE* bytes, size_t count) {
            DWORD put = 0;
            return SeekTo(file, at) && WriteFile(file, bytes, (DWORD)count, &put, nullptr) &&
                   put == count;
        };
        // Written over the exported records, so that it needs no new room on the disk.
        emptied = MoveToStart(exported, after, readAt, writeAt) && SeekTo(file, after) &&
                  SetEndOfFile(file) && FlushFileBuffers(file);
    }
    CloseHandle(file);
    return emptied;
}

#else

bool EmptyExportedHistory(uint64_t exported) {
    FILE* file = _wfopen(DataFilePath(TEXT("cells.dat")), TEXT("r+b"));
    if (file == nullptr) {
        return false;
    }
    bool emptied = false;
    if (fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        if (size >= 0 && (uint64_t)size >= exported) {
            uint64_t after = ((uint64_t)size - exported) / 8 * 8;
            auto readAt = [file](uint64_t at, BYTE* bytes, size_t count) {
                return fseek(file, (long)at, SEEK_SET) == 0 &&
                       fread(bytes, 1, count, file) == count;
            };
            auto writeAt = [file](uint64_t at, const BYTE* bytes, size_t count) {
                return fseek(file, (long)at, SEEK_SET) == 0 &&
                       fwrite(bytes, 1, count, file) == count;
            };
            emptied = MoveToStart(exported, after, readAt, writeAt) && fflush(file) == 0 &&
                      _chsize_s(_fileno(file), (int64_t)after) == 0;
        }
    }
    fclose(file);
    return emptied;
}

#endif
