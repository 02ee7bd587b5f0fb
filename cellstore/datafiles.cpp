// Opening the copied files and finding what is wrong with their bytes.
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cellstore.h"
#include "littleendian.h"

// Opens cells.dat and places.dat, tells damaged bytes from files that cannot be read, and hands
// the caller both files ready for use. Damage is gathered in a ProblemList, which prints each
// problem or just counts them and keeps the first, while a failed read or open ends the work with
// a status. OpenReading drives the normal path: history, places, row dates, the chosen place and
// last the output; CloseReading undoes it. The loaded places are one global table, so a new load
// replaces the old one and each failing path has to free it. Statuses are joined with std::max, so
// their numeric order is their order of gravity.
const char* FolderLabel = ".";

// The text lives in one static string, so the pointer holds only until the next call; a caller
// that needs it longer must copy it. With FolderLabel "backup" the result for cells.dat is
// "backup/cells.dat", with "." it is just the name.
const char* FileLabel(const char* name) {
    static std::string label;
    label =
        strcmp(FolderLabel, ".") == 0 ? std::string(name) : std::string(FolderLabel) + "/" + name;
    return label.c_str();
}

// Counts the problem and keeps the text of the first one for WarnOfDamage. With a null out nothing
// is printed, which is how the reading commands collect damage quietly. Text longer than the first
// field is cut to fit.
void ReportProblem(ProblemList* problems, const char* file, const char* format, ...) {
    char text[sizeof problems->first];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (problems->count++ == 0) {
        memcpy(problems->first, text, sizeof text);
    }
    if (problems->out && JsonProblems) {
        // The comma goes before a row, not after it, so the last row needs no special case. The
        // counter is global and runs on across files, which keeps their rows in one list.
        fprintf(problems->out, "%s\n{\"file\": ", JsonProblemRows++ > 0 ? "," : "");
        JsonString(problems->out, file);
        fprintf(problems->out, ", \"problem\": ");
        JsonString(problems->out, text);
        fprintf(problems->out, "}");
    } else if (problems->out) {
        fprintf(problems->out, "%s: %s\n", file, text);
    }
}

bool JsonProblems = false;
uint64_t JsonProblemRows = 0;

// Turns a quietly filled list into one warning line and a status. Three problems give the first
// one's text and "(and 2 more)".
int WarnOfDamage(const ProblemList* problems, const char* file, FILE* err) {
    if (problems->count == 0) {
        return StatusDone;
    }
    fprintf(err, "cellstore: warning: %s is damaged: %s", file, problems->first);
    if (problems->count > 1) {
        fprintf(err, " (and %llu more)", (unsigned long long)(problems->count - 1));
    }
    fprintf(err, "; 'cellstore check' lists every problem\n");
    return StatusDamaged;
}

int ReadFailed(FILE* history, const char* file, FILE* err) {
    // errno is saved first, since ftello or fprintf could change it before strerror gets to use
    // it.
    int error = errno;
    long long at = ftello(history);
    fprintf(err, "cellstore: %s: reading failed at offset %lld: %s\n", file, at, strerror(error));
    return StatusUnreadable;
}

void PlaceNameUtf8(const PlaceRecord* place, char* name) {
    static const CsvFormat Utf8 = {CsvUtf8, false, false};
    CsvNameField(place, Utf8, name);
}

// Unlike PlaceNameUtf8, this text may differ from what the file holds. CheckPlaceTable compares
// the two to find names with unsafe characters.
void PlaceNameText(const PlaceRecord* place, char* name) {
    PlaceNameUtf8(place, name);
    // A damaged file may hold control characters: they would break the lines or work
    // on the terminal.
    ShowSafely(name);
}

// PutStamp writes no terminator of its own to rely on: the zero goes where its returned pointer
// stands, so TEXT needs room for one byte more, as StampBytes gives in EndRun.
void StampText(const CellEntry& entry, char* text) {
    *PutStamp(entry, text) = 0;
}

