// cellstore: the device's cells.dat and places.dat on a PC, read as the device reads
// them through the log store and the export core. It never writes to them.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "exportcore.h"
#include "logstore.h"

// Exit statuses; when several apply, the largest.
enum CommandStatus {
    StatusDone = 0,
    StatusDamaged = 1,      // a file is damaged (check: any problem found)
    StatusUsage = 2,        // the command line is wrong
    StatusMissing = 3,      // a file or the folder is not there
    StatusUnreadable = 4,   // a file is there but cannot be read
    StatusOutputFailed = 5  // the output could not be written
};

// The whole command: ARGV as the shell gives it, output and messages to OUT and ERR.
int RunCellstore(int argc, char** argv, FILE* out, FILE* err);

// Where the files are, as the user wrote it ("." by default), for messages.
extern const char* FolderLabel;
// "DIR/NAME", or NAME alone in the current folder, for messages.
const char* FileLabel(const char* name);

// Problems found in a file, printed to OUT when it is given.
struct ProblemList {
    FILE* out;
    uint64_t count;
    char first[640];  // room for three names of 31 characters and the words around them
};
void ReportProblem(ProblemList* problems, const char* file, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Opens cells.dat for reading. Null, with the message on ERR and *STATUS set, when it
// is missing or cannot be read.
FILE* OpenHistory(FILE* err, int* status);
// Loads places.dat into the log store's table, checking its bytes into PROBLEMS. The
// status is StatusDone (also when the log store refused a damaged file: the table is
// then empty and PROBLEMS says why), StatusMissing or StatusUnreadable; *LOADED tells
// whether the log store took the file. A missing file is not told: callers do.
int LoadCheckedPlaces(ProblemList* problems, FILE* err, bool* loaded);
// cells.dat open and places.dat loaded, as the monitor (or, FOREXPORT, the exporter)
// has them; damage warned of on ERR. *STATUS is StatusDone or StatusDamaged when the
// history is given, else why not (told on ERR).
FILE* OpenHistoryAndPlaces(bool forExport, FILE* err, int* status);
// The problems of cells.dat's bytes into PROBLEMS; StatusUnreadable when reading
// failed (told on ERR), else StatusDone. Every record is read when WHOLE, only the
// size is looked at otherwise.
int CheckHistory(FILE* history, bool whole, ProblemList* problems, FILE* err);
// Warns on ERR of what PROBLEMS found in FILE; StatusDamaged when there was anything.
int WarnOfDamage(const ProblemList* problems, const char* file, FILE* err);
// A read of FILE failed: told on ERR.
int ReadFailed(FILE* history, const char* file, FILE* err);

// StatusOutputFailed, told on ERR, when OUT could not take all that was written to it.
int OutputStatus(FILE* out, FILE* err);
// The name of PLACE as UTF-8 for the terminal ("" for none), control characters as
// "?", into NAME of CsvFieldBytes bytes.
void PlaceNameText(const PlaceRecord* place, char* name);
// "dd.mm hh:mm" with "*" after it for a weekend record, " " otherwise.
enum { StampBytes = 32 };  // room for StampText, whatever the fields hold
void StampText(const CellEntry& entry, char* text);

// The records of an open cells.dat from where it stands, a block at a time. After the
// last, ferror of the file tells whether reading failed.
struct RecordReader {
    FILE* file;
    size_t got, next;
    BYTE block[1 << 16];

    void Start(FILE* history) {
        file = history;
        got = next = 0;
    }
    bool Next(CellEntry* entry) {
        if (next == got) {
            got = feof(file) ? 0 : fread(block, 8, sizeof block / 8, file);
            next = 0;
            if (got == 0) {
                return false;
            }
        }
        DecodeHistoryRecord(block + 8 * next++, entry);
        return true;
    }
};

// Lines put together in a block and written to OUT a block at a time.
struct LineWriter {
    FILE* out;
    size_t used;
    char bytes[1 << 16];

    void Start(FILE* to) {
        out = to;
        used = 0;
    }
    // Room for one line of at most 1 KiB.
    char* Room() {
        if (used > sizeof bytes - 1024) {
            Flush();
        }
        return bytes + used;
    }
    void Done(const char* end) { used = (size_t)(end - bytes); }
    void Put(const char* text, size_t length) {
        Done((char*)memcpy(Room(), text, length) + length);
    }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush() {
        fwrite(bytes, 1, used, out);
        used = 0;
    }
};

// What the commands show of each record of the loaded table, made once per run: the
// name for the terminal, and which records are one place (names equal without regard
// to letter case), so that telling two places apart costs nothing per record.
struct PlaceText {
    const PlaceRecord* record;
    int32_t place;   // the first record of the table with the same name
    bool shortName;  // at most 11 characters: shown after the cell identity
    uint8_t length;
    char name[CsvFieldBytes];
};
// Made for the table just loaded.
void DescribePlaces();
// The description of the place of a cell; none for a cell of no place.
const PlaceText* PlaceTextOfCell(WORD cellId, WORD lac);
// "dd.mm hh:mm" and "*" for a weekend record, " " otherwise, of a decoded record, at P.
char* PutStamp(const CellEntry& entry, char* p);

// The subcommands; each returns its exit status.
int ShowHistory(uint64_t from, uint64_t to, FILE* out, FILE* err);
int CheckFiles(FILE* out, FILE* err);
// To OUTPUTPATH (WIDEOUTPUTPATH the same in UTF-16), or to OUT when it is none.
int ExportCsv(const char* outputPath, const WCHAR* wideOutputPath, bool namesOnly,
              const CsvFormat& format, FILE* out, FILE* err);
int ListStays(FILE* out, FILE* err);
int ListActions(FILE* out, FILE* err);
