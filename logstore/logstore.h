// The log store: the data folder, the history file cells.dat and the place table
// with places.dat. Shared by Harnel and skarn; builds for Win32 and, over a host
// folder, natively.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "littleendian.h"
#include "platform.h"  // WCHAR, BOOL, SYSTEMTIME, HWND, wide-path streams

typedef uint32_t TimeCode;  // minutes in a calendar of twelve 31-day months, weekends after
typedef uint32_t CellKey;   // cell identity in bits 0-15, location area code in 16-31; 0 none

// One record of cells.dat, 8 bytes, little-endian.
struct HistoryRecord {
    TimeCode time;
    CellKey cell;
};

// A record in memory. After decoding, time.wDayOfWeek holds the weekend flag.
struct CellEntry {
    SYSTEMTIME time;
    WORD cellId;
    WORD lac;
};

// VALUE in decimal at P, at least MINDIGITS digits with leading zeros; the end.
constexpr char* PutNumber(char* p, unsigned value, int minDigits) {
    char digits[10] = {};
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < minDigits) {
        digits[n++] = '0';
    }
    while (n > 0) {
        *p++ = digits[--n];
    }
    return p;
}

// "dd.mm hh:mm" of a record's time, as the device writes it on its list and in the
// CSV ("%02u.%02u %02u:%02u"): at P, with no terminator; the end.
constexpr char* PutRecordTime(const SYSTEMTIME& time, char* p) {
    p = PutNumber(p, time.wDay, 2);
    *p++ = '.';
    p = PutNumber(p, time.wMonth, 2);
    *p++ = ' ';
    p = PutNumber(p, time.wHour, 2);
    *p++ = ':';
    return PutNumber(p, time.wMinute, 2);
}
enum { RecordTimeLength = 11 };  // what PutRecordTime writes of a decoded record

// The data folder is "Brindlow" under the Application Data folder.
extern const WCHAR DataFolder[];
// Owner window for the shell's folder lookup: the program's main window once it exists.
extern HWND DataFolderOwner;

enum { DataPathLength = 520 };  // code units of the program's one path buffer

// Builds the full path of NAME in the data folder into the program's one path
// buffer and returns it; each call overwrites the buffer. When the Application
// Data folder cannot be had, the path is empty, so that opening it fails.
WCHAR* DataFilePath(const WCHAR* name);
// For tools over files copied off the device: from now on the files lie directly in
// FOLDER (a path of the platform's form) instead of the data folder; none or "" goes
// back to the data folder. False, with nothing changed, when its paths cannot fit.
bool UseDataFolderAt(const WCHAR* folder);

TimeCode EncodeTimeCode(const SYSTEMTIME& time);
// FILE was opened "ab". Either the whole record is appended and the result is
// true, or the file is cut back to where the record began and the result is false.
// A part of a record found at the end is cut off first.
bool WriteHistoryRecord(const CellEntry* entry, FILE* file);
bool ReadHistoryRecord(CellEntry* entry, FILE* file);  // file opened "rb"

// Removes the first EXPORTED bytes of cells.dat, keeping the whole records after them
// in order, so that a kill or a power cut at any moment leaves either the file as it
// was or the later records alone: they go first to the side file cells.cut, which
// the next start of either program (or the monitor's next append) finishes from.
// False, with the file as it was (or finished later from the side file), when the
// files cannot be had or changed, or the file is shorter than EXPORTED.
bool CutHistoryFront(uint64_t exported);
// Finishes an emptying that a kill or a power cut interrupted; true when none is
// left. Every program calls it before it reads or appends to cells.dat.
bool FinishHistoryCut();
extern const WCHAR HistoryFile[];     // "cells.dat"
extern const WCHAR HistoryCutFile[];  // "cells.cut"
// The decoding half of ReadHistoryRecord, for readers that take records in blocks;
// here so that a reader of millions of records has it inlined.
inline void DecodeHistoryRecord(const BYTE bytes[8], CellEntry* entry) {
    uint32_t t = GetLE32(bytes);
    CellKey key = GetLE32(bytes + 4);
    uint32_t days = t / 1440;
    uint32_t months = days / 31;
    entry->time.wMinute = (WORD)(t % 60);
    entry->time.wHour = (WORD)((t / 60) % 24);
    entry->time.wDay = (WORD)(days % 31 + 1);
    entry->time.wMonth = (WORD)(months % 12 + 1);
    entry->time.wDayOfWeek = months / 12 != 0 ? 1 : 0;
    entry->cellId = (WORD)(key & 0xFFFF);
    entry->lac = (WORD)(key >> 16);
}

