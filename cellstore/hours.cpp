// hours: a timesheet of the stays, per day, week (from Monday) or month and place.
#include <string.h>

#include <algorithm>
#include <vector>

#include "timeuse.h"

namespace {

struct Tally {
    const PlaceText* place;   // that of the first stay counted
    LocalMinute first, last;  // the first arrival, the last departure
    uint64_t minutes;
};

// The tallies of a period or of the whole history: at most one per place, found by
// its number.
struct Tallies {
    std::vector<Tally> rows;
    std::vector<int32_t> rowOf;  // per place number, and last for the cells of no place

    void Start() {
        rows.reserve((size_t)PlaceCount() + 1);
        rowOf.assign((size_t)PlaceCount() + 1, -1);
    }
    void Add(const PlaceText* place, LocalMinute from, LocalMinute to) {
        int32_t& row = rowOf[place ? (size_t)place->number : rowOf.size() - 1];
        if (row < 0) {
            row = (int32_t)rows.size();
            rows.push_back({place, from, to, (uint64_t)(to - from)});
            return;
        }
        Tally& tally = rows[(size_t)row];
        tally.first = std::min(tally.first, from);
        tally.last = std::max(tally.last, to);
        tally.minutes += (uint64_t)(to - from);
    }
    // The rows by first arrival, then none.
    template <typename OnRow>
    void Flush(OnRow onRow) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Tally& a, const Tally& b) { return a.first < b.first; });
        for (const Tally& tally : rows) {
            onRow(tally);
            rowOf[tally.place ? (size_t)tally.place->number : rowOf.size() - 1] = -1;
        }
        rows.clear();
    }
};

// The key that pieces of one period share: the day itself, the Monday's day number, or the months
// counted from year 0. March 2024 gives 2024 * 12 + 2 = 24290. PeriodText turns the key back into
// text, so the two must change together.
int64_t PeriodOf(HoursPeriod by, int64_t day) {
    if (by == HoursByWeek) {
        return day - WeekdayOf(day);  // its Monday
    }
    if (by == HoursByMonth) {
        CivilDate date = CivilFromDays(day);
        return (int64_t)date.year * 12 + date.month - 1;
    }
    return day;
}

void PeriodText(HoursPeriod by, int64_t period, char* text) {
    if (by == HoursByMonth) {
        // Negative periods are rounded down, not towards zero, so that the month stays within 1 to
        // 12: -1 gives year -1 and month 12. For 24290 the year is 2024 and the remainder 2,
        // printed as 2024-03.
        int64_t year = period >= 0 ? period / 12 : -((-period + 11) / 12);
        snprintf(text, MomentBytes, "%04lld-%02d", (long long)year, (int)(period - year * 12) + 1);
    } else {
        DateText(period, text);
    }
}

// NAME as a CSV field at P: quoted when it holds a comma, a quote or a line end.
char* PutCsvField(const char* name, char* p) {
    if (!strpbrk(name, ",\"\r\n")) {
        return PutText(p, name);
    }
    *p++ = '"';
    for (const char* c = name; *c; ++c) {
        if (*c == '"') {
            *p++ = '"';
        }
        *p++ = *c;
    }
    *p++ = '"';
    return p;
}

struct Sheet {
    HoursPeriod by;
    OutputFormat format;
    bool guard;  // --spreadsheet: an apostrophe before a name taken for a formula
    FILE* out;
    bool anyRow;
    LineWriter* lines;

    void Header() {
        if (format == FormatCsv) {
            fputs(guard ? "\xEF\xBB\xBFperiod,place,first,last,minutes,hours\n"
                        : "period,place,first,last,minutes,hours\n",
                  out);
        } else if (format == FormatJson) {
            fputs("[", out);
        } else {
            static const char* const Titles[] = {"day", "week from", "month"};
            fprintf(out, "%-10s  %-16s  %-16s  %6s  place\n", Titles[by], "first", "last", "hours");
        }
        lines->Start(out);
    }