// Why a data file cannot be had, told on ERR (a missing one only when TELLMISSING);
// StatusDone when it is a file there.
static int CheckDataFile(const WCHAR* name, const char* file, bool tellMissing, FILE* err) {
    const WCHAR* path = DataFilePath(name);
    // Cleared so that an ENOENT left by an earlier call cannot make another failure look like a
    // missing file.
    errno = 0;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // ENOTDIR means that a part of the path is a plain file, so the data file cannot exist
        // there either. Other errors, such as a refused permission, count as unreadable and are
        // told even when a missing file is not.
        if (errno == ENOENT || errno == ENOTDIR) {
            if (tellMissing) {
                fprintf(err, "cellstore: %s: no such file\n", file);
            }
            return StatusMissing;
        }
        fprintf(err, "cellstore: %s: cannot be read: %s\n", file, strerror(errno));
        return StatusUnreadable;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        fprintf(err, "cellstore: %s: is a folder, not the device's file\n", file);
        return StatusUnreadable;
    }
    // A device or a pipe in its place would be read without end, or wait for a writer.
    struct stat st;
    if (stat(file, &st) == 0 && !S_ISREG(st.st_mode)) {
        fprintf(err, "cellstore: %s: is no plain file, not the device's file\n", file);
        return StatusUnreadable;
    }
    return StatusDone;
}

// Returns null exactly when *STATUS is not StatusDone, so callers may test either one.
static FILE* OpenDataFile(const WCHAR* name, const char* file, bool tellMissing, FILE* err,
                          int* status) {
    *status = CheckDataFile(name, file, tellMissing, err);
    if (*status != StatusDone) {
        return nullptr;
    }
    FILE* opened = _wfopen(DataFilePath(name), TEXT("rb"));
    if (!opened) {
        fprintf(err, "cellstore: %s: cannot be read: %s\n", file, strerror(errno));
        *status = StatusUnreadable;
    }
    return opened;
}

FILE* OpenHistory(FILE* err, int* status) {
    FILE* history = OpenDataFile(TEXT("cells.dat"), FileLabel("cells.dat"), true, err, status);
    if (history) {
        // The buffer is static because the stream goes on using it after this function returns,
        // and setvbuf has to come before the first read. Since it is shared, only one history may
        // be open at a time.
        static char buffer[1 << 16];
        setvbuf(history, buffer, _IOFBF, sizeof buffer);
    }
    return history;
}

// The size of an open file, leaving it at its start; -1 when it cannot be had.
static long long FileSize(FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) {
        return -1;
    }
    long long size = ftello(file);
    return fseeko(file, 0, SEEK_SET) == 0 ? size : -1;
}

// ---- cells.dat

enum { CalendarEnd = 12 * 31 * 24 * 60 * 2 };  // the first time code never written

// February has 29 days here, so 29 February passes without a look at the year, while 31 April does
// not. The month indexes the table and must be 1 to 12.
static bool DateExists(const CellEntry& entry) {
    static const int Days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return entry.time.wDay <= Days[entry.time.wMonth - 1];
}

namespace {

// A run of neighbouring records with the same fault, told as one problem.
struct FaultRun {
    // Compared by address, not by text: the same fault has to come from the same string literal to
    // continue a run.
    const char* what;  // none: no run under way
    // Record numbers counted from 0, both inclusive.
    uint64_t first, last;
    // The code and entry belong to the first record and are printed only when the run is that one
    // record.
    uint32_t code;
    CellEntry entry;
};

// One record is told with its code and date, a longer run with ranges only: records 10 to 12 give
// offsets 80-103, the last byte included. Clearing what at the end makes a second call do nothing,
// so CheckHistory can call it after its loop without a test.
void EndRun(FaultRun* run, ProblemList* problems, const char* file) {
    if (!run->what) {
        return;
    }
    if (run->first == run->last) {
        char stamp[StampBytes];
        StampText(run->entry, stamp);
        ReportProblem(problems, file, "record %llu (offset %llu): %s (time code %u, read as %.11s)",
                      (unsigned long long)run->first, (unsigned long long)run->first * 8, run->what,
                      run->code, stamp);
    } else {
        ReportProblem(problems, file, "records %llu-%llu (offsets %llu-%llu): %s",
                      (unsigned long long)run->first, (unsigned long long)run->last,
                      (unsigned long long)run->first * 8, (unsigned long long)run->last * 8 + 7,
                      run->what);
    }
    run->what = nullptr;
}

}  // namespace

