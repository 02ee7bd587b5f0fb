// The records keep no year. These give it: the year of each record in turn from the
// year of the first, and that first year found from the weekend marks (only some
// years have the marked days on a Saturday or Sunday) and from when cells.dat was
// last written (the history cannot end later).
#pragma once

#include <stdint.h>
#include <time.h>

#include <bitset>

#include "logstore.h"

// The earliest year taken for a first record: no device of this kind ran before it.
enum { EarliestYear = 2000, LatestYear = 9999 };

// Minutes since the start of RECORD's year, in a calendar with a 29th of February (the
// records keep no year, so a stay across the end of February in a common year counts
// one day more); a step back of over half of YearMinutes is a new year.
enum { YearMinutes = 366 * 24 * 60 };
int32_t MinuteOfYear(const CellEntry& record);
// The minutes from FROM to the record TO after it: a record earlier in the year by more
// than half a year lies in the next year; by less, the clock was set back and no time
// passed that can be told (0).
uint64_t MinutesBetween(const CellEntry& from, const CellEntry& to);

// The year through the history, record by record: a record more than half a year
// earlier in the year than the one before it lies in the next year (as stays counts);
// one less earlier is the clock set back, in the same year.
struct HistoryYear {
    int year;            // of the record given last
    int32_t lastMinute;  // its minute of the year, in a calendar with a 29th of February
};
HistoryYear StartHistoryYear(int firstYear);
// The year of RECORD, the record of the history after those given before.
int NextRecordYear(HistoryYear* years, const CellEntry& record);

// "YYYY-MM-DD HH:MM" of RECORD in YEAR, into TEXT.
enum { IsoDateBytes = 40 };  // room for any fields, also of a damaged record
void IsoDateText(int year, const CellEntry& record, char* text);

// Whether RECORD's day, month and weekend mark fit YEAR: the day is in that year's
// calendar and is a Saturday or Sunday exactly when the mark says so.
bool RecordFitsYear(const CellEntry& record, int year);

// Which first years the whole history fits, gathered record by record.
struct YearSearch {
    std::bitset<400> fits;  // by the first record's year modulo 400, the calendar's cycle
    HistoryYear offset;     // years after the first record's, of the record given last
    uint64_t records;
    CellEntry last;
    int lastKey;  // day and mark of the last record looked at, with its offset
};
void StartYearSearch(YearSearch* search);
void AddToYearSearch(YearSearch* search, const CellEntry& record);

struct YearFound {
    int firstYear;  // the first record's year: the latest that fits
    int lastYear;   // the last record's, in it
    int fitting;    // how many first years from EarliestYear on fit
};
// The latest first year from EarliestYear on in which every record fits its year and
// the last record is not later than BOUND (a local time). False when none fits.
bool FindFirstYear(const YearSearch& search, const struct tm& bound, YearFound* found);
// Whether the history fits with FIRSTYEAR (from 1583 on) as its first record's year.
bool FitsFirstYear(const YearSearch& search, int firstYear);
// The first years from EarliestYear on that fit and end not later than BOUND, latest
// first, into TEXT ("2024, 2019, 2013, 2002"; at most the latest 8, then "and N more
// from 2000 on"; "none" when none fits).
void FittingYearsText(const YearSearch& search, const struct tm& bound, char* text, size_t size);
