// workbook: the history as one typed .xlsx workbook, written by libxlsxwriter: the
// records, the stays, the hours per day and place, and the places with their cells.
// Dates are date-times, lengths durations, numbers numbers, and names always text.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <string>
#include <vector>

#include "timeuse.h"

namespace {

// The rows a sheet can hold, its header row among them.
const lxw_row_t SheetRows = LXW_ROW_MAX;

// Days from 1899-12-30, the spreadsheets' day 0, to 1970-01-01.
double SerialOf(LocalMinute minute) {
    return (double)(DayOf(minute) - DaysFromCivil(1899, 12, 30)) +
           (double)(minute - DayOf(minute) * DayMinutes) / DayMinutes;
}

struct Column {
    const char* title;
    double width;  // in characters
};

// One sheet of rows under a bold, frozen header with an autofilter; a history longer
// than a sheet holds goes on in "NAME 2", "NAME 3"...
struct Sheet {
    lxw_workbook* book;
    lxw_format* bold;
    std::string name;
    std::vector<Column> columns;
    lxw_worksheet* sheet = nullptr;
    int part = 0;
    lxw_row_t row = 0;

    void Finish() {
        if (sheet && row > 0) {
            worksheet_autofilter(sheet, 0, 0, row - 1, (lxw_col_t)(columns.size() - 1));
        }
    }
    void Open() {
        Finish();
        std::string title = part++ ? name + " " + std::to_string(part) : name;
        sheet = workbook_add_worksheet(book, title.c_str());
        for (size_t c = 0; c < columns.size(); ++c) {
            worksheet_set_column(sheet, (lxw_col_t)c, (lxw_col_t)c, columns[c].width, nullptr);
            worksheet_write_string(sheet, 0, (lxw_col_t)c, columns[c].title, bold);
        }
        worksheet_freeze_panes(sheet, 1, 0);
        row = 1;
    }
    // The next row, on a new sheet when this one is full.
    lxw_row_t Next() {
        if (!sheet || row == SheetRows) {
            Open();
        }
        return row++;
    }
};

struct Writer {
    lxw_workbook* book;
    lxw_format *dateTime, *date, *length;

    void Text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const char* text) {
        if (!*text) {
            return;
        }
        // U+FFFE and U+FFFF (only a damaged places.dat holds them) are no characters
        // of XML: a sheet holding one is refused whole. U+FFFD stands in their place.
        if (!strstr(text, "\xEF\xBF")) {
            worksheet_write_string(sheet, row, col, text, nullptr);
            return;
        }
        std::string xml = text;
        for (size_t at = xml.find("\xEF\xBF"); at != std::string::npos && at + 2 < xml.size();
             at = xml.find("\xEF\xBF", at + 1)) {
            if (xml[at + 2] == '\xBE' || xml[at + 2] == '\xBF') {
                xml[at + 2] = '\xBD';
            }
        }
        worksheet_write_string(sheet, row, col, xml.c_str(), nullptr);
    }
    void Moment(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, LocalMinute minute) {
        worksheet_write_number(sheet, row, col, SerialOf(minute), dateTime);
    }
    void Length(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, uint64_t minutes) {
        worksheet_write_number(sheet, row, col, (double)minutes / DayMinutes, length);
    }
};

// The place of the name column: room for the longest name of the table.
double NameWidth() {
    size_t longest = strlen("(no place)");
    for (int32_t i = 0; i < Places.count; ++i) {
        size_t n = 0;
        while (n < PlaceNameLength && Places.places[i]->name[n]) {
            ++n;
        }
        longest = std::max(longest, n);
    }
    return (double)longest + 2;
}

// The place's name as it is, every character kept; "(no place)" for none.
const char* NameOf(const PlaceText* place) {
    return place ? place->exact : "(no place)";
}

// A place's hours on one day: its first arrival, last departure and time there.
struct DayTally {
    const PlaceText* place;
    LocalMinute first, last;
    uint64_t minutes;
};