// The size is always checked; the records are decoded only when WHOLE is set. Damage goes to
// PROBLEMS and still returns StatusDone, so another status means that the check itself could not
// be carried out. On StatusDone the file is back at its start for the caller's own reading.
int CheckHistory(FILE* history, bool whole, ProblemList* problems, FILE* err) {
    const char* file = FileLabel("cells.dat");
    long long size = FileSize(history);
    if (size < 0) {
        return ReadFailed(history, file, err);
    }
    uint64_t records = (uint64_t)size / 8;
    FaultRun run = {};
    static BYTE block[1 << 16];
    for (uint64_t index = 0; whole && index < records;) {
        // With an item size of 8, got counts whole records, at most 8192 a block, and a partial
        // record at the end is never decoded.
        size_t got = fread(block, 8, sizeof block / 8, history);
        if (got == 0) {
            if (ferror(history)) {
                return ReadFailed(history, file, err);
            }
            break;  // shorter than it was a moment ago
        }
        // The log store decodes the same bytes, so that dates are read as the device reads them.
        FILE* decoded = fmemopen(block, got * 8, "rb");
        if (!decoded) {
            fprintf(err, "cellstore: out of memory\n");
            return StatusUnreadable;
        }
        for (size_t i = 0; i < got; ++i, ++index) {
            CellEntry entry = {};
            ReadHistoryRecord(&entry, decoded);
            uint32_t code = GetLE32(block + 8 * i);
            // The order protects DateExists: a code past the calendar is settled first, so the
            // month of such a record is not used as an index.
            const char* what = code >= CalendarEnd  ? "time code beyond the calendar, never written"
                               : !DateExists(entry) ? "a date no calendar has, never written"
                                                    : nullptr;
            // A sound record has a null what, which differs from the run's, so it ends the run
            // just as another fault does. After this, an open run can only be one that the current
            // record continues.
            if (run.what && (what != run.what || index != run.last + 1)) {
                EndRun(&run, problems, file);
            }
            if (what && !run.what) {
                run = {what, index, index, code, entry};
            } else if (what) {
                run.last = index;
            }
        }
        // The stream reads straight from block, so it is closed before the next fread overwrites
        // those bytes.
        fclose(decoded);
    }
    // A run that reaches the last record has no later record to end it.
    EndRun(&run, problems, file);
    // A size of 83 gives 10 whole records and 3 bytes left over, told at offset 80 as a part of
    // record 10.
    if (size % 8 != 0) {
        ReportProblem(problems, file,
                      "offset %llu: %lld bytes after the last whole record, a part of record "
                      "%llu (never read)",
                      (unsigned long long)records * 8, size % 8, (unsigned long long)records);
    }
    fseeko(history, 0, SEEK_SET);
    return StatusDone;
}

// ---- places.dat

static void CellText(CellKey key, char* text) {
    // The low half of the key is printed first: 0x00020001 becomes "0001 0002". Two halves of up
    // to five digits, the blank and the terminator take 12 of the 16 bytes.
    snprintf(text, 16, "%04u %04u", key & 0xFFFF, key >> 16);
}

namespace {

struct Holder {
    CellKey key;
    int32_t record;
    int slot;
};

// Within one key the order is that of the file, record before slot, so the first of a group is the
// holder that lookups find. CheckPlaceTable depends on this.
bool HolderOrder(const Holder& a, const Holder& b) {
    return a.key != b.key         ? a.key < b.key
           : a.record != b.record ? a.record < b.record
                                  : a.slot < b.slot;
}

}  // namespace

