// cellstore: the device's cells.dat and places.dat on a PC, read as the device reads
// them through the log store and the export core. It never writes to them.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "exportcore.h"
#include "logstore.h"
#include "year.h"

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

enum DateStyle { DatesDevice, DatesIso };
enum OutputFormat { FormatText, FormatJson, FormatCsv };  // CSV: hours only

// What the command line asked of a command.
struct Invocation {
    OutputFormat format;            // --format
    DateStyle dates;                // --dates (--year and --spreadsheet give ISO dates)
    int year;                       // --year: the first record's year; 0 for auto
    uint64_t from, to;              // show --from, --to
    const char *fromText, *toText;  // as given: record indexes, or report's dates
    int64_t fromDay, toDay;         // report --from, --to: days from 1970-01-01, or the ends
    int period;                     // hours --by: a HoursPeriod
    const char* place;              // --place NAME, or none
    bool namesOnly, header, spreadsheet;
    bool encodingGiven;  // else: Windows-1251 into a file or pipe, UTF-8 on a terminal
    CsvEncoding encoding;
    const char* outputPath;  // -o FILE; none: standard output
    bool terminal;           // standard output is a terminal
    int operandCount;        // words after the command, for commands that take them
    char** operands;
    uint32_t within;      // suggest --within: minutes of an excursion; 0 for the default
    uint32_t mergeShort;  // --merge-short: excursions shorter than this are stays; 0 none
};

// What a command takes besides the options of every command (-d, --help, --version).
enum CommandOptions {
    TakesRange = 1,      // --from N, --to N
    TakesFormat = 2,     // --format text|json
    TakesDates = 4,      // --dates device|iso, --year YYYY|auto
    TakesExport = 8,     // --names-only, --encoding, --header, --spreadsheet, --quote, -o
    TakesOperands = 16,  // words after the command
    TakesYear = 32,      // --year alone: hours, report and calendar date every record
    TakesPeriod = 64,    // --by day|week|month
    TakesPlace = 128,    // --place NAME
    TakesDays = 256,     // --from DATE, --to DATE
    TakesOutput = 512,   // -o FILE
    TakesSheet = 1024,   // --spreadsheet alone: hours as CSV for spreadsheets
    TakesWithin = 2048,  // --within MIN
    TakesMerge = 4096,   // --merge-short MIN
    TakesNewFile = 8192  // -o FILE, a new places.dat
};

// One command: its usage, its help and its run, from which the usage, the help texts,
// the man page and the dispatch are all made. A new command is one entry and its run.
struct CommandEntry {
    const char* name;
    const char* synopsis;  // what follows the name on its usage line
    const char* summary;   // one line, in the list of commands
    const char* help;      // what it does, in lines of at most 78 characters
    unsigned options;      // CommandOptions
    int (*run)(const Invocation& how, FILE* out, FILE* err);
};
extern const CommandEntry Commands[];
extern const size_t CommandCount;

// An option, for getopt_long, the help texts and the man page.
struct OptionEntry {
    const char* name;      // long name
    char letter;           // short name, or 0
    const char* argument;  // its value's name, or none
    unsigned takenBy;      // the CommandOptions bit of the commands that take it; 0: all
    const char* help;
    int code;  // getopt_long's: the letter, or an OptionCode; the same for one name
    const char* values = nullptr;  // the words its value may be, for completion: "day week"
};
enum OptionCode {
    OptDir = 'd',
    OptHelp = 'h',
    OptVersion = 'V',
    OptOutput = 'o',
    OptFrom = 256,
    OptTo,
    OptFormat,
    OptBy,
    OptPlace,
    OptDates,
    OptYear,
    OptNamesOnly,
    OptEncoding,
    OptHeader,
    OptSpreadsheet,
    OptQuote,
    OptWithin,
    OptMergeShort
};
extern const OptionEntry Options[];
extern const size_t OptionCount;
// The texts of the help and the man page that belong to no command.
extern const char ProgramSummary[], ProgramDescription[], ExitStatusText[], ExamplesText[];

// UTF-8 to UTF-16; false when TEXT is not UTF-8 or does not fit SIZE code units with
// its terminator.
bool WideText(const char* text, WCHAR* wide, size_t size);