// The sheets, from the open history. False when reading it failed.
bool WriteSheets(lxw_workbook* book, Reading& reading) {
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    Writer put = {book, workbook_add_format(book), workbook_add_format(book),
                  workbook_add_format(book)};
    format_set_num_format(put.dateTime, "yyyy-mm-dd hh:mm");
    format_set_num_format(put.date, "yyyy-mm-dd");
    format_set_num_format(put.length, "[h]:mm");
    double name = NameWidth();
    Sheet records = {
        book, bold, "Records", {{"date", 17}, {"area", 8}, {"cell", 8}, {"place", name}}};
    Sheet stays = {book, bold, "Stays", {{"from", 17}, {"to", 17}, {"length", 9}, {"place", name}}};
    Sheet hours = {book,
                   bold,
                   "Hours",
                   {{"day", 11}, {"place", name}, {"first", 17}, {"last", 17}, {"hours", 8}}};
    Sheet places = {book, bold, "Places", {{"place", name}, {"area", 8}, {"cell", 8}}};
    for (Sheet* sheet : {&records, &stays, &hours, &places}) {
        sheet->Open();  // in this order, also when one stays empty
    }

    char text[CsvFieldBytes];
    FILE* history = reading.history;
    HistoryYear years = reading.dates.years;
    CellEntry entry = {};
    fseeko(history, 0, SEEK_SET);
    static RecordReader reader;
    reader.Start(history);
    while (reader.Next(&entry)) {
        LocalMinute at = MomentOf(NextRecordYear(&years, entry), entry);
        lxw_row_t row = records.Next();
        put.Moment(records.sheet, row, 0, at);
        worksheet_write_number(records.sheet, row, 1, entry.lac, nullptr);
        worksheet_write_number(records.sheet, row, 2, entry.cellId, nullptr);
        if (const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac)) {
            put.Text(records.sheet, row, 3, place->exact);
        }
    }
    if (ferror(history)) {
        return false;
    }

    std::vector<DayTally> day;
    int64_t current = 0;
    auto flush = [&]() {
        std::stable_sort(day.begin(), day.end(),
                         [](const DayTally& a, const DayTally& b) { return a.first < b.first; });
        for (const DayTally& tally : day) {
            lxw_row_t row = hours.Next();
            worksheet_write_number(hours.sheet, row, 0, SerialOf(current * DayMinutes), put.date);
            put.Text(hours.sheet, row, 1, NameOf(tally.place));
            put.Moment(hours.sheet, row, 2, tally.first);
            put.Moment(hours.sheet, row, 3, tally.last);
            put.Length(hours.sheet, row, 4, tally.minutes);
        }
        day.clear();
    };
    ForEachStay(reading, [&](const Stay& stay) {
        lxw_row_t row = stays.Next();
        put.Moment(stays.sheet, row, 0, stay.from);
        if (stay.ended) {
            put.Moment(stays.sheet, row, 1, StayEnd(stay));
            put.Length(stays.sheet, row, 2, (uint64_t)(StayEnd(stay) - stay.from));
        }
        put.Text(stays.sheet, row, 3, NameOf(stay.place));
        if (!stay.ended) {
            return;
        }
        SplitAtMidnight(stay, [&](const Stay&, int64_t on, LocalMinute from, LocalMinute to) {
            if (!day.empty() && on != current) {
                flush();
            }
            current = on;
            auto tally = std::find_if(day.begin(), day.end(), [&](const DayTally& t) {
                return SamePlace(t.place, stay.place);
            });
            if (tally == day.end()) {
                day.push_back({stay.place, from, to, (uint64_t)(to - from)});
            } else {
                tally->last = std::max(tally->last, to);
                tally->minutes += (uint64_t)(to - from);
            }
        });
    });
    flush();

    for (int32_t i = 0; i < Places.count; ++i) {
        const PlaceRecord* place = Places.places[i];
        PlaceNameUtf8(place, text);
        bool any = false;
        for (CellKey key : place->cells) {
            if (key == 0) {
                continue;
            }
            lxw_row_t row = places.Next();
            put.Text(places.sheet, row, 0, text);
            worksheet_write_number(places.sheet, row, 1, key >> 16, nullptr);
            worksheet_write_number(places.sheet, row, 2, key & 0xFFFF, nullptr);
            any = true;
        }
        if (!any) {
            put.Text(places.sheet, places.Next(), 0, text);
        }
    }
    for (Sheet* sheet : {&records, &stays, &hours, &places}) {
        sheet->Finish();
    }
    return !ferror(history);
}

}  // namespace

int WriteWorkbook(const Invocation& how, FILE* out, FILE* err) {
    const char* path = how.outputPath;
    if (!path) {
        fprintf(err,
                "cellstore: the workbook is a file: give it with -o FILE.xlsx\n"
                "Try 'cellstore workbook --help'.\n");
        return StatusUsage;
    }
    if (NamesDeviceFile(path, err)) {
        return StatusUsage;
    }
    std::string final;
    if (!RenamedOutputName(path, &final, err)) {
        return StatusOutputFailed;
    }
    Reading reading;
    int status = OpenReading(how, ReadWithYear, out, err, &reading);
    if (!reading.history) {
        return status;
    }
    // Written beside its place and renamed over it once whole: a reader, or a failure
    // half-way, never finds half a workbook there.
    std::string partial = final + ".partXXXXXX";
    int fd = mkstemp(&partial[0]);
    if (fd < 0) {
        fprintf(err, "cellstore: %s: cannot be made: %s\n", path, strerror(errno));
        return CloseReading(&reading, StatusOutputFailed, err);
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // as a file made anew would be
    close(fd);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;  // a row at a time: any length of history
    lxw_workbook* book = workbook_new_opt(partial.c_str(), &options);
    bool read = book && WriteSheets(book, reading);
    lxw_error closed = book ? workbook_close(book) : LXW_ERROR_MEMORY_MALLOC_FAILED;
    status = CloseReading(&reading, status, err);  // a failed read told there
    // On the disk before it takes the name: a crash after the rename finds it whole.
    errno = 0;
    fd = closed == LXW_NO_ERROR ? open(partial.c_str(), O_RDONLY) : -1;
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!read || closed != LXW_NO_ERROR || !synced || rename(partial.c_str(), final.c_str()) != 0) {
        if (read) {
            fprintf(err, "cellstore: %s: writing failed: %s\n", path,
                    closed != LXW_NO_ERROR ? lxw_strerror(closed) : strerror(errno ? errno : EIO));
        }
        unlink(partial.c_str());
        return std::max(status, (int)StatusOutputFailed);
    }
    return status;
}
