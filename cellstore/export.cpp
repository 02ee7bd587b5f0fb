// export: the history as CSV, through the export core: by default as skarn writes it,
// else in the forms a PC's programs read best.
#include <string.h>

#include <vector>

#include "cellstore.h"

namespace {

// The name field of every record of the table in the run's format, made once per run;
// the last one, empty, for cells of no place.
struct NameFields {
    std::vector<char> bytes;
    std::vector<uint32_t> at;
    std::vector<uint8_t> lengths;

    void Make(const CsvFormat& format, bool terminal) {
        size_t count = Places.count > 0 ? (size_t)Places.count : 0;
        bytes.clear();
        at.assign(count + 1, 0);
        lengths.assign(count + 1, 0);
        for (size_t i = 0; i <= count; ++i) {
            char field[CsvFieldBytes];
            CsvNameField(i < count ? Places.places[i] : nullptr, format, field);
            if (terminal) {
                // Names that reach a terminal cannot drive it.
                ShowSafely(field);
            }
            at[i] = (uint32_t)bytes.size();
            lengths[i] = (uint8_t)strlen(field);
            bytes.insert(bytes.end(), field, field + lengths[i]);
        }
    }
    size_t Of(CellKey key) const {
        int32_t record = FindPlaceIndexByCell(key);
        return record < 0 ? lengths.size() - 1 : (size_t)record;
    }
};

// Per cell met, "area,cell," and the name field of its place, kept in a table of fixed
// size (the latest cell of each slot), so that a cell that comes back costs a copy.
struct CellFields {
    struct Entry {
        CellKey key;  // 0: empty
        uint32_t name;
        char numbers[16];  // "%u,%u," and its length in the last byte
    };
    enum { Slots = 1 << 16, Shift = 48 };
    std::vector<Entry> entries;

    void Start() { entries.assign(Slots, Entry{}); }  // for the run's table
    const Entry& Of(CellKey key, const NameFields& names) {
        Entry& entry = entries[CellKeyHash(key, Shift) & (Slots - 1)];
        if (entry.key != key || key == 0) {
            entry.key = key;
            entry.name = (uint32_t)names.Of(key);
            char* end = PutNumber(entry.numbers, key >> 16, 1);
            *end++ = ',';
            end = PutNumber(end, key & 0xFFFF, 1);
            *end++ = ',';
            entry.numbers[15] = (char)(end - entry.numbers);
        }
        return entry;
    }
};

// A record's date as DATES has them, then ",", at P: "YYYY-MM-DD " made once per day.
struct DateFields {
    int year = -1;
    WORD month = 0, day = 0;
    char date[IsoDateBytes];
    size_t length = 0;

    char* Put(const RowDates& dates, int recordYear, const CellEntry& entry, char* p) {
        if (dates.style != DatesIso) {
            p = PutRecordTime(entry.time, p);
        } else if (recordYear < 0 || entry.time.wHour > 99 || entry.time.wMinute > 99) {
            p = PutIsoDate(recordYear, entry, p);
        } else {
            if (recordYear != year || entry.time.wMonth != month || entry.time.wDay != day) {
                length = (size_t)(PutIsoDate(recordYear, entry, date) - date) - 5;
                year = recordYear;
                month = entry.time.wMonth;
                day = entry.time.wDay;
            }
            memcpy(p, date, 16);
            p += length;
            p[0] = (char)('0' + entry.time.wHour / 10);
            p[1] = (char)('0' + entry.time.wHour % 10);
            p[2] = ':';
            p[3] = (char)('0' + entry.time.wMinute / 10);
            p[4] = (char)('0' + entry.time.wMinute % 10);
            p += 5;
        }
        *p++ = ',';
        return p;
    }
};

// The lines of the history in the PC's forms, put together by hand a block at a time:
// "date,area,cell,name", or names-only "date,name" around each change of name, as
// skarn's run starting in a fresh program. A record of no cell is never written.
void PutRecords(Reading& reading, bool namesOnly, const CsvFormat& format, bool terminal,
                FILE* out) {
    static NameFields names;
    names.Make(format, terminal);
    static RecordRows records;
    records.Start(reading, out);
    LineWriter& lines = records.lines;
    const char* fields = names.bytes.data();
    static CellFields cells;
    cells.Start();
    DateFields dates;
    // Names-only: the record read last, its date and the name of the stay under way.
    size_t lastName = names.lengths.size() - 1;
    char lastDate[IsoDateBytes + 2];
    size_t lastDateLength = 0;
    bool lastHasCell = false;
    CellEntry entry = {};
    int year = 0;
    while (records.Next(&entry, &year)) {
        bool hasCell = entry.lac != 0 || entry.cellId != 0;
        if (!namesOnly && !hasCell) {
            continue;
        }
        const CellFields::Entry& cell = cells.Of(MakeCellKey(entry.cellId, entry.lac), names);
        size_t name = cell.name;
        char* p = lines.Room();
        if (!namesOnly) {
            p = dates.Put(reading.dates, year, entry, p);
            memcpy(p, cell.numbers, 16);
            p = PutPadded(p + cell.numbers[15], fields + names.at[name], names.lengths[name], 0);
            *p++ = '\n';
            lines.Done(p);
            continue;
        }
        char date[IsoDateBytes + 2];
        size_t dateLength = (size_t)(dates.Put(reading.dates, year, entry, date) - date);
        if (name != lastName && (names.lengths[name] != names.lengths[lastName] ||
                                 memcmp(fields + names.at[name], fields + names.at[lastName],
                                        names.lengths[name]) != 0)) {
            if (lastHasCell) {
                p = PutPadded(PutPadded(p, lastDate, lastDateLength, 0),
                              fields + names.at[lastName], names.lengths[lastName], 0);
                *p++ = '\n';
            }
            if (hasCell) {
                p = PutPadded(PutPadded(p, date, dateLength, 0), fields + names.at[name],
                              names.lengths[name], 0);
                *p++ = '\n';
            }
            lines.Done(p);
        }
        lastName = name;
        memcpy(lastDate, date, dateLength);
        lastDateLength = dateLength;
        lastHasCell = hasCell;
    }
    lines.Flush();
}

}  // namespace

int ExportCsv(const Invocation& how, FILE* out, FILE* err) {
    // Names that reach a terminal come out in its UTF-8.
    bool terminal = !how.outputPath && how.terminal;
    CsvFormat format = {how.encodingGiven ? how.encoding
                        : terminal        ? CsvUtf8
                                          : CsvWindows1251,
                        true, how.spreadsheet};
    // No file is made without its dates.
    return WithReading(how, ReadForExport | ReadOutput, out, err, [&](Reading& reading) {
        FILE* target = reading.output.file;
        if (format.encoding == CsvUtf8Bom) {
            fwrite("\xEF\xBB\xBF", 1, 3, target);
        }
        if (how.header) {
            fputs(how.namesOnly ? "date,place\n" : "date,area,cell,place\n", target);
        }
        if (reading.dates.style == DatesDevice && !format.guardFormulas && !terminal) {
            // skarn's lines, by skarn's own code.
            NamesOnlyState = NamesOnlyStateRecord();
            ExportRecords(reading.history, target, how.namesOnly, format, nullptr);
        } else {
            PutRecords(reading, how.namesOnly, format, terminal, target);
        }
    });
}
