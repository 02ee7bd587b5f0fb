// hours: a timesheet of the stays, per day, week (from Monday) or month and place.
#include <string.h>

#include <algorithm>
#include <string>

#include "timeuse.h"

namespace {

struct Tally {
    const PlaceRecord* place;
    LocalMinute first, last;  // the first arrival, the last departure
    uint64_t minutes;
};

void Add(std::vector<Tally>* tallies, const PlaceRecord* place, LocalMinute from, LocalMinute to) {
    auto tally = std::find_if(tallies->begin(), tallies->end(),
                              [&](const Tally& t) { return SamePlace(t.place, place); });
    if (tally == tallies->end()) {
        tallies->push_back({place, from, to, (uint64_t)(to - from)});
        return;
    }
    tally->first = std::min(tally->first, from);
    tally->last = std::max(tally->last, to);
    tally->minutes += (uint64_t)(to - from);
}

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
        int64_t year = period >= 0 ? period / 12 : -((-period + 11) / 12);
        snprintf(text, MomentBytes, "%04lld-%02d", (long long)year, (int)(period - year * 12) + 1);
    } else {
        DateText(period, text);
    }
}

void CsvField(const char* text, std::string* line) {
    if (!strpbrk(text, ",\"\r\n")) {
        *line += text;
        return;
    }
    *line += '"';
    for (const char* c = text; *c; ++c) {
        if (*c == '"') {
            *line += '"';
        }
        *line += *c;
    }
    *line += '"';
}

struct Sheet {
    HoursPeriod by;
    OutputFormat format;
    FILE* out;
    bool anyRow;

    void Header() {
        if (format == FormatCsv) {
            fputs("period,place,first,last,minutes,hours\n", out);
        } else if (format == FormatJson) {
            fputs("[", out);
        } else {
            static const char* const Titles[] = {"day", "week from", "month"};
            fprintf(out, "%-10s  %-16s  %-16s  %6s  place\n", Titles[by], "first", "last", "hours");
        }
    }

    // PERIOD "total" for the lines over the whole history.
    void Row(const char* period, const Tally& tally, bool total) {
        char name[CsvFieldBytes], first[MomentBytes], last[MomentBytes], length[24];
        StayPlaceName(tally.place, name);
        LengthText(tally.minutes, length, sizeof length);
        if (format == FormatText && by == HoursByDay && !total) {
            int64_t day = DayOf(tally.first);
            ClockText(tally.first, day, first);
            ClockText(tally.last, day, last);
        } else {
            MomentText(tally.first, first);
            MomentText(tally.last, last);
        }
        if (format == FormatText) {
            fprintf(out, "%-10s  %-16s  %-16s  %6s  %s\n", period, first, last, length, name);
            return;
        }
        if (format == FormatCsv) {
            std::string line = std::string(period) + ",";
            CsvField(name, &line);
            line += std::string(",") + first + "," + last + "," + std::to_string(tally.minutes) +
                    "," + length + "\n";
            fputs(line.c_str(), out);
            return;
        }
        fprintf(out, "%s\n{\"period\": \"%s\", \"place\": ", anyRow ? "," : "", period);
        if (tally.place) {
            PlaceNameUtf8(tally.place, name);
            JsonString(out, name);
        } else {
            fputs("null", out);
        }
        fprintf(out,
                ", \"first\": \"%s\", \"last\": \"%s\", \"minutes\": %llu, \"hours\": "
                "\"%s\"}",
                first, last, (unsigned long long)tally.minutes, length);
        anyRow = true;
    }

    void End() {
        if (format == FormatJson) {
            fputs(anyRow ? "\n]\n" : "]\n", out);
        }
    }
};

bool EarlierArrival(const Tally& a, const Tally& b) {
    return a.first < b.first;
}

}  // namespace

int ListHours(const Invocation& how, FILE* out, FILE* err) {
    HoursPeriod by = (HoursPeriod)how.period;
    OutputFormat format = how.format;
    const char* placeName = how.place;
    int status, year;
    const PlaceRecord* only;
    FILE* history = OpenYearHistory(how, err, &year, &only, &status);
    if (!history) {
        return status;
    }
    // At most one tally per place name in a period and overall: as many as the table
    // has records, and none.
    std::vector<Tally> period, totals;
    period.reserve((size_t)Places.count + 1);
    totals.reserve((size_t)Places.count + 1);
    bool open = false;
    int64_t current = 0;
    Sheet sheet = {by, format, out, false};
    sheet.Header();
    auto flush = [&]() {
        char label[MomentBytes];
        PeriodText(by, current, label);
        std::stable_sort(period.begin(), period.end(), EarlierArrival);
        for (const Tally& tally : period) {
            sheet.Row(label, tally, false);
        }
        period.clear();
    };
    bool read = ForEachDatedStay(history, year, how.mergeShort, [&](const DatedStay& stay) {
        if (!stay.ended || (placeName && !SamePlace(stay.place, only))) {
            return;
        }
        SplitAtMidnight(stay, [&](const DatedStay&, int64_t day, LocalMinute from, LocalMinute to) {
            int64_t key = PeriodOf(by, day);
            if (open && key != current) {
                flush();
            }
            open = true;
            current = key;
            Add(&period, stay.place, from, to);
            Add(&totals, stay.place, from, to);
        });
    });
    if (open) {
        flush();
    }
    std::stable_sort(totals.begin(), totals.end(), EarlierArrival);
    for (const Tally& tally : totals) {
        sheet.Row("total", tally, true);
    }
    sheet.End();
    if (!read) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    CloseHistory(history);
    return std::max(status, OutputStatus(out, err));
}