// The file's own bytes: the count against the size, and the names' terminators.
static int CheckPlaceBytes(FILE* places, const char* file, ProblemList* problems, FILE* err,
                           int32_t* wholeRecords) {
    *wholeRecords = 0;
    long long size = FileSize(places);
    BYTE head[4];
    if (size < 0) {
        return ReadFailed(places, file, err);
    }
    // Too short a file, like a negative count below, is damage and no read failure: the result is
    // StatusDone with no whole records.
    if (size < 4) {
        ReportProblem(problems, file,
                      "offset 0: %lld bytes, no whole count of places (the device "
                      "writes at least the count's 4)",
                      size);
        return StatusDone;
    }
    if (fread(head, 1, 4, places) != 4) {
        return ReadFailed(places, file, err);
    }
    int32_t count = (int32_t)GetLE32(head);
    if (count < 0) {
        ReportProblem(problems, file,
                      "offset 0: the count of places is %d; the device loads no "
                      "place from the file",
                      count);
        return StatusDone;
    }
    // Computed in 64 bits, since a damaged count can be large enough to overflow an int product.
    long long needed = 4 + (long long)PlaceRecordBytes * count;
    // Take a count of 5 and a file with two full records and 10 bytes more: whole is 2, cut is 10,
    // record 2 is told as cut short and records 3-4 as missing. With a count of 3 the cut record
    // is the last one and nothing is told as missing.
    long long whole = (size - 4) / PlaceRecordBytes;
    if (size < needed) {
        long long cut = (size - 4) % PlaceRecordBytes;
        ReportProblem(problems, file,
                      "offset 0: the count of places is %d, which needs %lld bytes; "
                      "the file has %lld",
                      count, needed, size);
        if (cut != 0) {
            ReportProblem(problems, file,
                          "offset %lld (record %lld): cut short, %lld of its %d "
                          "bytes (the rest read as zero)",
                          4 + whole * PlaceRecordBytes, whole, cut, PlaceRecordBytes);
        }
        long long missing = cut != 0 ? whole + 1 : whole;
        if (missing < count) {
            ReportProblem(problems, file, "records %lld-%d: missing", missing, count - 1);
        }
    } else {
        // Bytes past the counted records may look like further records, but the count decides how
        // many are checked.
        whole = count;
        if (size > needed) {
            ReportProblem(problems, file,
                          "offset %lld: %lld bytes after the last of the %d "
                          "records (never read)",
                          needed, size - needed, count);
        }
    }
    *wholeRecords = (int32_t)whole;
    // The stream stands right after the 4 bytes of the count, so the records follow in order
    // without a seek.
    for (int32_t i = 0; i < *wholeRecords; ++i) {
        BYTE record[PlaceRecordBytes];
        if (fread(record, 1, PlaceRecordBytes, places) != PlaceRecordBytes) {
            return ReadFailed(places, file, err);
        }
        bool terminated = false;
        // One zero unit anywhere in the name is enough; what follows it is not looked at.
        for (int unit = 0; unit < PlaceNameLength && !terminated; ++unit) {
            terminated = GetLE16(record + 2 * unit) == 0;
        }
        if (!terminated) {
            ReportProblem(problems, file,
                          "offset %lld (record %d): the name has no terminator in "
                          "its %d code units; the device keeps the first %d",
                          4 + (long long)i * PlaceRecordBytes, i, PlaceNameLength,
                          PlaceNameLength - 1);
        }
    }
    return StatusDone;
}

