// The export run's core: cells.dat and places.dat to CSV lines.
#include "exportcore.h"

#include <string.h>

#include "fileio.h"

NamesOnlyStateRecord NamesOnlyState;

const CsvFormat DeviceCsvFormat = {CsvWindows1251, true};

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

// "dd.mm " of every day of the calendar and "hh:mm," of every minute of a day, made
// by the compiler: a history of ten million records is ten million lines.
struct TimeTexts {
    char days[12 * 31][6];
    char minutes[24 * 60][6];

    constexpr TimeTexts() : days(), minutes() {
        for (int d = 0; d < 12 * 31; ++d) {
            Put(days[d], d % 31 + 1, '.', d / 31 + 1, ' ');
        }
        for (int m = 0; m < 24 * 60; ++m) {
            Put(minutes[m], m / 60, ':', m % 60, ',');
        }
    }
    static constexpr void Put(char* text, int first, char between, int second, char after) {
        text[0] = (char)('0' + first / 10);
        text[1] = (char)('0' + first % 10);
        text[2] = between;
        text[3] = (char)('0' + second / 10);
        text[4] = (char)('0' + second % 10);
        text[5] = after;
    }
};
static constexpr TimeTexts Texts;

// "%02u.%02u %02u:%02u," of RECORD. A decoded record always lies in the calendar;
// one made by hand may not, and gets the general form.
static inline char* PutTimeFields(const CellEntry* record, char* p) {
    const SYSTEMTIME& t = record->time;
    if (t.wDay >= 1 && t.wDay <= 31 && t.wMonth >= 1 && t.wMonth <= 12 && t.wHour < 24 &&
        t.wMinute < 60) {
        memcpy(p, Texts.days[(t.wMonth - 1) * 31 + (t.wDay - 1)], 6);
        memcpy(p + 6, Texts.minutes[t.wHour * 60 + t.wMinute], 6);
        return p + 12;
    }
    p = PutNumber(p, t.wDay, 2);
    *p++ = '.';
    p = PutNumber(p, t.wMonth, 2);
    *p++ = ' ';
    p = PutNumber(p, t.wHour, 2);
    *p++ = ':';
    p = PutNumber(p, t.wMinute, 2);
    *p++ = ',';
    return p;
}

// "%u,%u," of the area code and the cell identity.
static char* PutCellFields(WORD lac, WORD cellId, char* p) {
    p = PutNumber(p, lac, 1);
    *p++ = ',';
    p = PutNumber(p, cellId, 1);
    *p++ = ',';
    return p;
}

enum { CsvLineBytes = 64 + CsvFieldBytes };

// The line of RECORD with NAME into LINE (CsvLineBytes): "%02u.%02u %02u:%02u,%u,%u,%s\n"
// in the full format, "%02u.%02u %02u:%02u,%s\n" in the names-only one. Its length;
// 0 for a record with no cell, which is never written.
static size_t FormatCsvLine(const CellEntry* record, const char* name, bool fullFormat,
                            char* line) {
    if (record->lac == 0 && record->cellId == 0) {
        return 0;
    }
    char* p = PutTimeFields(record, line);
    if (fullFormat) {
        p = PutCellFields(record->lac, record->cellId, p);
    }
    size_t length = strnlen(name, CsvFieldBytes - 1);
    memcpy(p, name, length);
    p += length;
    *p++ = '\n';
    return (size_t)(p - line);
}