// Where the files are, as the user wrote it ("." by default), for messages.
extern const char* FolderLabel;
// "DIR/NAME", or NAME alone in the current folder, for messages.
const char* FileLabel(const char* name);
// True, told on ERR, when the -o output PATH (WIDEPATH in UTF-16) is one of the
// device's files or their side and working files, which cellstore never writes.
bool RefusedAsDeviceFile(const char* path, const WCHAR* widePath, FILE* err);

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
// NAMES: a name holding characters that would drive a terminal is a problem too (the
// device's editor cannot type them; only check looks).
int LoadCheckedPlaces(ProblemList* problems, FILE* err, bool* loaded, bool names = false);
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
// The name of PLACE as UTF-8 for the terminal ("" for none), characters that would
// drive it as "?", into NAME of CsvFieldBytes bytes.
void PlaceNameText(const PlaceRecord* place, char* name);
// The same with every character as it is, for JSON and files.
void PlaceNameUtf8(const PlaceRecord* place, char* name);
// TEXT (UTF-8) with each character that DrivesTerminal as "?", in place.
void ShowSafely(char* text);
// "dd.mm hh:mm" with "*" after it for a weekend record, " " otherwise.
enum { StampBytes = 32 };  // room for StampText, whatever the fields hold
void StampText(const CellEntry& entry, char* text);

// The dates of a command's rows, each record given in turn from the first.
struct RowDates {
    DateStyle style;
    HistoryYear years;
};
// The dates as HOW asks, the year found in HISTORY (read whole, then back at its start)
// for --year auto and told on ERR. StatusDone, or why no year can be had (told on ERR).
int StartRowDates(FILE* history, const Invocation& how, FILE* err, RowDates* dates);
// "dd.mm hh:mm" or "YYYY-MM-DD HH:MM" of ENTRY, the record after those given before,
// into TEXT of IsoDateBytes.
void RowDateText(RowDates* dates, const CellEntry& entry, char* text);
// The same with "*" after it for a weekend record, " " otherwise.
void RowStampText(RowDates* dates, const CellEntry& entry, char* text);
// "YYYY-MM-DD HH:MM" of ENTRY in YEAR at P, without a terminator; the end.
char* PutIsoDate(int year, const CellEntry& entry, char* p);

// JSON: TEXT as a string, control characters and those of ShownAsQuestionMark escaped.
void JsonString(FILE* out, const char* text);
// The same at P, without a terminator; the end. P has room for 6 bytes per byte of TEXT.
char* PutJsonString(const char* text, char* p);
// Whether the code point C would drive a terminal: C0 and C1 controls, DEL and the
// bidirectional embeddings, overrides and isolates.
bool DrivesTerminal(uint32_t c);
extern bool JsonProblems;         // check: ReportProblem writes JSON objects
extern uint64_t JsonProblemRows;  // ... and how many it has written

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
    // Room for one line of at most 2 KiB.
    char* Room() {
        if (used > sizeof bytes - 2048) {
            Flush();
        }
        return bytes + used;
    }
    void Done(const char* end) { used = (size_t)(end - bytes); }
    void Flush() {
        fwrite(bytes, 1, used, out);
        used = 0;
    }
};

// TEXT at P, without its terminator; the end.
inline char* PutText(char* p, const char* text) {
    while (*text) {
        *p++ = *text++;
    }
    return p;
}
// LENGTH bytes of TEXT at P, then spaces up to WIDTH (RIGHT: the spaces first).
char* PutPadded(char* p, const char* text, size_t length, size_t width, bool right = false);
// "h:mm" of MINUTES at P; the end.
char* PutLength(uint64_t minutes, char* p);
// "h:mm" of MINUTES into TEXT of LengthBytes.
enum { LengthBytes = 24 };
void LengthText(uint64_t minutes, char* text);

// The places of the loaded table, numbered once per run: the records whose names are
// equal without regard to letter case (as the device groups them) are one place, and
// telling two places apart is comparing two numbers.
struct PlaceText {
    const PlaceRecord* record;
    int32_t number;  // its place: 0 on, in the table order of each place's first record
    int32_t index;   // its record's position in the table
    bool shortName;  // PlaceNameBesideCell
    uint8_t length, exactLength;
    char name[96];   // UTF-8 for the terminal: characters that would drive it as "?"
    char exact[96];  // UTF-8 with every character as it is, for JSON and files
};
// Made for the table just loaded; the opening of the files does it.
void NumberPlaces();
// NAME with each letter as its capital, as the device compares names (letter case aside),
// into FOLDED of PlaceNameLength: equal for two names exactly when SamePlaceName says so.
void FoldPlaceName(const WCHAR* name, WCHAR* folded);
// The place of a cell; none for a cell of no place.
const PlaceText* PlaceTextOfCell(WORD cellId, WORD lac);
// The place of record INDEX of the table.
const PlaceText* PlaceTextOfRecord(int32_t index);
// How many places there are, and the first record of place NUMBER.
int32_t PlaceCount();
const PlaceText* FirstRecordOfPlace(int32_t number);
// Records of one place, or both none (cells of no place).
inline bool SamePlace(const PlaceText* a, const PlaceText* b) {
    return a == b || (a && b && a->number == b->number);
}
// The place's name for the terminal, "(no place)" for none, into NAME of CsvFieldBytes.
void StayPlaceName(const PlaceText* place, char* name);
// --place NAME: the place of that name (letter case aside), or none for "(no place)".
// False, told on ERR, when the table has no such place.
bool FindNamedPlace(const char* name, const PlaceText** place, FILE* err);