// The loaded table: names, cells, and cells that stand in two slots.
static void CheckPlaceTable(int32_t wholeRecords, const char* file, ProblemList* problems,
                            bool names) {
    std::vector<Holder> holders;
    for (int32_t i = 0; i < Places.count; ++i) {
        const PlaceRecord* record = Places.places[i];
        long long at = 4 + (long long)i * PlaceRecordBytes;
        bool cells = false;
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            // A zero key marks an empty slot. Without this test, empty slots would be reported as
            // one cell held many times.
            if (record->cells[slot] != 0) {
                holders.push_back({record->cells[slot], i, slot});
                cells = true;
            }
        }
        // The cells of such a record are already in holders by now, so a cell it shares with
        // another place is still told; only the name checks are skipped.
        if (i >= wholeRecords) {
            continue;  // told as cut short already
        }
        char name[CsvFieldBytes];
        PlaceNameText(record, name);
        char exact[CsvFieldBytes];
        PlaceNameUtf8(record, exact);
        if (!record->name[0]) {
            ReportProblem(problems, file, "offset %lld (record %d): the place has no name", at, i);
        } else if (names && strcmp(exact, name) != 0) {
            // Not typed on the device: it would work on a terminal, or turn the text around.
            ReportProblem(problems, file,
                          "offset %lld (record %d, \"%s\"): the name holds control or "
                          "direction characters (shown as ?)",
                          at, i, name);
        }
        // A record without a name has just been reported, so its lack of cells is not told as a
        // second problem.
        if (record->name[0] && !cells) {
            ReportProblem(problems, file,
                          "offset %lld (record %d, \"%s\"): the place has no cells; "
                          "the device never saves such a place",
                          at, i, name);
        }
    }
    // Sorting brings equal keys together, so that comparing neighbours finds every cell held
    // twice.
    std::sort(holders.begin(), holders.end(), HolderOrder);
    for (size_t h = 1; h < holders.size(); ++h) {
        const Holder& first = holders[h - 1];
        const Holder& also = holders[h];
        if (also.key != first.key) {
            continue;
        }
        // Lookups find the first holder in file order; say so against each later one.
        size_t f = h - 1;
        // Goes back to the start of the group. With three holders of one cell, the second and the
        // third are both told against the first, which makes two problems.
        while (f > 0 && holders[f - 1].key == also.key) {
            --f;
        }
        const Holder& found = holders[f];
        char cell[16], name[CsvFieldBytes], foundName[CsvFieldBytes];
        CellText(also.key, cell);
        PlaceNameText(Places.places[also.record], name);
        PlaceNameText(Places.places[found.record], foundName);
        // A record starts with the 64 bytes of its name, followed by 4 bytes a slot: slot 1 of
        // record 0 is at 4 + 64 + 4 = 72.
        long long at = 4 + (long long)also.record * PlaceRecordBytes + 64 + 4 * also.slot;
        if (found.record == also.record) {
            ReportProblem(problems, file,
                          "offset %lld (record %d \"%s\", slot %d): cell %s stands "
                          "in slot %d of the same place too",
                          at, also.record, name, also.slot, cell, found.slot);
        } else {
            ReportProblem(problems, file,
                          "offset %lld (record %d \"%s\", slot %d): cell %s is also "
                          "in record %d \"%s\" (offset %lld); the device takes it for \"%s\"",
                          at, also.record, name, also.slot, cell, found.record, foundName,
                          4 + (long long)found.record * PlaceRecordBytes + 64 + 4 * found.slot,
                          foundName);
        }
    }
}

// StatusDone means that the file could be examined, not that it is sound: damage is in PROBLEMS,
// and *LOADED tells whether the table was taken. A missing file gives StatusMissing without a
// message, so that the caller can word it.
int LoadCheckedPlaces(ProblemList* problems, FILE* err, bool* loaded, bool names) {
    *loaded = false;
    // The table is emptied before anything can fail, so an early return leaves no places of an
    // earlier load behind.
    FreePlaces();
    const char* label = FileLabel("places.dat");
    // A copy, because the label's static string would change under the checks at the next
    // FileLabel call.
    std::string file = label;
    int status;
    FILE* places = OpenDataFile(TEXT("places.dat"), file.c_str(), false, err, &status);
    if (!places) {
        return status;
    }
    int32_t wholeRecords = 0;
    status = CheckPlaceBytes(places, file.c_str(), problems, err, &wholeRecords);
    fclose(places);
    if (status != StatusDone) {
        return status;
    }
    *loaded = LoadPlaces();
    CheckPlaceTable(wholeRecords, file.c_str(), problems, names);
    return StatusDone;
}

