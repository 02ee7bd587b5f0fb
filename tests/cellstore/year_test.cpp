// The year of a history that keeps none: counted on from the first record's, and found
// from the weekend marks and cells.dat's time.
#include <gtest/gtest.h>

#include <vector>

#include "year.h"

namespace {

// Checks how records that store no year are given one. The first test feeds short histories into a
// year search and expects the latest year in which the weekend marks agree with the calendar and
// the last record is not after the bound. The second begins with a known year and passes the
// records one by one, so the year kept between the calls has to move on by itself. In both the
// order of the records matters.
struct Rec {
    WORD month, day, hour, minute;
    bool weekend;
};

CellEntry Entry(const Rec& r) {
    CellEntry entry = {};
    entry.time.wMonth = r.month;
    entry.time.wDay = r.day;
    entry.time.wHour = r.hour;
    entry.time.wMinute = r.minute;
    // The day-of-week field carries only the weekend mark, 1 or 0, and not the number of the day.
    entry.time.wDayOfWeek = r.weekend ? 1 : 0;
    entry.cellId = 1;
    return entry;
}

// A tm counts years from 1900 and months from 0, so 25 December 2026 becomes 126, 11, 25.
struct tm Bound(int year, int month, int day, int hour = 0, int minute = 0) {
    struct tm bound = {};
    bound.tm_year = year - 1900;
    bound.tm_mon = month - 1;
    bound.tm_mday = day;
    bound.tm_hour = hour;
    bound.tm_min = minute;
    return bound;
}

// A working week of May: Monday the 6th 2024 to the Monday after, its weekend marked.
const std::vector<Rec> Week = {{5, 6, 6, 45, false},
                               {5, 10, 18, 0, false},
                               {5, 11, 9, 0, true},
                               {5, 12, 20, 0, true},
                               {5, 13, 7, 30, false}};

TEST(YearSearch, TakesTheLatestFittingYearNotAfterTheFilesTime) {
    struct Case {
        const char* what;
        std::vector<Rec> history;
        struct tm bound;
        bool found;
        // The fitting years are counted too, not just the latest: with no records each year from
        // 2000 to 2026 fits, which gives 27.
        int first, last, fitting;
    } cases[] = {
        // 6 May is a Monday in 2002, 2013, 2019 and 2024 (and next in 2030).
        {"a week", Week, Bound(2026, 12, 25), true, 2024, 2024, 4},
        {"written the minute of the last record", Week, Bound(2024, 5, 13, 7, 30), true, 2024, 2024,
         4},
        {"written before the last record's time that year", Week, Bound(2024, 5, 13, 7, 29), true,
         2019, 2019, 3},
        // Saturday 30 December 2023, then Tuesday 2 January: over half a year back.
        {"across the new year",
         {{12, 30, 10, 0, true}, {1, 2, 8, 0, false}},
         Bound(2026, 1, 1),
         true,
         2023,
         2024,
         8},
        {"the clock set back an hour stays in its year",
         {{10, 27, 2, 30, true}, {10, 27, 2, 10, true}},
         Bound(2026, 1, 1),
         true,
         2024,
         2024,
         8},
        {"a 29th of February needs a leap year",
         {{2, 29, 12, 0, false}},
         Bound(2026, 1, 1),
         true,
         2024,
         2024,
         5},
        {"three weekend days in a row fit no year",
         {{3, 1, 0, 0, true}, {3, 2, 0, 0, true}, {3, 3, 0, 0, true}},
         Bound(2026, 1, 1),
         false,
         0,
         0,
         0},
        {"before the earliest year", Week, Bound(2001, 1, 1), false, 0, 0, 0},
        {"no records: the file's year", {}, Bound(2026, 3, 1), true, 2026, 2026, 27},
        // Only a damaged file has a 31st of April: it says nothing of the year.
        {"a date no year has",
         {{4, 31, 0, 0, true}, {5, 6, 6, 45, false}, {5, 11, 9, 0, true}, {5, 13, 7, 30, false}},
         Bound(2024, 12, 31),
         true,
         2024,
         2024,
         7},
    };
    for (const Case& c : cases) {
        // A new search for each case, or the marks of the one before would still rule years out.
        YearSearch search;
        StartYearSearch(&search);
        for (const Rec& r : c.history) {
            AddToYearSearch(&search, Entry(r));
        }
        YearFound found = {};
        ASSERT_EQ(FindFirstYear(search, c.bound, &found), c.found) << c.what;
        // Where no year fits, the zeros in the table are not compared.
        if (c.found) {
            EXPECT_EQ(found.firstYear, c.first) << c.what;
            EXPECT_EQ(found.lastYear, c.last) << c.what;
            EXPECT_EQ(found.fitting, c.fitting) << c.what;
        }
    }
}

// What a --year that the marks contradict is told: the years that do fit, latest first.
TEST(YearSearch, NamesTheFittingYears) {
    struct Case {
        const char* what;
        std::vector<Rec> history;
        struct tm bound;
        const char* text;
    } cases[] = {
        {"a week", Week, Bound(2026, 12, 25), "2024, 2019, 2013, 2002"},
        {"written before the last record's time", Week, Bound(2024, 5, 13, 7, 29),
         "2019, 2013, 2002"},
        {"many fit: the latest 8 named",
         {{5, 6, 6, 45, false}},
         Bound(2026, 12, 25),
         "2026, 2025, 2024, 2022, 2021, 2020, 2019, 2016 and 11 more from 2000 on"},
        {"none",
         {{3, 1, 0, 0, true}, {3, 2, 0, 0, true}, {3, 3, 0, 0, true}},
         Bound(2026, 1, 1),
         "none"},
    };
    for (const Case& c : cases) {
        YearSearch search;
        StartYearSearch(&search);
        for (const Rec& r : c.history) {
            AddToYearSearch(&search, Entry(r));
        }
        char text[160];
        FittingYearsText(search, c.bound, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.what;
    }
}

TEST(HistoryYear, CountsTheYearOnAtEachStepBackOfOverHalfAYear) {
    // From 31 December to 1 January is 364 days back, so 2023 becomes 2024. From 1 March to 28
    // February is a small step back and keeps 2024. From 1 September to 29 February is 185 days
    // back and gives 2025, although that year has no such day: the text is made without checking
    // the date.
    const Rec history[] = {{7, 1, 0, 0, false},  {12, 31, 23, 59, false}, {1, 1, 0, 0, false},
                           {3, 1, 0, 0, false},  {2, 28, 23, 0, false},   {9, 1, 0, 0, false},
                           {2, 29, 0, 0, false}, {1, 5, 0, 0, false}};
    const char* iso[] = {"2023-07-01 00:00", "2023-12-31 23:59", "2024-01-01 00:00",
                         "2024-03-01 00:00", "2024-02-28 23:00", "2024-09-01 00:00",
                         "2025-02-29 00:00", "2025-01-05 00:00"};
    HistoryYear years = StartHistoryYear(2023);
    for (size_t i = 0; i < sizeof history / sizeof history[0]; ++i) {
        char text[IsoDateBytes];
        // One call for each record, in order, since the call moves the kept year on.
        IsoDateText(NextRecordYear(&years, Entry(history[i])), Entry(history[i]), text);
        EXPECT_STREQ(text, iso[i]) << i;
    }
}

}  // namespace
