// cellstore: the device's cells.dat and places.dat on a PC, read as the device reads
// them through the log store and the export core. It never writes to them.
#pragma once

#include <stdint.h>
#include <stdio.h>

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
// FindPlaceByCell of the table that LoadCheckedPlaces loaded, remembered for the
// cells met lately: a long history goes round few cells.
const PlaceRecord* PlaceOfCell(WORD cellId, WORD lac);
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

// The subcommands; each returns its exit status.
int ShowHistory(uint64_t from, uint64_t to, FILE* out, FILE* err);
int CheckFiles(FILE* out, FILE* err);
// To OUTPUTPATH (WIDEOUTPUTPATH the same in UTF-16), or to OUT when it is none.
int ExportCsv(const char* outputPath, const WCHAR* wideOutputPath, bool namesOnly,
              const CsvFormat& format, FILE* out, FILE* err);
int ListStays(FILE* out, FILE* err);
int ListActions(FILE* out, FILE* err);
