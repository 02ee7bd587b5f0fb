// Where the time went, in dated stays: hours, the report page and the calendar count
// in minutes of the local calendar with the year found for the history.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <unordered_map>
#include <vector>

#include "cellstore.h"
#include "year.h"

// Minutes since 1970-01-01 00:00 local time (floating: no zone).
typedef int64_t LocalMinute;
enum { DayMinutes = 24 * 60 };

struct CivilDate {
    int year, month, day;
};
int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(int64_t days);
inline int64_t DayOf(LocalMinute minute) {
    return minute >= 0 ? minute / DayMinutes : -((-minute + DayMinutes - 1) / DayMinutes);
}
// 0 for a Monday, 6 for a Sunday.
inline int WeekdayOf(int64_t days) {
    return (int)(((days + 3) % 7 + 7) % 7);
}
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "HH:MM" (a moment at the end of DAY is "24:00"), into
// TEXT of MomentBytes; years past 9999 take more digits.
enum { MomentBytes = 48 };
void DateText(int64_t days, char* text);
void MomentText(LocalMinute minute, char* text);
void ClockText(LocalMinute minute, int64_t day, char* text);
// "h:mm".
void LengthText(uint64_t minutes, char* text, size_t size);

// A stay with full dates: a run of records in one place, or in cells of no place.
struct DatedStay {
    const PlaceRecord* place;  // none: cells that belong to no place
    uint64_t firstRecord;      // index of its first record in cells.dat
    LocalMinute from;
    bool ended;  // the stay under way when the files were copied has no end
    LocalMinute to;
};
// A moment a stay ends before it began (a clock set back): it took no time.
inline LocalMinute StayEnd(const DatedStay& stay) {
    return stay.to > stay.from ? stay.to : stay.from;
}

// The record's moment, its year counted on by YEARS through the history.
LocalMinute DateRecord(HistoryYear* years, const CellEntry& entry);
// The first record's year: --year's, or the one found from the weekend marks and the
// time cells.dat was written, told on ERR. StatusDamaged, told, when none fits.
int FirstYear(FILE* history, const Invocation& how, FILE* err, int* year);

bool SamePlace(const PlaceRecord* a, const PlaceRecord* b);
// The place's name for output ("(no place)" for none), into NAME of CsvFieldBytes.
void StayPlaceName(const PlaceRecord* place, char* name);

// Calls ONSTAY for every stay of HISTORY in order; false when reading failed.
template <typename OnStay>
bool ForEachDatedStay(FILE* history, int firstYear, OnStay onStay) {
    fseeko(history, 0, SEEK_SET);
    HistoryYear years = StartHistoryYear(firstYear);
    DatedStay stay = {};
    bool started = false;
    CellEntry entry = {};
    for (uint64_t index = 0; ReadHistoryRecord(&entry, history); ++index) {
        LocalMinute at = DateRecord(&years, entry);
        const PlaceRecord* place = FindPlaceByCell(entry.cellId, entry.lac);
        if (started && SamePlace(place, stay.place)) {
            continue;
        }
        if (started) {
            stay.ended = true;
            stay.to = at;
            onStay(stay);
        }
        stay = {place, index, at, false, at};
        started = true;
    }
    if (started) {
        onStay(stay);
    }
    return !ferror(history);
}

// Calls ONPIECE(stay, day, from, to) for each day that an ended stay touches, with the
// part of the stay on that day: a stay across midnight counts on both days.
template <typename OnPiece>
void SplitAtMidnight(const DatedStay& stay, OnPiece onPiece) {
    LocalMinute end = StayEnd(stay);
    for (LocalMinute at = stay.from; at < end;) {
        int64_t day = DayOf(at);
        LocalMinute dayEnd = (day + 1) * DayMinutes;
        LocalMinute to = end < dayEnd ? end : dayEnd;
        onPiece(stay, day, at, to);
        at = to;
    }
}

// The places in a fixed order, places whose names differ only in letter case as one:
// the report's colours and the totals use it.
struct PlaceOrder {
    std::unordered_map<const PlaceRecord*, int> rank;  // every record of the table
    std::vector<const PlaceRecord*> named;             // per rank, its name's first record
};
void BuildPlaceOrder(PlaceOrder* order);
// The rank of PLACE's name (0 on), or -1 for none.
int PlaceRank(const PlaceOrder& order, const PlaceRecord* place);

// --place NAME: the place of that name (letter case aside), or none for "(no place)".
// False, told on ERR, when the table has no such place.
bool FindNamedPlace(const char* name, const PlaceRecord** place, FILE* err);

// OpenHistoryAndPlaces, FirstYear, with --place FindNamedPlace into *ONLY and, when
// OUTPUT is given, OpenOutput of -o FILE (or OUT) into it: the history, or none with
// *STATUS the command's exit status and nothing left open.
FILE* OpenYearHistory(const Invocation& how, FILE* err, int* year, const PlaceRecord** only,
                      int* status, FILE* out = nullptr, FILE** output = nullptr);

// The subcommands.
enum HoursPeriod { HoursByDay, HoursByWeek, HoursByMonth };
int ListHours(const Invocation& how, FILE* out, FILE* err);
int WriteReport(const Invocation& how, FILE* out, FILE* err);
int WriteCalendar(const Invocation& how, FILE* out, FILE* err);

// -o FILE of report and calendar: opened for replacing, never one of the device's
// files; OUT when PATH is none. Null, told on ERR with *STATUS, when it cannot be had.
FILE* OpenOutput(const char* path, const WCHAR* widePath, FILE* out, FILE* err, int* status);
// Closes what OpenOutput gave; StatusOutputFailed, told on ERR, when not all was written.
int CloseOutput(FILE* file, const char* path, FILE* out, FILE* err);