bool WriteCsvLine(const CellEntry* record, FILE* out, const char* name, bool fullFormat) {
    char line[CsvLineBytes];
    size_t size = FormatCsvLine(record, name, fullFormat, line);
    return size == 0 || StoreWrite(line, 1, size, out) == size;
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

// Per cell seen lately, its name field and the end of its full line, "area,cell,name\n":
// the table does not change during a run, so a cell's lookup and conversion are made
// once however often it comes back.
struct PlaceCache {
    // The line's end first, so that a short one lies in the slot's first cache line.
    struct alignas(64) Slot {
        char tail[CsvFieldBytes + 16];
        char name[CsvFieldBytes];
    };
    // Which cell each slot holds and the length of its line's end, apart and small:
    // looked at for every record, and where the next line goes waits for the length.
    struct Tag {
        CellKey key;
        uint16_t used;
        uint16_t tailLength;
    };
    Tag tags[512];
    Slot slots[512];

    void Clear() { memset(tags, 0, sizeof tags); }

    // The slot of KEY, and in LENGTH the length of its line's end.
    const Slot& Find(CellKey key, const CsvFormat& format, size_t* length) {
        size_t index = (key * 2654435761u) >> 23;
        Slot& slot = slots[index];
        Tag& tag = tags[index];
        if (!tag.used || tag.key != key) {
            tag.key = key;
            tag.used = 1;
            WORD cellId = (WORD)(key & 0xFFFF), lac = (WORD)(key >> 16);
            CsvNameField(FindPlaceByCell(cellId, lac), format, slot.name);
            size_t nameLength = strlen(slot.name);
            char* p = PutCellFields(lac, cellId, slot.tail);
            memcpy(p, slot.name, nameLength);
            p += nameLength;
            *p++ = '\n';
            tag.tailLength = (uint16_t)(p - slot.tail);
        }
        *length = tag.tailLength;
        return slot;
    }
};

// Lines gathered into one block per write of the output.
struct OutputBlock {
    FILE* out;
    bool written;
    size_t used;
    char bytes[1 << 16];

    // Room for what one record can add: two names-only lines.
    char* Room() {
        if (used > sizeof bytes - 2 * CsvLineBytes) {
            Flush();
        }
        return bytes + used;
    }
    void Flush() {
        written = StoreWrite(bytes, 1, used, out) == used && written;
        used = 0;
    }
};

}  // namespace

bool ExportRecords(FILE* history, FILE* out, bool namesOnly, const CsvFormat& format,
                   uint64_t* exported) {
    static PlaceCache cache;
    cache.Clear();
    static OutputBlock block;
    block.out = out;
    block.written = true;
    block.used = 0;
    static BYTE records[1 << 16];
    const size_t wanted = sizeof records / 8;
    NamesOnlyStateRecord& state = NamesOnlyState;
    uint64_t taken = 0;
    size_t got = 0;
    // Whole records only: a piece of one at the end is never decoded, and the history
    // ends at the first record that cannot be read whole.
    do {
        got = feof(history) ? 0 : fread(records, 8, wanted, history);
        taken += got;
        for (size_t i = 0; i < got; ++i) {
            const BYTE* raw = records + 8 * i;
            CellKey key = GetLE32(raw + 4);
            size_t tailLength;
            const PlaceCache::Slot& place = cache.Find(key, format, &tailLength);
            char* line = block.Room();
            if (!namesOnly) {
                if (key != 0) {
                    // Straight from the stored minute: its day of the calendar's 12 x 31
                    // and its minute of the day, as the decoded record would give.
                    uint32_t minute = GetLE32(raw);
                    memcpy(line, Texts.days[minute / 1440 % (12 * 31)], 6);
                    memcpy(line + 6, Texts.minutes[minute % 1440], 6);
                    // A copy of fixed size is much cheaper than one of the exact length;
                    // what lies past the line's end is written over by the next.
                    if (tailLength <= 32) {
                        memcpy(line + 12, place.tail, 32);
                    } else {
                        memcpy(line + 12, place.tail, tailLength);
                    }
                    block.used += 12 + tailLength;
                }
            } else {
                CellEntry entry;
                DecodeHistoryRecord(raw, &entry);
                if (strcmp(place.name, state.lastName) != 0) {
                    size_t length = FormatCsvLine(&state.lastRecord, state.lastName, false, line);
                    length += FormatCsvLine(&entry, place.name, false, line + length);
                    block.used += length;
                    memcpy(state.lastName, place.name, sizeof state.lastName);
                }
                state.lastRecord = entry;
            }
        }
    } while (got == wanted);
    if (block.used > 0) {
        block.Flush();
    }
    if (exported) {
        *exported = taken * 8;
    }
    return block.written;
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
        // The lines come in blocks already: a buffer of the stream's own would only
        // copy each block once more.
        setvbuf(out, nullptr, _IONBF, 0);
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
