// show and actions: the history as the monitor lists it, and the place actions it runs.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cellstore.h"

int OutputStatus(FILE* out, FILE* err) {
    if (fflush(out) != 0 || ferror(out)) {
        // The reason of the write that failed, which fflush meets again or left alone.
        fprintf(err, "cellstore: writing the output failed: %s\n", strerror(errno ? errno : EIO));
        return StatusOutputFailed;
    }
    return StatusDone;
}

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

std::vector<PlaceText> Described;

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
    char* Put(char* p, int width) {
        int length = (int)sizeof digits - first;
        for (int pad = width - length; pad > 0; --pad) {
            *p++ = ' ';
        }
        memcpy(p, digits + first, (size_t)length);
        return p + length;
    }
};

// TEXT at P, without its terminator; the end.
char* PutText(char* p, const char* text) {
    while (*text) {
        *p++ = *text++;
    }
    return p;
}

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

// The text rows of show with the device's dates, from HISTORY where it stands: put
// together by hand, a block at a time, for histories of millions of records.
void PutDeviceRows(FILE* history, uint64_t from, uint64_t to, int width, FILE* out) {
    static RecordReader reader;
    static LineWriter lines;
    reader.Start(history);
    lines.Start(out);
    RowIndex row;
    row.Start(from);
    CellEntry entry = {};
    for (uint64_t index = from; index <= to && reader.Next(&entry); ++index, row.Step()) {
        char* p = row.Put(lines.Room(), width);
        *p++ = ' ';
        *p++ = ' ';
        p = PutStamp(entry, p);
        *p++ = ' ';
        *p++ = ' ';
        p = PutCellColumn(entry, p);
        *p++ = '\n';
        lines.Done(p);
    }
    lines.Flush();
}

}  // namespace

void DescribePlaces() {
    Described.assign((size_t)Places.count, PlaceText{});
    std::vector<int32_t> order((size_t)Places.count);
    for (int32_t i = 0; i < Places.count; ++i) {
        PlaceText& text = Described[(size_t)i];
        text.record = Places.places[i];
        text.shortName = PlaceNameBesideCell(text.record);
        PlaceNameText(text.record, text.name);
        text.length = (uint8_t)strlen(text.name);
        order[(size_t)i] = i;
    }
    // The records in the order of their names, those that differ only in letter case
    // side by side, the earliest first: each run of them is one place.
    std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) {
        return CompareStringOrdinal(Places.places[a]->name, -1, Places.places[b]->name, -1, TRUE) ==
               CSTR_LESS_THAN;
    });
    for (size_t i = 0; i < order.size(); ++i) {
        int32_t first = order[i];
        if (i > 0 && SamePlaceName(Places.places[order[i - 1]]->name, Places.places[first]->name)) {
            first = Described[(size_t)order[i - 1]].place;
        }
        Described[(size_t)order[i]].place = first;
    }
}

const PlaceText* PlaceTextOfCell(WORD cellId, WORD lac) {
    int32_t record = FindPlaceIndexByCell(MakeCellKey(cellId, lac));
    return record < 0 || (size_t)record >= Described.size() ? nullptr : &Described[(size_t)record];
}

char* PutStamp(const CellEntry& entry, char* p) {
    p = PutRecordTime(entry.time, p);
    *p++ = entry.time.wDayOfWeek ? '*' : ' ';
    return p;
}

// The cell column of a row: "%04u %04u", or the place's name after "%04u" of the cell
// identity when it is short enough to share the row, as on the device's screen.
static void CellColumn(const CellEntry& entry, char* text, size_t size) {
    const PlaceRecord* place = FindPlaceByCell(entry.cellId, entry.lac);
    if (!place) {
        *PutCellText(MakeCellKey(entry.cellId, entry.lac), text) = 0;
        return;
    }
    char name[CsvFieldBytes];
    PlaceNameText(place, name);
    if (PlaceNameBesideCell(place)) {
        snprintf(text, size, "%04u %s", entry.cellId, name);
    } else {
        snprintf(text, size, "%s", name);
    }
}

// A JSON row's date fields: "date" and "weekend".
static void JsonDate(RowDates* dates, const CellEntry& entry, FILE* out) {
    char date[IsoDateBytes];
    RowDateText(dates, entry, date);
    fprintf(out, "\"date\": \"%s\", \"weekend\": %s", date,
            entry.time.wDayOfWeek ? "true" : "false");
}

// A JSON row's "place": the name as stored, or null.
static void JsonPlace(const PlaceRecord* place, FILE* out) {
    if (!place) {
        fprintf(out, "\"place\": null");
        return;
    }
    char name[CsvFieldBytes];
    PlaceNameUtf8(place, name);
    fprintf(out, "\"place\": ");
    JsonString(out, name);
}

