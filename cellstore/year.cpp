// The year of the records: counted on through the history, found from its weekend marks.
#include "year.h"

#include <stdio.h>

namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int month, int year) {
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : Days[month - 1];
}

// 0 for Sunday .. 6 for Saturday, in the Gregorian calendar (YEAR from 1 on).
int DayOfWeek(int year, int month, int day) {
    static const int Shift[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        --year;
    }
    return (year + year / 4 - year / 100 + year / 400 + Shift[month - 1] + day) % 7;
}

// A date that no year has (the 31st of April, the 30th of February): only a damaged
// file holds one, and it tells nothing of the year.
bool InSomeCalendar(const CellEntry& record) {
    WORD month = record.time.wMonth, day = record.time.wDay;
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(month, 2000);
}

// The years modulo 400 in which the day and mark of RECORD fit, made once per day
// and mark: a long history comes back to few of them.
const std::bitset<400>& FittingYears(const CellEntry& record) {
    static std::bitset<400> masks[12 * 31][2];
    static bool made[12 * 31][2];
    int day = (record.time.wMonth - 1) * 31 + record.time.wDay - 1;
    int mark = record.time.wDayOfWeek != 0;
    if (!made[day][mark]) {
        for (int y = 0; y < 400; ++y) {
            // 2000 + y has the weekdays and leap years of y: the cycle is 400 years.
            masks[day][mark][y] = RecordFitsYear(record, 2000 + y);
        }
        made[day][mark] = true;
    }
    return masks[day][mark];
}

}  // namespace

int32_t MinuteOfYear(const CellEntry& record) {
    static const int32_t DaysBefore[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    int32_t day = DaysBefore[(record.time.wMonth - 1) % 12] + record.time.wDay - 1;
    return (day * 24 + record.time.wHour) * 60 + record.time.wMinute;
}

uint64_t MinutesBetween(const CellEntry& from, const CellEntry& to) {
    uint32_t a = (uint32_t)MinuteOfYear(from), b = (uint32_t)MinuteOfYear(to);
    if (b >= a) {
        return b - a;
    }
    return a - b > YearMinutes / 2 ? (uint64_t)YearMinutes - a + b : 0;
}

HistoryYear StartHistoryYear(int firstYear) {
    return {firstYear, -1};
}

int NextRecordYear(HistoryYear* years, const CellEntry& record) {
    int32_t minute = MinuteOfYear(record);
    if (years->lastMinute >= 0 && years->lastMinute - minute > YearMinutes / 2) {
        ++years->year;
    }
    years->lastMinute = minute;
    return years->year;
}

void IsoDateText(int year, const CellEntry& record, char* text) {
    snprintf(text, IsoDateBytes, "%04d-%02u-%02u %02u:%02u", year, record.time.wMonth,
             record.time.wDay, record.time.wHour, record.time.wMinute);
}

bool RecordFitsYear(const CellEntry& record, int year) {
    WORD month = record.time.wMonth, day = record.time.wDay;
    if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year)) {
        return false;
    }
    int weekday = DayOfWeek(year, month, day);
    bool weekend = weekday == 0 || weekday == 6;
    return weekend == (record.time.wDayOfWeek != 0);
}

void StartYearSearch(YearSearch* search) {
    search->fits.set();
    search->offset = StartHistoryYear(0);
    search->records = 0;
    search->last = CellEntry();
    search->lastKey = -1;
}

void AddToYearSearch(YearSearch* search, const CellEntry& record) {
    int offset = NextRecordYear(&search->offset, record);
    ++search->records;
    search->last = record;
    if (!InSomeCalendar(record)) {
        return;
    }
    int shift = offset % 400;
    int key = ((shift * 12 * 31 + (record.time.wMonth - 1) * 31 + record.time.wDay - 1) << 1) |
              (record.time.wDayOfWeek != 0);
    if (key == search->lastKey) {
        return;  // the same day as the record before: nothing new
    }
    search->lastKey = key;
    // First year F fits when the record's year F + OFFSET does.
    const std::bitset<400>& years = FittingYears(record);
    search->fits &= shift == 0 ? years : (years >> shift) | (years << (400 - shift));
}

// The latest first year that BOUND leaves to the history.
static int LatestFirstYear(const YearSearch& search, const struct tm& bound) {
    int latest = bound.tm_year + 1900;  // of the last record
    if (search.records > 0) {
        const SYSTEMTIME& t = search.last.time;
        int month = bound.tm_mon + 1;
        bool later = t.wMonth != month          ? t.wMonth > month
                     : t.wDay != bound.tm_mday  ? t.wDay > bound.tm_mday
                     : t.wHour != bound.tm_hour ? t.wHour > bound.tm_hour
                                                : t.wMinute > bound.tm_min;
        if (later) {
            --latest;
        }
    }
    if (latest > LatestYear) {
        latest = LatestYear;
    }
    return latest - search.offset.year;
}

bool FitsFirstYear(const YearSearch& search, int firstYear) {
    return search.fits[firstYear % 400];
}

bool FindFirstYear(const YearSearch& search, const struct tm& bound, YearFound* found) {
    int span = search.offset.year;
    found->fitting = 0;
    for (int first = LatestFirstYear(search, bound); first >= EarliestYear; --first) {
        if (search.fits[first % 400]) {
            if (found->fitting++ == 0) {
                found->firstYear = first;
                found->lastYear = first + span;
            }
        }
    }
    return found->fitting > 0;
}

void FittingYearsText(const YearSearch& search, const struct tm& bound, char* text, size_t size) {
    enum { Named = 8 };
    int named = 0, more = 0;
    size_t used = 0;
    text[0] = 0;
    for (int first = LatestFirstYear(search, bound); first >= EarliestYear; --first) {
        if (!FitsFirstYear(search, first)) {
            continue;
        }
        if (named == Named) {
            ++more;
        } else if (used < size) {
            used += (size_t)snprintf(text + used, size - used, "%s%d", named ? ", " : "", first);
            ++named;
        }
    }
    if (named == 0) {
        snprintf(text, size, "none");
    } else if (more > 0 && used < size) {
        snprintf(text + used, size - used, " and %d more from %d on", more, (int)EarliestYear);
    }
}
