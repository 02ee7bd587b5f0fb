// show and actions: the history as the monitor lists it, and the place actions it runs.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>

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

// The cell column of a row: "%04u %04u", or the place's name after "%04u" of the cell
// identity when it is short enough to share the row, as on the device's screen.
static void CellColumn(const CellEntry& entry, char* text, size_t size) {
    const PlaceRecord* place = PlaceOfCell(entry.cellId, entry.lac);
    if (!place) {
        snprintf(text, size, "%04u %04u", entry.cellId, entry.lac);
        return;
    }
    char name[CsvFieldBytes];
    PlaceNameText(place, name);
    if (lstrlenW(place->name) <= 11) {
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
    FILE* history = OpenHistoryAndPlaces(false, err, &status);
    if (!history) {
        return status;
    }
    RowDates dates;
    int dated = StartRowDates(history, how, err, &dates);
    if (dated != StatusDone) {
        fclose(history);
        FreePlaces();
        return std::max(status, dated);
    }
    uint64_t records = RecordCount(history);
    int width = IndexWidth(records);
    bool json = how.format == FormatJson;
    if (json) {
        fprintf(out, "[");
    }
    // ISO dates count the year on from the first record: the rows before FROM are read.
    uint64_t start = dates.style == DatesIso ? 0 : how.from;
    if (how.from < records && fseeko(history, (off_t)(start * 8), SEEK_SET) == 0) {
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
                JsonPlace(PlaceOfCell(entry.cellId, entry.lac), out);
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
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}

int ListActions(const Invocation& how, FILE* out, FILE* err) {
    int status;
    FILE* history = OpenHistoryAndPlaces(false, err, &status);
    if (!history) {
        return status;
    }
    RowDates dates;
    int dated = StartRowDates(history, how, err, &dates);
    if (dated != StatusDone) {
        fclose(history);
        FreePlaces();
        return std::max(status, dated);
    }
    bool json = how.format == FormatJson, first = true;
    if (json) {
        fprintf(out, "[");
    }
    int width = IndexWidth(RecordCount(history));
    const PlaceRecord* current = nullptr;  // none at the monitor's start
    CellEntry entry = {};
    for (uint64_t index = 0; ReadHistoryRecord(&entry, history); ++index) {
        const PlaceRecord* place = PlaceOfCell(entry.cellId, entry.lac);
        const PlaceRecord* left = nullptr;
        const PlaceRecord* entered = nullptr;
        if (place && !current) {
            entered = place;
        } else if (place && !SamePlaceName(place->name, current->name)) {
            left = current;
            entered = place;
        } else if (!place && current) {
            left = current;
        }
        char stamp[IsoDateBytes + 2], name[CsvFieldBytes];
        RowStampText(&dates, entry, stamp);  // every record, so that the year is counted on
        if (!left && !entered) {
            continue;  // the same place, or still none
        }
        current = place;
        char date[IsoDateBytes + 2];
        snprintf(date, sizeof date, "%.*s", (int)strlen(stamp) - 1, stamp);  // without the mark
        // out_ before in_, each with the name as its record stores it.
        const PlaceRecord* const acts[2] = {left, entered};
        for (int act = 0; act < 2; ++act) {
            if (!acts[act]) {
                continue;
            }
            const char* kind = act == 0 ? "out" : "in";
            if (!json) {
                PlaceNameText(acts[act], name);
                fprintf(out, "%*llu  %s  %s_%s.lnk\n", width, (unsigned long long)index, stamp,
                        kind, name);
                continue;
            }
            PlaceNameUtf8(acts[act], name);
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
    if (json) {
        fprintf(out, "\n]\n");
    }
    if (ferror(history)) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}
