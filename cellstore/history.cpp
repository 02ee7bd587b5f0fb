// show and actions: the history as the monitor lists it, and the place actions it runs.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cellstore.h"
#include "shortcutname.h"

static uint64_t RecordCount(FILE* history) {
    fseeko(history, 0, SEEK_END);
    long long size = ftello(history);
    fseeko(history, 0, SEEK_SET);
    return size > 0 ? (uint64_t)size / 8 : 0;
}

// Wide enough for every index of the file, so that the rows line up.
static int IndexWidth(uint64_t records) {
    int width = 1;
    for (uint64_t last = records > 0 ? records - 1 : 0; last >= 10; last /= 10) {
        ++width;
    }
    return width;
}

namespace {

// The index of a row, counted up as text: right-aligned in its width.
struct RowIndex {
    char digits[24];
    int first;  // where the digits begin

    void Start(uint64_t index) {
        first = (int)sizeof digits;
        do {
            digits[--first] = (char)('0' + index % 10);
            index /= 10;
        } while (index != 0);
    }
    void Step() {
        int at = (int)sizeof digits - 1;
        while (at >= first && digits[at] == '9') {
            digits[at--] = '0';
        }
        if (at < first) {
            digits[--first] = '1';
        } else {
            ++digits[at];
        }
    }
    char* Put(char* p, int width) const {
        int length = (int)sizeof digits - first;
        for (int pad = width - length; pad > 0; --pad) {
            *p++ = ' ';
        }
        memcpy(p, digits + first, (size_t)length);
        return p + length;
    }
};

// The cell column of a text row, as CellColumn has it.
char* PutCellColumn(const CellEntry& entry, char* p) {
    const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
    if (!place) {
        return PutCellText(MakeCellKey(entry.cellId, entry.lac), p);
    }
    if (place->shortName) {
        p = PutNumber(p, entry.cellId, 4);
        *p++ = ' ';
    }
    memcpy(p, place->name, place->length);
    return p + place->length;
}

// The date of a row (with the weekend mark when MARK) at P.
char* PutRowDate(const RowDates& dates, int year, const CellEntry& entry, bool mark, char* p) {
    if (dates.style == DatesIso) {
        p = PutIsoDate(year, entry, p);
        if (mark) {
            *p++ = entry.time.wDayOfWeek ? '*' : ' ';
        }
        return p;
    }
    return mark ? PutStamp(entry, p) : PutRecordTime(entry.time, p);
}

// A row of show: its index, date and cell column, or the object of the record in JSON.
char* PutShowRow(const RowIndex& row, int width, const RowDates& dates, int year,
                 const CellEntry& entry, bool json, bool first, char* p) {
    if (!json) {
        p = PutText(row.Put(p, width), "  ");
        p = PutText(PutRowDate(dates, year, entry, true, p), "  ");
        return PutText(PutCellColumn(entry, p), "\n");
    }
    p = PutText(p, first ? "\n{\"index\": " : ",\n{\"index\": ");
    p = row.Put(p, 0);
    p = PutRowDate(dates, year, entry, false, PutText(p, ", \"date\": \""));
    p = PutText(p, entry.time.wDayOfWeek ? "\", \"weekend\": true, \"cell\": "
                                         : "\", \"weekend\": false, \"cell\": ");
    p = PutText(PutNumber(p, entry.cellId, 1), ", \"area\": ");
    p = PutText(PutNumber(p, entry.lac, 1), ", \"place\": ");
    const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
    p = place ? PutJsonString(place->exact, p) : PutText(p, "null");
    return PutText(p, "}");
}

// The rows of show, put together by hand a block at a time, for histories of millions
// of records. ISO dates count the year on from the first record: those before FROM are
// read too.
void PutShowRows(Reading& reading, uint64_t from, uint64_t to, int width, bool json, FILE* out) {
    bool iso = reading.dates.style == DatesIso;
    uint64_t start = iso ? 0 : from;
    if (fseeko(reading.history, (off_t)(start * 8), SEEK_SET) != 0) {
        return;
    }
    static RecordRows records;
    records.Start(reading, out);
    LineWriter& lines = records.lines;
    RowIndex row;
    row.Start(start);
    CellEntry entry = {};
    int year = 0;
    for (uint64_t index = start; index <= to && records.Next(&entry, &year); ++index, row.Step()) {
        if (index >= from) {
            lines.Done(PutShowRow(row, width, reading.dates, year, entry, json, index == from,
                                  lines.Room()));
        }
    }
    lines.Flush();
}

}  // namespace

char* PutStamp(const CellEntry& entry, char* p) {
    p = PutRecordTime(entry.time, p);
    *p++ = entry.time.wDayOfWeek ? '*' : ' ';
    return p;
}