enum { PlaceNameLength = 32, PlaceCellSlots = 16 };

// A place, 128 bytes in memory and in places.dat (after its 4-byte count).
enum { PlaceRecordBytes = 128 };
struct PlaceRecord {
    WCHAR name[PlaceNameLength];
    CellKey cells[PlaceCellSlots];
};
static_assert(sizeof(PlaceRecord) == PlaceRecordBytes,
              "a place is 128 bytes in memory and on disk");

struct PlaceTable {
    PlaceRecord** places;
    int32_t count;
};

extern PlaceTable Places;  // the program's one place table

inline CellKey MakeCellKey(WORD cellId, WORD lac) {
    return (CellKey)cellId | ((CellKey)lac << 16);
}

// The slot hash of the tables keyed by cells (Fibonacci hashing): the top 64 - SHIFT
// bits of the key's product, so a table of 2^n slots needs n <= 64 - SHIFT.
constexpr uint32_t CellKeyHash(CellKey key, int shift) {
    return (uint32_t)(((uint64_t)key * 0x9E3779B97F4A7C15ull) >> shift);
}

// Loads places.dat into an empty table. A damaged file loads only what it holds:
// no more records than its bytes reach (a record cut short is zero-filled), every
// name terminated and not ending in the first half of a surrogate pair; a negative
// count loads nothing and is false.
bool LoadPlaces();
// Writes the table to a new file beside places.dat and puts it in place only when
// every byte has reached the disk; otherwise places.dat is untouched and false.
bool SavePlaces();
// The same for tools over copied files: the table to a whole new PATH, written first
// to BESIDE (in PATH's folder), which then takes PATH's place.
bool SavePlacesAs(const WCHAR* path, const WCHAR* beside);
// NAME is cut to the 31 code units a record holds (never inside a surrogate pair,
// never ending in a first half) before it is compared or stored. All or nothing:
// when it fails, the cell keeps the place it had.
bool AssignCellToPlace(const WCHAR* name, CellKey key);
bool AddCellToPlace(PlaceRecord* record, CellKey key);
// Whether NAME names a place when the user types it: spaces alone (or nothing) would
// make a place that no row could show, and name nothing.
bool NamesAPlace(const WCHAR* name);
// The first record in table order holding the cell; key 0 finds no place. Through an
// index of the table's cells, made again on the first lookup after a change.
PlaceRecord* FindPlaceByCell(WORD cellId, WORD lac);
// The same, as the record's position in the table; -1 for none.
int32_t FindPlaceIndexByCell(CellKey key);
void FreePlaces();
// Place names compare without regard to letter case (also used by the place actions).
bool SamePlaceName(const WCHAR* a, const WCHAR* b);

// The history list's name column: a name of at most ShortPlaceNameLength characters
// follows the cell identity on its row, a longer one stands alone.
enum { ShortPlaceNameLength = 11 };
bool PlaceNameBesideCell(const PlaceRecord* place);

// A change of the serving cell's place, as the monitor runs the user's shortcuts: the
// out_ shortcut of the place LEFT first, then the in_ shortcut of the place ENTERED.
// Cells of one place (SAME: their names equal without regard to letter case) move
// nothing, and the current place then keeps its own record. PLACE is whatever stands
// for a place: a record on the device, a description of one in cellstore.
template <typename Place>
struct PlaceMove {
    Place left;     // its out_ first, or none
    Place entered;  // then its in_, or none
    Place current;  // where the phone is after the change
};

template <typename Place, typename Same>
PlaceMove<Place> PlaceTransition(Place current, Place found, Same same) {
    if (!found) {
        return {current, nullptr, nullptr};  // left a place, or still in none
    }
    if (!current) {
        return {nullptr, found, found};
    }
    if (same(current, found)) {
        return {nullptr, nullptr, current};
    }
    return {current, found, found};
}
