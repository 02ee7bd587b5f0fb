// The export run's core: cells.dat and places.dat to CSV lines.
#include "exportcore.h"

#include <stdlib.h>
#include <string.h>

#include "fileio.h"
#include "utf16.h"

NamesOnlyStateRecord NamesOnlyState;

const CsvFormat DeviceCsvFormat = {CsvWindows1251, true, false};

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

// "dd.mm " of every day of the calendar and "hh:mm," of every minute of a day, made
// by the compiler: a history of ten million records is ten million lines.
struct TimeTexts {
    char days[12 * 31][6];
    char minutes[24 * 60][6];

    // Pieces of PutRecordTime's text of the time codes of each day's midnight and of
    // each minute of the first day, indexed by TimeCodeDay and TimeCodeMinute.
    constexpr TimeTexts() : days(), minutes() {
        char text[RecordTimeLength] = {};
        SYSTEMTIME time = {};
        for (uint32_t d = 0; d < 12 * 31; ++d) {
            DecodeTimeCode(d * 1440, time);
            PutRecordTime(time, text);
            for (int i = 0; i < 6; ++i) {
                days[d][i] = text[i];
            }
        }
        for (uint32_t m = 0; m < 24 * 60; ++m) {
            DecodeTimeCode(m, time);
            PutRecordTime(time, text);
            for (int i = 0; i < 5; ++i) {
                minutes[m][i] = text[6 + i];
            }
            minutes[m][5] = ',';
        }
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
    p = PutRecordTime(t, p);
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

// UTF-16 up to the terminator as UTF-8; a lone surrogate becomes U+FFFD.
static size_t NameAsUtf8(const WCHAR* name, char* out) {
    size_t n = 0;
    for (int i = 0; i < PlaceNameLength && name[i]; ++i) {
        uint32_t c = name[i];
        if (IsHighSurrogate(c) && i + 1 < PlaceNameLength && IsLowSurrogate(name[i + 1])) {
            c = SurrogatePairCode(c, name[i + 1]);
            ++i;
        } else if (IsSurrogate(c)) {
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
    char name[PlaceNameLength * 3 + 2] = {};  // and an apostrophe
    if (format.encoding == CsvWindows1251) {
        // Every code unit of the field, also those after the terminator: the name
        // is what lies before the first zero byte.
        for (int i = 0; i < PlaceNameLength; ++i) {
            name[i] = (char)ToWindows1251(place->name[i]);
        }
    } else {
        NameAsUtf8(place->name, name);
    }
    if (format.guardFormulas && name[0] && strchr("=+-@\t\r", name[0])) {
        // What a spreadsheet reads as a formula, made text by the usual apostrophe.
        memmove(name + 1, name, strlen(name) + 1);
        name[0] = '\'';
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

// The name fields of every record of the place table, made once per run, one after
// the other; a copy may take up to 64 bytes from where a field begins.
struct NameFields {
    char* bytes;
    uint32_t* at;      // where each record's field begins in BYTES
    uint8_t* lengths;  // and its length

    void Free() {
        free(bytes);
        free(at);
        free(lengths);
        *this = NameFields{};
    }
    // False when there is no memory for them: each line then looks its place up.
    bool Make(const CsvFormat& format) {
        Free();
        size_t count = (size_t)(Places.count > 0 ? Places.count : 0);
        at = (uint32_t*)malloc((count + 1) * sizeof *at);
        lengths = (uint8_t*)malloc(count + 1);
        size_t size = 0, room = 4096;
        bytes = (char*)malloc(room);
        if (!at || !lengths || !bytes || count > UINT32_MAX / CsvFieldBytes) {
            Free();
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            if (size + CsvFieldBytes + 64 > room) {
                room *= 2;
                char* grown = (char*)realloc(bytes, room);
                if (!grown) {
                    Free();
                    return false;
                }
                bytes = grown;
            }
            CsvNameField(Places.places[i], format, bytes + size);
            at[i] = (uint32_t)size;
            lengths[i] = (uint8_t)strlen(bytes + size);
            size += lengths[i];
        }
        memset(bytes + size, 0, 64);  // the empty name of a cell of no place
        at[count] = (uint32_t)size;
        lengths[count] = 0;
        return true;
    }
};

// Per cell of the run, "area,cell," of its line and its place, so that a cell costs its
// formatting and lookup once however often it comes back. All cells of a run up to a
// bound, then those beyond it are looked up each time: memory the same for any history.
struct CellLines {
    struct Entry {
        char numbers[16];     // "%u,%u," and its length in the last byte
        CellKey key;          // 0: empty
        int32_t record;       // in the place table; -1 none
        uint32_t nameAt;      // where its name field lies in NameFields
        uint32_t nameLength;  // and its length
    };
    enum { FirstSize = 1 << 12, LastSize = 1 << 17, HashShift = 40 };
    static_assert(1u << (64 - HashShift) >= LastSize, "the hash has a bit for every slot");
    Entry* entries;  // a power of two of them and one more, for whole-entry copies
    uint32_t mask, used;

    void Free() {
        free(entries);
        entries = nullptr;
        mask = used = 0;
    }
    bool Make(uint32_t size) {
        Entry* made = (Entry*)calloc((size_t)size + 1, sizeof(Entry));
        if (!made) {
            return false;
        }
        Entry* old = entries;
        uint32_t oldSize = entries ? mask + 1 : 0;
        entries = made;
        mask = size - 1;
        for (uint32_t i = 0; i < oldSize; ++i) {
            if (old[i].key != 0) {
                *Slot(old[i].key) = old[i];
            }
        }
        free(old);
        return true;
    }
    Entry* Slot(CellKey key) {
        uint32_t at = CellKeyHash(key, HashShift) & mask;
        while (entries[at].key != 0 && entries[at].key != key) {
            at = (at + 1) & mask;
        }
        return &entries[at];
    }
    static void Fill(Entry* entry, CellKey key, const NameFields& names) {
        entry->key = key;
        entry->record = FindPlaceIndexByCell(key);
        if (names.bytes) {
            size_t record = entry->record < 0 ? (size_t)Places.count : (size_t)entry->record;
            entry->nameAt = names.at[record];
            entry->nameLength = names.lengths[record];
        }
        CellNumbers numbers = SplitCellKey(key);
        char* end = PutCellFields(numbers.lac, numbers.cellId, entry->numbers);
        entry->numbers[15] = (char)(end - entry->numbers);
    }
    // The entry of a non-zero KEY; SPARE when the bound is reached and the cell is new.
    const Entry* Find(CellKey key, Entry* spare, const NameFields& names) {
        if (!entries) {
            Fill(spare, key, names);  // no memory for a cache: looked up every time
            return spare;
        }
        Entry* entry = Slot(key);
        if (entry->key == key) {
            return entry;
        }
        uint32_t size = mask + 1;
        if ((used + 1) * 2 > size && size < LastSize && Make(size * 2)) {
            entry = Slot(key);
        } else if ((used + 1) * 4 > size * 3) {
            Fill(spare, key, names);  // full: this cell is looked up every time
            return spare;
        }
        Fill(entry, key, names);
        ++used;
        return entry;
    }
};

// NAME of LENGTH bytes and the line feed at P. Copies of fixed size are much cheaper
// than ones of the exact length; NAME can be read 64 bytes far, and what lies past the
// line's end is written over by the next line.
inline char* PutName(char* p, const char* name, size_t length) {
    if (length <= 32) {
        memcpy(p, name, 32);
    } else if (length <= 64) {
        memcpy(p, name, 64);
    } else {
        memcpy(p, name, length);
    }
    p[length] = '\n';
    return p + length + 1;
}

// "%02u.%02u %02u:%02u," of a stored record at RAW, from the parts of its time code.
inline char* PutCellLineStart(const BYTE* raw, char* p) {
    TimeCode time = RecordTimeCode(raw);
    memcpy(p, Texts.days[TimeCodeDay(time)], 6);
    memcpy(p + 6, Texts.minutes[TimeCodeMinute(time)], 6);
    return p + 12;
}

// Lines gathered into one block per write of the output.
struct OutputBlock {
    FILE* out;
    bool written;
    size_t used;
    char bytes[1 << 18];

    // Room for what one record can add: two names-only lines, and a fixed-size copy.
    char* Room() {
        if (used > sizeof bytes - 2 * CsvLineBytes - 64) {
            Flush();
        }
        return bytes + used;
    }
    void Flush() {
        written = StoreWrite(bytes, 1, used, out) == used && written;
        used = 0;
    }
};

// The full lines of GOT stored records into BLOCK: the common case, kept to what
// stays in registers (a copy into the block could otherwise be any of the tables).
void PutFullLines(const BYTE* records, size_t got, OutputBlock& block, CellLines& cells,
                  const NameFields& names) {
    char* p = block.bytes + block.used;
    char* const last = block.bytes + sizeof block.bytes - 2 * CsvLineBytes - 64;
    const char* const fields = names.bytes;
    const CellLines::Entry* entries = cells.entries;
    uint32_t mask = cells.mask;
    CellLines::Entry spare;
    for (const BYTE* raw = records; raw < records + 8 * got; raw += 8) {
        CellKey key = RecordCellKey(raw);
        if (key == 0) {
            continue;  // no cell: never written
        }
        if (p > last) {
            block.used = (size_t)(p - block.bytes);
            block.Flush();
            p = block.bytes;
        }
        const CellLines::Entry* cell = &entries[CellKeyHash(key, CellLines::HashShift) & mask];
        if (cell->key != key) {
            cell = cells.Find(key, &spare, names);  // further on, or new
            entries = cells.entries;
            mask = cells.mask;
        }
        p = PutCellLineStart(raw, p);
        memcpy(p, cell->numbers, 16);
        p = PutName(p + cell->numbers[15], fields + cell->nameAt, cell->nameLength);
    }
    block.used = (size_t)(p - block.bytes);
}

// The lines of the records outside the common case: names only, or with no memory for
// the name fields. Also what names-only mode carries from record to record.
struct OtherLines {
    bool namesOnly;
    bool named;  // the name fields were made
    const CsvFormat& format;
    NameFields& names;
    CellLines& cells;
    OutputBlock& block;
    // Names-only: the length of NamesOnlyState's name, the record of the table whose
    // name it is (-2 none yet, -1 the empty name), and the record read last, as stored.
    size_t lastLength;
    int32_t lastPlace = -2;
    BYTE lastRaw[8] = {};

    // The cell of KEY, found in the run's tables or filled into SPARE.
    const CellLines::Entry* Find(CellKey key, CellLines::Entry* spare) {
        if (key == 0) {
            spare->record = -1;
            spare->nameAt = named ? names.at[Places.count] : 0;
            spare->nameLength = 0;
            return spare;
        }
        if (named) {
            return cells.Find(key, spare, names);
        }
        CellLines::Fill(spare, key, names);
        return spare;
    }

    void Put(const BYTE* records, size_t got) {
        CellLines::Entry spare;
        char looked[CsvFieldBytes + 64];
        for (const BYTE* raw = records; raw < records + 8 * got; raw += 8) {
            CellKey key = RecordCellKey(raw);
            if (key == 0 && !namesOnly) {
                continue;  // no cell: never written
            }
            const CellLines::Entry* cell = Find(key, &spare);
            // The cell's name field, and its length.
            const char* name;
            size_t nameLength;
            if (named) {
                name = names.bytes + cell->nameAt;
                nameLength = cell->nameLength;
            } else {
                CsvNameField(cell->record < 0 ? nullptr : Places.places[cell->record], format,
                             looked);
                name = looked;
                nameLength = strlen(looked);
            }
            char* line = block.Room();
            if (!namesOnly) {
                char* p = PutCellLineStart(raw, line);
                // Copies of fixed size are much cheaper than ones of the exact length;
                // what lies past the line's end is written over by the next.
                memcpy(p, cell->numbers, 16);
                p = PutName(p + cell->numbers[15], name, nameLength);
                block.used = (size_t)(p - block.bytes);
            } else {
                // Two records of one place have the same name: only a change of record
                // needs the names compared.
                if (cell->record != lastPlace) {
                    PutNamesOnly(raw, cell->record, name, nameLength, line);
                }
                memcpy(lastRaw, raw, 8);
            }
        }
    }

    // RAW of another record of the table than the one before it: at a change of name,
    // the last record of the name before and RAW with its own.
    void PutNamesOnly(const BYTE* raw, int32_t place, const char* name, size_t nameLength,
                      char* line) {
        NamesOnlyStateRecord& state = NamesOnlyState;
        bool first = lastPlace == -2;  // the run's first record
        lastPlace = place;
        if (lastLength == nameLength && memcmp(state.lastName, name, nameLength) == 0) {
            return;
        }
        char* p = line;
        if (first) {
            p += FormatCsvLine(&state.lastRecord, state.lastName, false, p);
        } else if (RecordCellKey(lastRaw) != 0) {
            p = PutName(PutCellLineStart(lastRaw, p), state.lastName, lastLength);
        }
        if (lastLength > nameLength) {
            memset(state.lastName + nameLength, 0, lastLength - nameLength);
        }
        memcpy(state.lastName, name, nameLength);
        lastLength = nameLength;
        if (RecordCellKey(raw) != 0) {
            p = PutName(PutCellLineStart(raw, p), name, nameLength);
        }
        block.used = (size_t)(p - block.bytes);
    }
};

}  // namespace

bool ExportRecords(FILE* history, FILE* out, bool namesOnly, const CsvFormat& format,
                   uint64_t* exported) {
    static NameFields names;
    static CellLines cells;
    bool named = names.Make(format);
    if (named) {
        cells.Make(CellLines::FirstSize);
    }
    static OutputBlock block;
    block.out = out;
    block.written = true;
    block.used = 0;
    OtherLines other{namesOnly,
                     named,
                     format,
                     names,
                     cells,
                     block,
                     strnlen(NamesOnlyState.lastName, sizeof NamesOnlyState.lastName - 1)};
    static BYTE records[1 << 18];
    const size_t wanted = sizeof records / 8;
    uint64_t taken = 0;
    size_t got = 0;
    // Whole records only: a piece of one at the end is never decoded, and the history
    // ends at the first record that cannot be read whole.
    do {
        got = feof(history) ? 0 : fread(records, 8, wanted, history);
        if (!namesOnly && named && cells.entries) {
            PutFullLines(records, got, block, cells, names);
        } else {
            other.Put(records, got);
        }
        taken += got;
    } while (got == wanted);
    if (namesOnly && taken > 0) {
        DecodeHistoryRecord(other.lastRaw, &NamesOnlyState.lastRecord);
    }
    if (block.used > 0) {
        block.Flush();
    }
    names.Free();
    cells.Free();
    if (exported) {
        *exported = taken * 8;
    }
    return block.written;
}

ExportOutcome RunExport(const WCHAR* outputPath, bool namesOnly, bool deleteSource,
                        const CsvFormat& format, void (*busy)(bool on)) {
    WholeFileOutput output = {};
    bool named = StoreNameWhole(outputPath, &output);
    // Nor is the file it is written to first one of them (an output named "places"
    // in the data folder would be written as places.new).
    if (IsDeviceFile(outputPath) || (named && IsDeviceFile(output.newPath))) {
        return ExportOntoDataFile;
    }
    if (!LoadPlaces()) {
        FreePlaces();
        return ExportNoPlaces;
    }
    // An emptying that was cut short is finished first: a half-moved history would
    // give records twice.
    FILE* history = FinishHistoryCut() ? _wfopen(DataFilePath(HistoryFile), TEXT("rb")) : nullptr;
    if (history == nullptr) {
        FreePlaces();
        return ExportNoHistory;
    }
    // Not one whole record: no file is replaced by an empty one.
    BYTE first[8];
    if (fread(first, sizeof first, 1, history) != 1 || _fseeki64(history, 0, SEEK_SET) != 0) {
        fclose(history);
        FreePlaces();
        return ExportNothing;
    }
    if (busy) {
        busy(true);
    }
    // The records are read in blocks already: straight into them, not through a buffer.
    setvbuf(history, nullptr, _IONBF, 0);

    ExportOutcome outcome = ExportWritten;
    uint64_t exported = 0;
    // Written beside the output and put in its place only whole: a kill or a full
    // store leaves the earlier file.
    if (!named || !StoreCreateWhole(&output)) {
        outcome = ExportCannotCreate;
    } else {
        FILE* out = output.file;
        // The lines come in blocks already: a buffer of the stream's own would only
        // copy each block once more.
        setvbuf(out, nullptr, _IONBF, 0);
        bool written = true;
        if (format.encoding == CsvUtf8Bom) {
            written = StoreWrite("\xEF\xBB\xBF", 1, 3, out) == 3;
        }
        written = ExportRecords(history, out, namesOnly, format, &exported) && written;
        written = written && !ferror(out);
        // The history goes only once its lines are on the disk, in place.
        if (!StoreFinishWhole(&output, written)) {
            outcome = ExportWriteFailed;
        }
    }
    fclose(history);
    FreePlaces();
    if (outcome == ExportWritten && deleteSource && !CutHistoryFront(exported)) {
        outcome = ExportNotEmptied;
    }
    if (busy) {
        busy(false);
    }
    return outcome;
}
