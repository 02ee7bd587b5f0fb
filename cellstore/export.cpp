// export: the history as CSV, through the export core, by default as skarn writes it.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "cellstore.h"
#include "fileio.h"

static bool SameFile(const char* a, const char* b) {
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int ExportCsv(const char* outputPath, const WCHAR* wideOutputPath, bool namesOnly,
              const CsvFormat& format, FILE* out, FILE* err) {
    if (outputPath) {
        for (const char* name : {"cells.dat", "places.dat"}) {
            if (SameFile(outputPath, FileLabel(name))) {
                fprintf(err, "cellstore: %s is %s; cellstore never writes the device's files\n",
                        outputPath, FileLabel(name));
                return StatusUsage;
            }
        }
    }
    int status;
    FILE* history = OpenHistoryAndPlaces(true, err, &status);
    if (!history) {
        return status;
    }
    if (outputPath) {
        // The exporter's own run makes the file, as skarn does.
        fclose(history);
        FreePlaces();
        errno = 0;
        ExportOutcome outcome = RunExport(wideOutputPath, namesOnly, false, format);
        switch (outcome) {
            case ExportWritten:
                return status;
            case ExportCannotCreate:
                fprintf(err, "cellstore: %s: cannot be made: %s\n", outputPath, strerror(errno));
                return StatusOutputFailed;
            case ExportWriteFailed:
                fprintf(err, "cellstore: %s: writing failed: %s\n", outputPath, strerror(errno));
                return StatusOutputFailed;
            case ExportNothing:
                // As skarn: no file is replaced by an empty one.
                fprintf(err, "cellstore: the history holds no record; %s not written\n",
                        outputPath);
                return status;
            default:
                // Gone or changed since it was opened a moment ago.
                fprintf(err, "cellstore: the device's files could no longer be read\n");
                return StatusUnreadable;
        }
    }
    bool written = true;
    if (format.encoding == CsvUtf8Bom) {
        written = fwrite("\xEF\xBB\xBF", 1, 3, out) == 3;
    }
    written = ExportRecords(history, out, namesOnly, format, nullptr) && written;
    if (ferror(history)) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    fclose(history);
    FreePlaces();
    if (!written) {
        fprintf(err, "cellstore: writing the output failed\n");
        return StatusOutputFailed;
    }
    return std::max(status, OutputStatus(out, err));
}
