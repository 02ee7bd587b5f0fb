// show and actions: the history as the monitor lists it, and the place actions it runs.
#include <algorithm>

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

int ShowHistory(uint64_t from, uint64_t to, FILE* out, FILE* err) {
    int status;
    FILE* history = OpenHistoryAndPlaces(false, err, &status);
    if (!history) {
        return status;
    }
    uint64_t records = RecordCount(history);
    int width = IndexWidth(records);
    if (from < records && fseeko(history, (off_t)(from * 8), SEEK_SET) == 0) {
        CellEntry entry = {};
        for (uint64_t index = from; index <= to && ReadHistoryRecord(&entry, history); ++index) {
            char stamp[StampBytes], cell[CsvFieldBytes + 8];
            StampText(entry, stamp);
            CellColumn(entry, cell, sizeof cell);
            fprintf(out, "%*llu  %s  %s\n", width, (unsigned long long)index, stamp, cell);
        }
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
        if (!left && !entered) {
            continue;  // the same place, or still none
        }
        current = place;
        char stamp[StampBytes], name[CsvFieldBytes];
        StampText(entry, stamp);
        // out_ before in_, each with the name as its record stores it.
        if (left) {
            PlaceNameText(left, name);
            fprintf(out, "%*llu  %s  out_%s.lnk\n", width, (unsigned long long)index, stamp, name);
        }
        if (entered) {
            PlaceNameText(entered, name);
            fprintf(out, "%*llu  %s  in_%s.lnk\n", width, (unsigned long long)index, stamp, name);
        }
    }
    if (ferror(history)) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}