// "dd.mm hh:mm" and "*" for a weekend record, " " otherwise, of a decoded record, at P.
char* PutStamp(const CellEntry& entry, char* p);

// The -o FILE of a command: written beside FILE and put in its place only whole, once
// every byte is on the disk; FILE is never one of the device's files. Without a path,
// OUT itself.
struct Output {
    FILE* file;
    const char* path;   // as the user gave it; none: OUT
    std::string temp;   // the file written beside it; empty: written in place
    std::string final;  // what the temp file becomes
};
// StatusDone with OUTPUT->file open, or why not (told on ERR).
int OpenOutput(const char* path, FILE* out, FILE* err, Output* output);
// Puts the output in place once all is on the disk, or throws it away (FILE keeps what
// it had) when not all could be written, or when COMPLETE is false: the run stopped,
// and says why itself. StatusDone or StatusOutputFailed, told on ERR.
int CloseOutput(Output* output, bool complete, FILE* err);
// Whether PATH names one of the device's files in the folder, however it is spelled:
// told on ERR.
bool NamesDeviceFile(const char* path, FILE* err);
// The name that an output written beside PATH and renamed takes: the file at the end of
// PATH's links, so that a link stays a link. False, told on ERR, when that is no plain
// file (a device, a pipe, a folder), which the rename would put out of its place.
bool RenamedOutputName(const char* path, std::string* final, FILE* err);

// What a command reads and writes, opened in one place: cells.dat at its start with
// its damage told, places.dat loaded and its places numbered, the dates of the rows
// (the year found when they need it), --place, and -o FILE.
struct Reading {
    FILE* history;
    RowDates dates;         // as --dates asks; with the year for ISO dates
    const PlaceText* only;  // --place NAME: its place, none for "(no place)"
    bool onlyOne;           // --place was given
    Output output;          // the -o FILE, or OUT
    uint32_t mergeShort;    // --merge-short: excursions shorter than this are stays; 0 none
};
// A walk over READING's records into rows on OUT: each record with its year, counted
// on from the first record for ISO dates (0 otherwise), the rows a block at a time.
struct RecordRows {
    RecordReader reader;
    LineWriter lines;
    HistoryYear years;
    bool iso;

    void Start(const Reading& reading, FILE* out) {
        reader.Start(reading.history);
        lines.Start(out);
        years = reading.dates.years;
        iso = reading.dates.style == DatesIso;
    }
    bool Next(CellEntry* entry, int* year) {
        if (!reader.Next(entry)) {
            return false;
        }
        *year = iso ? NextRecordYear(&years, *entry) : 0;
        return true;
    }
};
enum ReadingNeeds {
    ReadForExport = 1,  // places.dat as the exporter takes it, and its warnings
    ReadWithYear = 2,   // the year of every record, whatever --dates says
    ReadOutput = 4,     // -o FILE (else OUT)
};
// StatusDone or StatusDamaged with READING open, or the command's exit status, told on
// ERR, with nothing left open.
int OpenReading(const Invocation& how, unsigned needs, FILE* out, FILE* err, Reading* reading);
// Closes what OpenReading opened and puts the output in place; the largest of STATUS,
// a read that failed and an output that failed (told on ERR).
int CloseReading(Reading* reading, int status, FILE* err);
// A command's run on the files: OpenReading as NEEDS ask, BODY(reading) while they are
// open, then CloseReading; the exit status.
template <typename Body>
int WithReading(const Invocation& how, unsigned needs, FILE* out, FILE* err, Body body) {
    Reading reading;
    int status = OpenReading(how, needs, out, err, &reading);
    if (!reading.history) {
        return status;
    }
    body(reading);
    return CloseReading(&reading, status, err);
}

// CELL or AREA of place add: decimal or 0x-hex, 0 to 65535, into NUMBER.
bool CellNumber(const char* text, unsigned* number);

// The commands; each returns its exit status.
int ShowHistory(const Invocation& how, FILE* out, FILE* err);
int CheckFiles(const Invocation& how, FILE* out, FILE* err);
int ExportCsv(const Invocation& how, FILE* out, FILE* err);
int ListStays(const Invocation& how, FILE* out, FILE* err);
int ListActions(const Invocation& how, FILE* out, FILE* err);
int SuggestCells(const Invocation& how, FILE* out, FILE* err);
int PlaceCommand(const Invocation& how, FILE* out, FILE* err);
int WriteWorkbook(const Invocation& how, FILE* out, FILE* err);
