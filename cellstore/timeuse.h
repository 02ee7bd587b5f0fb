// Where the time went, in dated stays: hours, the report page and the calendar count
// in minutes of the local calendar with the year found for the history.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "cellstore.h"
#include "mergeshort.h"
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
// The same at P, without a terminator; the end.
char* PutDate(int64_t days, char* p);
char* PutMoment(LocalMinute minute, char* p);
char* PutClock(LocalMinute minute, int64_t day, char* p);
// A stay: a run of records in one place (names equal without regard to letter case
// are one place), or in cells of no place.
struct Stay {
    const PlaceText* place;   // that of its first record; none: cells of no place
    uint64_t firstRecord;     // index of its first record in cells.dat
    HistoryYear yearsBefore;  // the year as it stood before that record
    CellEntry first, next;    // its first record, and the first of the next stay
    int fromYear, toYear;     // the years of FIRST and NEXT (the year of the dates)
    LocalMinute from;
    bool ended;  // the stay under way when the files were copied has no end
    LocalMinute to;
};
// A moment a stay ends before it began (a clock set back): it took no time.
inline LocalMinute StayEnd(const Stay& stay) {
    return stay.to > stay.from ? stay.to : stay.from;
}

// The moment of ENTRY in YEAR.
inline LocalMinute MomentOf(int year, const CellEntry& entry) {
    int64_t days = DaysFromCivil(year, entry.time.wMonth, entry.time.wDay);
    return (days * 24 + entry.time.wHour) * 60 + entry.time.wMinute;
}

// What --merge-short needs of a stay (mergeshort.h).
inline bool StayHasPlace(const Stay& stay) {
    return stay.place != nullptr;
}
inline bool SameStayPlace(const Stay& a, const Stay& b) {
    return SamePlace(a.place, b.place);
}
inline uint64_t StayGap(const Stay& a, const Stay& b) {
    return b.from > a.to ? (uint64_t)(b.from - a.to) : 0;
}
inline void JoinStay(Stay* a, const Stay& b) {
    a->ended = b.ended;
    a->next = b.next;
    a->toYear = b.toYear;
    a->to = b.to;
}
inline StayMergeKey MergeKeyOf(const Stay& stay) {
    return {stay.place ? stay.place->number : -1, stay.from, stay.to};
}

// Where a walk through the history may begin: a stay's first record, and the year as
// it stood before it. The stays from there on are those of the whole walk, merged or
// not, as each stay given begins afresh.
struct StayStart {
    uint64_t record;
    HistoryYear years;
};
inline StayStart StartOf(const Stay& stay) {
    return {stay.firstRecord, stay.yearsBefore};
}

// Calls ONSTAY for every stay of the history in order from START on, its records read
// a block at a time and their places told apart by number, excursions shorter than
// --merge-short merged into their place's stay. A failed read ends it: CloseReading
// tells.
template <typename OnStay>
void ForEachStay(Reading& reading, StayStart start, OnStay each) {
    auto onStay = MergeShortStays<Stay>(reading.mergeShort, each);
    FILE* history = reading.history;
    fseeko(history, (off_t)(start.record * 8), SEEK_SET);  // 8 bytes a record
    static RecordReader reader;
    reader.Start(history);
    HistoryYear years = start.years;
    Stay stay = {};
    bool started = false;
    CellEntry entry = {};
    int dayYear = 0;
    WORD dayMonth = 0, dayOfMonth = 0;
    int64_t days = 0;
    for (uint64_t index = start.record; reader.Next(&entry); ++index) {
        HistoryYear before = years;
        int year = NextRecordYear(&years, entry);
        const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
        if (started && SamePlace(place, stay.place)) {
            continue;
        }
        // Stays that begin on one day share its count of days.
        if (year != dayYear || entry.time.wMonth != dayMonth || entry.time.wDay != dayOfMonth) {
            dayYear = year;
            dayMonth = entry.time.wMonth;
            dayOfMonth = entry.time.wDay;
            days = DaysFromCivil(year, dayMonth, dayOfMonth);
        }
        LocalMinute at = (days * 24 + entry.time.wHour) * 60 + entry.time.wMinute;
        if (started) {
            stay.ended = true;
            stay.next = entry;
            stay.toYear = year;
            stay.to = at;
            onStay(stay);
        }
        stay = {place, index, before, entry, {}, year, 0, at, false, at};
        started = true;
    }
    if (started) {
        onStay(stay);
    }
}
// The same from the history's first record.
template <typename OnStay>
void ForEachStay(Reading& reading, OnStay each) {
    ForEachStay(reading, StayStart{0, reading.dates.years}, each);
}

// Calls ONPIECE(stay, day, from, to) for each day that an ended stay touches, with the
// part of the stay on that day: a stay across midnight counts on both days.
template <typename OnPiece>
void SplitAtMidnight(const Stay& stay, OnPiece onPiece) {
    LocalMinute end = StayEnd(stay);
    for (LocalMinute at = stay.from; at < end;) {
        int64_t day = DayOf(at);
        LocalMinute dayEnd = (day + 1) * DayMinutes;
        LocalMinute to = end < dayEnd ? end : dayEnd;
        onPiece(stay, day, at, to);
        at = to;
    }
}

// The subcommands.
enum HoursPeriod { HoursByDay, HoursByWeek, HoursByMonth };
int ListHours(const Invocation& how, FILE* out, FILE* err);
int WriteReport(const Invocation& how, FILE* out, FILE* err);
int WriteCalendar(const Invocation& how, FILE* out, FILE* err);