    // PERIOD "total" for the lines over the whole history.
    void Row(const char* period, const Tally& tally, bool total) {
        char first[MomentBytes], last[MomentBytes], length[LengthBytes];
        char* firstEnd;
        char* lastEnd;
        char* lengthEnd = PutLength(tally.minutes, length);
        if (format == FormatText && by == HoursByDay && !total) {
            int64_t day = DayOf(tally.first);
            firstEnd = PutClock(tally.first, day, first);
            lastEnd = PutClock(tally.last, day, last);
        } else {
            firstEnd = PutMoment(tally.first, first);
            lastEnd = PutMoment(tally.last, last);
        }
        const char* name = tally.place ? tally.place->name : "(no place)";
        char* p = lines->Room();
        if (format == FormatText) {
            p = PutText(PutPadded(p, period, strlen(period), 10), "  ");
            p = PutText(PutPadded(p, first, (size_t)(firstEnd - first), 16), "  ");
            p = PutText(PutPadded(p, last, (size_t)(lastEnd - last), 16), "  ");
            p = PutText(PutPadded(p, length, (size_t)(lengthEnd - length), 6, true), "  ");
            p = PutText(PutText(p, name), "\n");
        } else if (format == FormatCsv) {
            p = PutText(PutText(p, period), ",");
            if (guard && name[0] && strchr("=+-@\t\r", name[0])) {
                char guarded[CsvFieldBytes + 1] = "'";
                p = PutCsvField(strcat(guarded, name), p);
            } else {
                p = PutCsvField(name, p);
            }
            p = PutPadded(PutText(p, ","), first, (size_t)(firstEnd - first), 0);
            p = PutPadded(PutText(p, ","), last, (size_t)(lastEnd - last), 0);
            p += snprintf(p, 24, ",%llu,", (unsigned long long)tally.minutes);
            p = PutText(PutPadded(p, length, (size_t)(lengthEnd - length), 0), "\n");
        } else {
            p = PutText(PutText(p, anyRow ? ",\n{\"period\": \"" : "\n{\"period\": \""), period);
            p = PutText(p, "\", \"place\": ");
            p = tally.place ? PutJsonString(tally.place->exact, p) : PutText(p, "null");
            p = PutPadded(PutText(p, ", \"first\": \""), first, (size_t)(firstEnd - first), 0);
            p = PutPadded(PutText(p, "\", \"last\": \""), last, (size_t)(lastEnd - last), 0);
            p += snprintf(p, 40, "\", \"minutes\": %llu, \"hours\": \"",
                          (unsigned long long)tally.minutes);
            p = PutText(PutPadded(p, length, (size_t)(lengthEnd - length), 0), "\"}");
            anyRow = true;
        }
        lines->Done(p);
    }

    void End() {
        lines->Flush();
        if (format == FormatJson) {
            fputs(anyRow ? "\n]\n" : "]\n", out);
        }
    }
};

}  // namespace

int ListHours(const Invocation& how, FILE* out, FILE* err) {
    HoursPeriod by = (HoursPeriod)how.period;
    Reading reading;
    int status = OpenReading(how, ReadWithYear, out, err, &reading);
    if (!reading.history) {
        return status;
    }
    static LineWriter lines;
    Sheet sheet = {by, how.format, how.spreadsheet, out, false, &lines};
    sheet.Header();
    static Tallies period, totals;
    period.Start();
    totals.Start();
    bool open = false;
    int64_t current = 0;
    auto flush = [&]() {
        char label[MomentBytes];
        PeriodText(by, current, label);
        period.Flush([&](const Tally& tally) { sheet.Row(label, tally, false); });
    };
    ForEachStay(reading, [&](const Stay& stay) {
        if (!stay.ended || (reading.onlyOne && !SamePlace(stay.place, reading.only))) {
            return;
        }
        SplitAtMidnight(stay, [&](const Stay&, int64_t day, LocalMinute from, LocalMinute to) {
            int64_t key = PeriodOf(by, day);
            if (open && key != current) {
                flush();
            }
            open = true;
            current = key;
            period.Add(stay.place, from, to);
            totals.Add(stay.place, from, to);
        });
    });
    if (open) {
        flush();
    }
    totals.Flush([&](const Tally& tally) { sheet.Row("total", tally, true); });
    sheet.End();
    return CloseReading(&reading, status, err);
}