int ShowHistory(const Invocation& how, FILE* out, FILE* err) {
    int status;
    RowDates dates;
    FILE* history = OpenDatedHistory(false, how, err, &dates, &status);
    if (!history) {
        return status;
    }
    uint64_t records = RecordCount(history);
    int width = IndexWidth(records);
    bool json = how.format == FormatJson;
    if (json) {
        fprintf(out, "[");
    }
    // ISO dates count the year on from the first record: the rows before FROM are read.
    uint64_t start = dates.style == DatesIso ? 0 : how.from;
    if (!json && dates.style != DatesIso && how.from < records &&
        fseeko(history, (off_t)(start * 8), SEEK_SET) == 0) {
        DescribePlaces();
        PutDeviceRows(history, how.from, how.to, width, out);
        if (ferror(history)) {
            status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
        }
    } else if (how.from < records && fseeko(history, (off_t)(start * 8), SEEK_SET) == 0) {
        CellEntry entry = {};
        bool first = true;
        for (uint64_t index = start; index <= how.to && ReadHistoryRecord(&entry, history);
             ++index) {
            if (index < how.from) {
                char skipped[IsoDateBytes];
                RowDateText(&dates, entry, skipped);
                continue;
            }
            if (json) {
                fprintf(out, "%s\n{\"index\": %llu, ", first ? "" : ",", (unsigned long long)index);
                JsonDate(&dates, entry, out);
                fprintf(out, ", \"cell\": %u, \"area\": %u, ", entry.cellId, entry.lac);
                JsonPlace(FindPlaceByCell(entry.cellId, entry.lac), out);
                fprintf(out, "}");
                first = false;
                continue;
            }
            char stamp[IsoDateBytes + 2], cell[CsvFieldBytes + 8];
            RowStampText(&dates, entry, stamp);
            CellColumn(entry, cell, sizeof cell);
            fprintf(out, "%*llu  %s  %s\n", width, (unsigned long long)index, stamp, cell);
        }
        if (ferror(history)) {
            status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
        }
    }
    if (json) {
        fprintf(out, "\n]\n");
    }
    CloseHistory(history);
    return std::max(status, OutputStatus(out, err));
}

int ListActions(const Invocation& how, FILE* out, FILE* err) {
    int status;
    RowDates dates;
    FILE* history = OpenDatedHistory(false, how, err, &dates, &status);
    if (!history) {
        return status;
    }
    bool json = how.format == FormatJson, first = true;
    if (json) {
        fprintf(out, "[");
    }
    int width = IndexWidth(RecordCount(history));
    DescribePlaces();
    static RecordReader reader;
    reader.Start(history);
    const PlaceText* current = nullptr;  // none at the monitor's start
    CellEntry entry = {};
    static LineWriter rows;
    rows.Start(out);
    RowIndex row;
    row.Start(0);
    for (uint64_t index = 0; reader.Next(&entry); ++index, row.Step()) {
        // The monitor's rule; records of one name are one place: the same first record.
        PlaceMove<const PlaceText*> move = PlaceTransition(
            current, PlaceTextOfCell(entry.cellId, entry.lac),
            [](const PlaceText* a, const PlaceText* b) { return a->place == b->place; });
        current = move.current;
        char stamp[IsoDateBytes + 2], name[CsvFieldBytes];
        if (dates.style == DatesIso) {
            RowStampText(&dates, entry, stamp);  // every record, so that the year is counted on
        }
        if (!move.left && !move.entered) {
            continue;  // the same place, or still none
        }
        // out_ before in_, each with the name as its record stores it.
        const PlaceText* const acts[2] = {move.left, move.entered};
        if (!json && dates.style != DatesIso) {
            // The text rows with the device's dates, put together by hand.
            for (int act = 0; act < 2; ++act) {
                if (!acts[act]) {
                    continue;
                }
                char* p = row.Put(rows.Room(), width);
                p = PutStamp(entry, PutText(p, "  "));
                p = PutText(p, act == 0 ? "  out_" : "  in_");
                p = (char*)memcpy(p, acts[act]->name, acts[act]->length) + acts[act]->length;
                rows.Done(PutText(p, ".lnk\n"));
            }
            continue;
        }
        if (dates.style != DatesIso) {
            RowStampText(&dates, entry, stamp);
        }
        char date[IsoDateBytes + 2];
        snprintf(date, sizeof date, "%.*s", (int)strlen(stamp) - 1, stamp);  // without the mark
        for (int act = 0; act < 2; ++act) {
            if (!acts[act]) {
                continue;
            }
            const char* kind = act == 0 ? "out" : "in";
            if (!json) {
                PlaceNameText(acts[act]->record, name);
                fprintf(out, "%*llu  %s  %s_%s.lnk\n", width, (unsigned long long)index, stamp,
                        kind, name);
                continue;
            }
            PlaceNameUtf8(acts[act]->record, name);
            fprintf(out, "%s\n{\"index\": %llu, \"date\": \"%s\", \"weekend\": %s, ",
                    first ? "" : ",", (unsigned long long)index, date,
                    entry.time.wDayOfWeek ? "true" : "false");
            fprintf(out, "\"action\": \"%s\", \"place\": ", kind);
            JsonString(out, name);
            std::string shortcut = std::string(kind) + "_" + name + ".lnk";
            fprintf(out, ", \"shortcut\": ");
            JsonString(out, shortcut.c_str());
            fprintf(out, "}");
            first = false;
        }
    }
    rows.Flush();
    if (json) {
        fprintf(out, "\n]\n");
    }
    if (ferror(history)) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    CloseHistory(history);
    return std::max(status, OutputStatus(out, err));
}
