// export: the history as CSV, through the export core: by default as skarn writes it,
// else in the forms a PC's programs read best.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "cellstore.h"
#include "fileio.h"

namespace {

// The name field of the cell met last, made again only when the cell changes.
struct NameFields {
    CellKey key;
    bool made;
    char field[CsvFieldBytes];

    const char* Of(const CellEntry& entry, const CsvFormat& format, bool terminal) {
        CellKey cell = MakeCellKey(entry.cellId, entry.lac);
        if (!made || cell != key) {
            CsvNameField(FindPlaceByCell(entry.cellId, entry.lac), format, field);
            if (terminal) {
                ShowSafely(field);
            }
            key = cell;
            made = true;
        }
        return field;
    }
};

// A record's line with its date as DATE: in the full form or the names-only one.
// Nothing for a record with no cell, as skarn.
void PutLine(const CellEntry& entry, const char* date, const char* name, bool full, FILE* out) {
    if (entry.lac == 0 && entry.cellId == 0) {
        return;
    }
    if (full) {
        fprintf(out, "%s,%u,%u,%s\n", date, entry.lac, entry.cellId, name);
    } else {
        fprintf(out, "%s,%s\n", date, name);
    }
}

// The lines of HISTORY in the PC's forms, record by record; names-only as skarn's run
// starting in a fresh program.
void PutRecords(FILE* history, const Invocation& how, const CsvFormat& format, RowDates* dates,
                bool terminal, FILE* out) {
    NameFields names = {};
    char lastName[CsvFieldBytes] = "", lastDate[IsoDateBytes] = "";
    CellEntry last = {};
    CellEntry entry = {};
    while (ReadHistoryRecord(&entry, history)) {
        char date[IsoDateBytes];
        RowDateText(dates, entry, date);
        const char* name = names.Of(entry, format, terminal);
        if (!how.namesOnly) {
            PutLine(entry, date, name, true, out);
            continue;
        }
        if (strcmp(name, lastName) != 0) {
            PutLine(last, lastDate, lastName, false, out);
            PutLine(entry, date, name, false, out);
            strcpy(lastName, name);
        }
        last = entry;
        strcpy(lastDate, date);
    }
}

}  // namespace

int ExportCsv(const Invocation& how, FILE* out, FILE* err) {
    const char* outputPath = how.outputPath;
    if (outputPath && RefusedAsDeviceFile(outputPath, how.wideOutputPath, err)) {
        return StatusUsage;
    }
    // Names that reach a terminal come out in its UTF-8 and cannot drive it.
    bool terminal = !outputPath && how.terminal;
    CsvFormat format = {how.encodingGiven ? how.encoding
                        : terminal        ? CsvUtf8
                                          : CsvWindows1251,
                        true, how.spreadsheet};
    int status;
    RowDates dates;
    // No file is made without its dates.
    FILE* history = OpenDatedHistory(true, how, err, &dates, &status);
    if (!history) {
        return status;
    }
    FILE* target = out;
    if (outputPath) {
        errno = 0;
        target = StoreCreate(how.wideOutputPath);
        if (!target) {
            fprintf(err, "cellstore: %s: cannot be made: %s\n", outputPath,
                    strerror(errno ? errno : EIO));
            CloseHistory(history);
            return StatusOutputFailed;
        }
    }
    bool written = true;
    if (format.encoding == CsvUtf8Bom) {
        written = fwrite("\xEF\xBB\xBF", 1, 3, target) == 3;
    }
    if (how.header) {
        fputs(how.namesOnly ? "date,place\n" : "date,area,cell,place\n", target);
    }
    if (dates.style == DatesDevice && !format.guardFormulas && !terminal) {
        // skarn's lines, by skarn's own code.
        NamesOnlyState = NamesOnlyStateRecord();
        written = ExportRecords(history, target, how.namesOnly, format, nullptr) && written;
    } else {
        PutRecords(history, how, format, &dates, terminal, target);
    }
    int writeError = errno;
    if (ferror(history)) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    CloseHistory(history);
    if (!outputPath) {
        if (!written) {
            fprintf(err, "cellstore: writing the output failed: %s\n",
                    strerror(writeError ? writeError : EIO));
            return StatusOutputFailed;
        }
        return std::max(status, OutputStatus(out, err));
    }
    written = written && !ferror(target);
    if (!written) {
        writeError = errno ? errno : writeError;
    }
    errno = 0;
    bool flushed = StoreFlush(target);
    if (!flushed && written) {
        writeError = errno;
    }
    errno = 0;
    bool closed = StoreClose(target);
    if (!closed && written && flushed) {
        writeError = errno;
    }
    if (!written || !flushed || !closed) {
        fprintf(err, "cellstore: %s: writing failed: %s\n", outputPath,
                strerror(writeError ? writeError : EIO));
        return StatusOutputFailed;
    }
    return status;
}
