// show and actions: the history as the monitor lists it, and the place actions it runs.
#include <stdarg.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "cellstore.h"

int OutputStatus(FILE* out, FILE* err) {
    if (fflush(out) != 0 || ferror(out)) {
        fprintf(err, "cellstore: writing the output failed\n");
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

void LineWriter::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* p = Room();
    int length = vsnprintf(p, 1024, format, args);
    va_end(args);
    Done(p + std::min(std::max(length, 0), 1023));
}

namespace {

std::vector<PlaceText> Described;

// At least MINDIGITS digits, with leading zeros.
char* PutNumber(char* p, unsigned value, int minDigits) {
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

char* PutTwo(char* p, unsigned value) {
    if (value >= 100) {
        return PutNumber(p, value, 2);
    }
    p[0] = (char)('0' + value / 10);
    p[1] = (char)('0' + value % 10);
    return p + 2;
}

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

}  // namespace

void DescribePlaces() {
    Described.assign((size_t)Places.count, PlaceText{});
    std::vector<int32_t> order((size_t)Places.count);
    for (int32_t i = 0; i < Places.count; ++i) {
        PlaceText& text = Described[(size_t)i];
        text.record = Places.places[i];
        text.shortName = lstrlenW(text.record->name) <= 11;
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
    p = PutTwo(p, entry.time.wDay);
    *p++ = '.';
    p = PutTwo(p, entry.time.wMonth);
    *p++ = ' ';
    p = PutTwo(p, entry.time.wHour);
    *p++ = ':';
    p = PutTwo(p, entry.time.wMinute);
    *p++ = entry.time.wDayOfWeek ? '*' : ' ';
    return p;
}

// The cell column of a row: "%04u %04u", or the place's name after "%04u" of the cell
// identity when it is short enough to share the row, as on the device's screen.
static char* PutCellColumn(const CellEntry& entry, char* p) {
    const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
    if (!place) {
        p = PutNumber(p, entry.cellId, 4);
        *p++ = ' ';
        return PutNumber(p, entry.lac, 4);
    }
    if (place->shortName) {
        p = PutNumber(p, entry.cellId, 4);
        *p++ = ' ';
    }
    memcpy(p, place->name, place->length);
    return p + place->length;
}

int ShowHistory(uint64_t from, uint64_t to, FILE* out, FILE* err) {
    int status;
    FILE* history = OpenHistoryAndPlaces(false, err, &status);
    if (!history) {
        return status;
    }
    DescribePlaces();
    uint64_t records = RecordCount(history);
    int width = IndexWidth(records);
    if (from < records && fseeko(history, (off_t)(from * 8), SEEK_SET) == 0) {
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
        if (ferror(history)) {
            status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
        }
    }
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}

int ListActions(FILE* out, FILE* err) {
    int status;
    FILE* history = OpenHistoryAndPlaces(false, err, &status);
    if (!history) {
        return status;
    }
    DescribePlaces();
    int width = IndexWidth(RecordCount(history));
    static RecordReader reader;
    static LineWriter lines;
    reader.Start(history);
    lines.Start(out);
    RowIndex row;
    row.Start(0);
    const PlaceText* current = nullptr;  // none at the monitor's start
    CellEntry entry = {};
    for (; reader.Next(&entry); row.Step()) {
        const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
        if (place == current || (place && current && place->place == current->place)) {
            continue;  // the same place, or still none
        }
        const PlaceText* left = current;
        current = place;
        char stamp[StampBytes];
        char* end = PutStamp(entry, stamp);
        // out_ before in_, each with the name as its record stores it.
        for (const auto& action :
             {std::make_pair("  out_", left), std::make_pair("  in_", place)}) {
            if (!action.second) {
                continue;
            }
            char* p = row.Put(lines.Room(), width);
            *p++ = ' ';
            *p++ = ' ';
            memcpy(p, stamp, (size_t)(end - stamp));
            p += end - stamp;
            size_t prefix = strlen(action.first);
            memcpy(p, action.first, prefix);
            p += prefix;
            memcpy(p, action.second->name, action.second->length);
            p += action.second->length;
            memcpy(p, ".lnk\n", 5);
            lines.Done(p + 5);
        }
    }
    lines.Flush();
    if (ferror(history)) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}