// cells.dat open and places.dat loaded and numbered, as the monitor (or, FOREXPORT,
// the exporter) has them; damage warned of on ERR. *STATUS is StatusDone or
// StatusDamaged when the history is given, else why not (told on ERR).
static FILE* OpenHistoryAndPlaces(bool forExport, FILE* err, int* status) {
    FILE* history = OpenHistory(err, status);
    if (!history) {
        return nullptr;
    }
    // A zeroed list has no out, so the problems are only counted and the first kept for the single
    // warning below.
    ProblemList places = {};
    bool loaded = false;
    *status = LoadCheckedPlaces(&places, err, &loaded);
    bool missing = *status == StatusMissing;
    if (missing) {
        // What the device has before the first naming. skarn makes no file then; the
        // PC's export does, every name empty.
        fprintf(err, "cellstore: %s: no such file; no cell has a place name%s\n",
                FileLabel("places.dat"),
                forExport ? ", every name is empty (skarn makes no file without it)" : "");
        *status = StatusDone;
    }
    // FreePlaces is not needed on this path: LoadCheckedPlaces empties the table first and loads
    // it last, after the steps that can fail.
    if (*status != StatusDone) {
        fclose(history);
        return nullptr;
    }
    *status = WarnOfDamage(&places, FileLabel("places.dat"), err);
    if (forExport && !loaded && !missing) {
        fprintf(err, "cellstore: %s: the device's exporter refuses the file\n",
                FileLabel("places.dat"));
        fclose(history);
        FreePlaces();
        return nullptr;
    }
    ProblemList cells = {};
    // Only the size is checked here; decoding each record is left to callers that pass true.
    int read = CheckHistory(history, false, &cells, err);
    if (read != StatusDone) {
        *status = read;
        fclose(history);
        FreePlaces();
        return nullptr;
    }
    *status = std::max(*status, WarnOfDamage(&cells, FileLabel("cells.dat"), err));
    NumberPlaces();
    return history;
}

// Test reading->history for success, not the status: damaged files give StatusDamaged together
// with an open history. When the history is null, nothing is left open or loaded, and CloseReading
// must not be called.
int OpenReading(const Invocation& how, unsigned needs, FILE* out, FILE* err, Reading* reading) {
    *reading = Reading{};
    reading->output.file = out;
    // The one fault of the command line that needs the files: before any is read.
    if ((needs & ReadOutput) && how.outputPath && NamesDeviceFile(how.outputPath, err)) {
        return StatusUsage;
    }
    int status;
    reading->history = OpenHistoryAndPlaces(needs & ReadForExport, err, &status);
    if (!reading->history) {
        return status;
    }
    // StartRowDates is given ISO dates when the caller needs the year, whatever style was asked
    // for. The style from the command line is put back after the call, so it still decides how
    // rows are written.
    Invocation dated = how;
    if (needs & ReadWithYear) {
        dated.dates = DatesIso;
    }
    int fault = StartRowDates(reading->history, dated, err, &reading->dates);
    reading->dates.style = how.dates;
    reading->onlyOne = how.place != nullptr;
    reading->mergeShort = how.mergeShort;
    // The name is looked up in the loaded table, so this has to follow OpenHistoryAndPlaces.
    if (fault == StatusDone && how.place && !FindNamedPlace(how.place, &reading->only, err)) {
        fault = StatusUsage;
    }
    // The output is opened last, so a date fault or an unknown place name leaves the output path
    // untouched.
    if (fault == StatusDone && (needs & ReadOutput)) {
        fault = OpenOutput(how.outputPath, out, err, &reading->output);
    }
    if (fault != StatusDone) {
        fclose(reading->history);
        reading->history = nullptr;
        FreePlaces();
        return std::max(status, fault);
    }
    return status;
}

// Takes the status gathered so far and returns the gravest of it, a read failure and a failure to
// close the output. Needs a reading whose history is open.
int CloseReading(Reading* reading, int status, FILE* err) {
    // The stream's error flag stays set after a failed read, so a failure while the rows were read
    // still shows here. It must be tested, and its offset told, before fclose; CloseOutput is then
    // told whether the input was read in full.
    bool read = !ferror(reading->history);
    if (!read) {
        status = std::max(status, ReadFailed(reading->history, FileLabel("cells.dat"), err));
    }
    fclose(reading->history);
    FreePlaces();
    return std::max(status, CloseOutput(&reading->output, read, err));
}
