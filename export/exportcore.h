// The export run's core: the history as CSV lines, over the log store, without the
// exporter window's message boxes and cursor. Builds for Win32 and natively.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "logstore.h"

// Room for a name field: 32 code units as UTF-8 (3 bytes each at most), every byte
// doubled by quoting, the two quotes and the terminator. A Windows-1251 name is 32
// bytes at most, 66 quoted.
enum { CsvFieldBytes = 200, DeviceNameBytes = 33 };

// What names-only mode carries from one record to the next. One per program, never
// reset: a second names-only run goes on from where the first one stopped.
struct NamesOnlyStateRecord {
    char lastName[CsvFieldBytes];
    CellEntry lastRecord;
};
extern NamesOnlyStateRecord NamesOnlyState;

enum CsvEncoding {
    CsvWindows1251,  // the device's format: one byte per code unit
    CsvUtf8Bom,      // UTF-8 after a byte-order mark, for today's spreadsheets
    CsvUtf8,         // UTF-8 alone, for pipes and terminals
};

struct CsvFormat {
    CsvEncoding encoding;
    bool quoteNames;     // quote a name holding a comma, a quote or a line break
    bool guardFormulas;  // an apostrophe before a name that a spreadsheet takes for a formula
};
extern const CsvFormat DeviceCsvFormat;  // skarn's: Windows-1251, names quoted when needed

BYTE ToWindows1251(WCHAR unit);

// The name field of PLACE (none: the empty name) in FORMAT, into FIELD of
// CsvFieldBytes bytes.
void CsvNameField(const PlaceRecord* place, const CsvFormat& format, char* field);

// The lines of every whole record of HISTORY, from where it stands, into OUT, with the
// places of the loaded table. EXPORTED receives the bytes of history taken (whole
// records). False when writing the output failed.
bool ExportRecords(FILE* history, FILE* out, bool namesOnly, const CsvFormat& format,
                   uint64_t* exported);

enum ExportOutcome {
    ExportWritten,       // the output is complete; the history emptied when asked
    ExportNoPlaces,      // places.dat could not be loaded: nothing opened or made
    ExportNoHistory,     // cells.dat could not be opened (or not finished): no output made
    ExportCannotCreate,  // the output file could not be made: the history untouched
    ExportWriteFailed,   // writing, flushing or closing the output failed: history untouched
    ExportOntoDataFile,  // the output path names one of the device's files: nothing done
    ExportNothing,       // cells.dat holds no whole record: no output made
    ExportNotEmptied,    // the output is complete, but the history could not be emptied
};

// The whole run: load the places, write OUTPUTPATH from cells.dat, free the places,
// and empty what was exported when DELETESOURCE asks for it and the output is sound.
// BUSY, when given, is called with true once cells.dat is open and with false at
// the end of such a run (the exporter's wait cursor).
ExportOutcome RunExport(const WCHAR* outputPath, bool namesOnly, bool deleteSource,
                        const CsvFormat& format, void (*busy)(bool on) = nullptr);
