// cellstore's year rule (--year auto) over a random history and a random time of
// cells.dat: the first year it takes fits every weekend mark (of a date some year
// has) in the year of each record as the history walks it, and puts the last record
// no later than the file's time; no later first year does; and when it finds none,
// no year from 2000 on to the file's does.
#include <string.h>

#include <vector>

#include "fuzzcheck.h"
#include "year.h"

namespace {

// A date that no year has (the 30th of February) is a damaged record: it tells
// nothing of the year.
bool InSomeYear(const CellEntry& record) {
    static const int longest[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return record.time.wDay <= longest[record.time.wMonth - 1];
}

// Whether the history fits with its first record in FIRST: the year of each record
// as the history walks it; the last record's year into LASTYEAR.
bool Fits(const std::vector<CellEntry>& records, int first, const struct tm& bound, int* lastYear) {
    HistoryYear years = StartHistoryYear(first);
    int year = first;
    for (const CellEntry& record : records) {
        year = NextRecordYear(&years, record);
        if (InSomeYear(record) && !RecordFitsYear(record, year)) {
            return false;
        }
    }
    *lastYear = year;
    if (records.empty()) {
        return first <= bound.tm_year + 1900;
    }
    const SYSTEMTIME& t = records.back().time;
    int last[] = {year, t.wMonth, t.wDay, t.wHour, t.wMinute};
    int limit[] = {bound.tm_year + 1900, bound.tm_mon + 1, bound.tm_mday, bound.tm_hour,
                   bound.tm_min};
    for (int i = 0; i < 5; i++) {
        if (last[i] != limit[i]) {
            return last[i] < limit[i];
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    // The file's time: a year from 2000 to 2127, a day of the year's calendar.
    struct tm bound = {};
    bound.tm_year = 100 + data[0] % 128;
    bound.tm_mon = data[1] % 12;
    bound.tm_mday = 1 + data[2] % 28;
    bound.tm_hour = data[3] % 24;
    bound.tm_min = (data[3] / 24) % 60;
    data += 4;
    size -= 4;
    // Records as the device writes them, mostly: a code of the calendar from two
    // bytes and a flag, so that some histories fit.
    std::vector<CellEntry> records;
    for (size_t at = 0; at + 4 <= size && records.size() < 64; at += 4) {
        uint32_t code = (uint32_t)(data[at] | data[at + 1] << 8 | (data[at + 2] & 0x0F) << 16);
        code %= 1071360;
        BYTE bytes[8] = {(BYTE)code, (BYTE)(code >> 8), (BYTE)(code >> 16), 0, data[at + 3], 1, 0,
                         0};
        CellEntry entry = {};
        DecodeHistoryRecord(bytes, &entry);
        records.push_back(entry);
    }
    YearSearch search;
    StartYearSearch(&search);
    for (const CellEntry& record : records) {
        AddToYearSearch(&search, record);
    }
    YearFound found = {};
    bool any = FindFirstYear(search, bound, &found);
    int lastYear = 0;
    if (any) {
        FUZZ_CHECK(found.firstYear >= EarliestYear && found.firstYear <= bound.tm_year + 1900);
        FUZZ_CHECK(found.fitting >= 1);
        FUZZ_CHECK(Fits(records, found.firstYear, bound, &lastYear));
        FUZZ_CHECK(lastYear == found.lastYear);
        for (int later = found.firstYear + 1; later <= bound.tm_year + 1900; later++) {
            FUZZ_CHECK(!Fits(records, later, bound, &lastYear));
        }
    } else {
        for (int first = EarliestYear; first <= bound.tm_year + 1900; first++) {
            FUZZ_CHECK(!Fits(records, first, bound, &lastYear));
        }
    }
    return 0;
}