int ShowHistory(const Invocation& how, FILE* out, FILE* err) {
    return WithReading(how, 0, out, err, [&](Reading& reading) {
        uint64_t records = RecordCount(reading.history);
        bool json = how.format == FormatJson;
        if (json) {
            fprintf(out, "[");
        }
        if (how.from < records) {
            PutShowRows(reading, how.from, how.to, IndexWidth(records), json, out);
        } else if (how.fromText) {
            // Nothing to show: say why, so that an empty answer is not taken for one.
            fprintf(err, "cellstore: no record from %llu on: %s holds %llu (indexes from 0)\n",
                    (unsigned long long)how.from, FileLabel("cells.dat"),
                    (unsigned long long)records);
        }
        if (json) {
            fprintf(out, "\n]\n");
        }
    });
}
namespace {

// The shortcut of an action, by the monitor's rule: none for a place whose name
// cannot be part of a file name. Made once per record of the table.
struct Shortcuts {
    std::vector<int8_t> fits;  // per record: -1 not looked at yet

    bool Of(const PlaceText* place) {
        size_t record = (size_t)(place - PlaceTextOfRecord(0));
        if (fits[record] < 0) {
            WCHAR fileName[ShortcutNameLength];
            fits[record] = PlaceShortcutName(TEXT("out_"), place->record->name, fileName) ? 1 : 0;
        }
        return fits[record] == 1;
    }
};

// The text row of one action: "out_NAME.lnk", or why there is none.
char* PutActionRow(const RowIndex& row, int width, const char* stamp, size_t stampLength, bool out,
                   const PlaceText* place, bool shortcut, char* p) {
    p = PutText(row.Put(p, width), "  ");
    p = PutText(PutPadded(p, stamp, stampLength, 0), "  ");
    if (!shortcut) {
        p = PutText(p, out ? "out of " : "in to ");
        p = PutPadded(p, place->name, place->length, 0);
        return PutText(p, ": no shortcut, the name cannot be part of a file name\n");
    }
    p = PutText(p, out ? "out_" : "in_");
    p = PutPadded(p, place->name, place->length, 0);
    return PutText(p, ".lnk\n");
}

char* PutActionJson(const RowIndex& row, const char* date, bool weekend, bool first, bool out,
                    const PlaceText* place, bool shortcut, char* p) {
    p = row.Put(PutText(p, first ? "\n{\"index\": " : ",\n{\"index\": "), 0);
    p = PutText(PutText(PutText(p, ", \"date\": \""), date), "\", \"weekend\": ");
    p = PutText(p, weekend ? "true" : "false");
    p = PutText(p,
                out ? ", \"action\": \"out\", \"place\": " : ", \"action\": \"in\", \"place\": ");
    p = PutText(PutJsonString(place->exact, p), ", \"shortcut\": ");
    if (!shortcut) {
        return PutText(p, "null}");
    }
    char name[sizeof place->exact + 16];
    snprintf(name, sizeof name, "%s%s.lnk", out ? "out_" : "in_", place->exact);
    return PutText(PutJsonString(name, p), "}");
}

}  // namespace

int ListActions(const Invocation& how, FILE* out, FILE* err) {
    return WithReading(how, 0, out, err, [&](Reading& reading) {
        bool json = how.format == FormatJson, first = true;
        if (json) {
            fprintf(out, "[");
        }
        int width = IndexWidth(RecordCount(reading.history));
        Shortcuts shortcuts = {
            std::vector<int8_t>((size_t)(Places.count > 0 ? Places.count : 0), -1)};
        static RecordRows records;
        records.Start(reading, out);
        LineWriter& rows = records.lines;
        const PlaceText* current = nullptr;  // none at the monitor's start
        RowIndex row;
        row.Start(0);
        CellEntry entry = {};
        // ISO dates: every record, so that the year is counted on.
        int year = 0;
        for (uint64_t index = 0; records.Next(&entry, &year); ++index, row.Step()) {
            // The monitor's rule; records of one name are one place.
            PlaceMove<const PlaceText*> move = PlaceTransition(
                current, PlaceTextOfCell(entry.cellId, entry.lac),
                [](const PlaceText* a, const PlaceText* b) { return SamePlace(a, b); });
            current = move.current;
            // out_ before in_, each with the name as its record stores it.
            const PlaceText* const acts[2] = {move.left, move.entered};
            for (int act = 0; act < 2; ++act) {
                if (!acts[act]) {
                    continue;
                }
                char date[IsoDateBytes + 2];
                size_t length =
                    (size_t)(PutRowDate(reading.dates, year, entry, !json, date) - date);
                date[length] = 0;
                bool shortcut = shortcuts.Of(acts[act]);
                rows.Done(json ? PutActionJson(row, date, entry.time.wDayOfWeek, first, act == 0,
                                               acts[act], shortcut, rows.Room())
                               : PutActionRow(row, width, date, length, act == 0, acts[act],
                                              shortcut, rows.Room()));
                first = false;
            }
        }
        rows.Flush();
        if (json) {
            fprintf(out, "\n]\n");
        }
    });
}
