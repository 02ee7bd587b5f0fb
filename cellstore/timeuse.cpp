// The calendar arithmetic that hours, report and calendar share.
#include "timeuse.h"

// The proleptic Gregorian calendar by days from 1970-01-01. A day past its month's end
// (a 31 April that a damaged file holds) runs on into the next month.
int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day last. January and February therefore
    // belong to the year before.
    int64_t y = (int64_t)year - (month <= 2);
    // Division truncates toward zero, so negative years are shifted first to round down. That
    // keeps yoe within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    // The fraction gives the days before a month counted from March: 0, 31, 61 for March, April,
    // May.
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself era is 4
    // and doe 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil for real dates, with the same years from March and eras of 146097
// days.
CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    // Taking out the leap days before dividing keeps the last day of a leap year in its year. The
    // era's last day, 146096, gives 145999 / 365 = 399, not 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = (int)(doy - (153 * mp + 2) / 5 + 1);
    int month = (int)(mp < 10 ? mp + 3 : mp - 9);
    return {(int)(yoe + era * 400 + (month <= 2)), month, day};
}

char* PutDate(int64_t days, char* p) {
    CivilDate date = CivilFromDays(days);
    if (date.year < 0) {
        return p + snprintf(p, MomentBytes, "%04d-%02d-%02d", date.year, date.month, date.day);
    }
    p = PutNumber(p, (unsigned)date.year, 4);
    *p++ = '-';
    p = PutNumber(p, (unsigned)date.month, 2);
    *p++ = '-';
    return PutNumber(p, (unsigned)date.day, 2);
}

char* PutClock(LocalMinute minute, int64_t day, char* p) {
    LocalMinute inDay = minute - day * DayMinutes;
    if (inDay < 0) {
        return p + snprintf(p, MomentBytes, "%02d:%02d", (int)(inDay / 60), (int)(inDay % 60));
    }
    p = PutNumber(p, (unsigned)(inDay / 60), 2);
    *p++ = ':';
    return PutNumber(p, (unsigned)(inDay % 60), 2);
}

char* PutMoment(LocalMinute minute, char* p) {
    p = PutDate(DayOf(minute), p);
    *p++ = ' ';
    return PutClock(minute, DayOf(minute), p);
}

void DateText(int64_t days, char* text) {
    *PutDate(days, text) = 0;
}

void MomentText(LocalMinute minute, char* text) {
    *PutMoment(minute, text) = 0;
}

void ClockText(LocalMinute minute, int64_t day, char* text) {
    *PutClock(minute, day, text) = 0;
}
