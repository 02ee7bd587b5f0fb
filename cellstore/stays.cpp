// stays: where the time went. A stay is a run of records in one place (names compared
// as the place actions compare them), or in cells of no place.
#include <string.h>

#include <algorithm>
#include <vector>

#include "timeuse.h"

namespace {

// A record earlier in the year than the one before it: by more than half a year, the
// year turned between them; by less, the clock was set back (summer time ending, say)
// and no time passed that can be told.
uint64_t Minutes(const CellEntry& from, const CellEntry& to) {
    return MinutesBetween(from, to);
}

// The date of ENTRY in YEAR as DATES has them, with its weekend mark, at P.
char* PutStayStamp(const RowDates& dates, const CellEntry& entry, int year, char* p) {
    if (dates.style != DatesIso) {
        return PutStamp(entry, p);
    }
    p = PutIsoDate(year, entry, p);
    *p++ = entry.time.wDayOfWeek ? '*' : ' ';
    return p;
}

// The same as text.
void StayStamp(const RowDates& dates, const CellEntry& entry, int year, char* text) {
    *PutStayStamp(dates, entry, year, text) = 0;
}

struct PlaceTotal {
    const PlaceText* place;
    uint64_t minutes;
};

// JSON: "NAME": "date", "NAME weekend": mark, of ENTRY in YEAR.
void JsonStamp(const char* name, const RowDates& dates, const CellEntry& entry, int year,
               FILE* out) {
    char stamp[IsoDateBytes + 2];
    StayStamp(dates, entry, year, stamp);
    stamp[strlen(stamp) - 1] = 0;
    fprintf(out, "\"%s\": \"%s\", \"%s_weekend\": %s", name, stamp, name,
            entry.time.wDayOfWeek ? "true" : "false");
}

void JsonPlaceName(const PlaceText* place, FILE* out) {
    if (!place) {
        fprintf(out, "null");
        return;
    }
    JsonString(out, place->exact);
}

// Spaces from P on until WIDTH bytes have been written since START.
char* PadFrom(const char* start, size_t width, char* p) {
    while ((size_t)(p - start) < width) {
        *p++ = ' ';
    }
    return p;
}

// The text row of a stay: "%-*s  %-*s  %7s  %s\n" of from, to, length and place.
char* PutStayRow(const Stay& stay, const RowDates& dates, uint64_t minutes, size_t width, char* p) {
    char* field = p;
    p = PadFrom(field, width, PutStayStamp(dates, stay.first, stay.fromYear, p));
    p = PutText(p, "  ");
    char length[LengthBytes] = "-";
    char* lengthEnd = length + 1;
    field = p;
    if (stay.ended) {
        p = PutStayStamp(dates, stay.next, stay.toYear, p);
        lengthEnd = PutLength(minutes, length);
    } else {
        *p++ = '-';
    }
    p = PutText(PadFrom(field, width, p), "  ");
    p = PutPadded(p, length, (size_t)(lengthEnd - length), 7, true);
    p = PutText(p, "  ");
    p = stay.place ? PutPadded(p, stay.place->name, stay.place->length, 0)
                   : PutText(p, "(no place)");
    *p++ = '\n';
    return p;
}

void JsonStayRow(const Stay& stay, const RowDates& dates, uint64_t minutes, bool first, FILE* out) {
    fprintf(out, "%s\n{", first ? "" : ",");
    JsonStamp("from", dates, stay.first, stay.fromYear, out);
    if (stay.ended) {
        char length[LengthBytes];
        LengthText(minutes, length);
        fprintf(out, ", ");
        JsonStamp("to", dates, stay.next, stay.toYear, out);
        fprintf(out,
                ", \"minutes\": %llu, \"length\": \"%s\", \"place\": ", (unsigned long long)minutes,
                length);
    } else {
        fprintf(out, ", \"to\": null, \"minutes\": null, \"length\": null, \"place\": ");
    }
    JsonPlaceName(stay.place, out);
    fprintf(out, "}");
}

// Each stay, and the time per place of those that ended: one total per place at most,
// in the order the places were first left; the last one for the cells of no place.
std::vector<PlaceTotal> PrintStays(Reading& reading, bool json, FILE* out) {
    const RowDates& dates = reading.dates;
    size_t width = dates.style == DatesIso ? 17 : 12;  // a stamp with its mark
    std::vector<PlaceTotal> totals;
    totals.reserve((size_t)PlaceCount() + 1);
    std::vector<int32_t> totalOf((size_t)PlaceCount() + 1, -1);
    if (json) {
        fprintf(out, "{\"stays\": [");
    } else {
        fprintf(out, "Stays\n%-*s  %-*s  %7s  place\n", (int)width, "from", (int)width, "to",
                "length");
    }
    static LineWriter rows;
    rows.Start(out);
    bool first = true;
    ForEachStay(reading, [&](const Stay& stay) {
        uint64_t minutes = 0;
        if (stay.ended) {
            // With the year known, its own calendar: no 29th of February in a common year.
            minutes = dates.style == DatesIso ? (uint64_t)(StayEnd(stay) - stay.from)
                                              : Minutes(stay.first, stay.next);
            int32_t& total = totalOf[stay.place ? (size_t)stay.place->number : totalOf.size() - 1];
            if (total < 0) {
                total = (int32_t)totals.size();
                totals.push_back({stay.place, minutes});
            } else {
                totals[(size_t)total].minutes += minutes;
            }
        }
        if (json) {
            JsonStayRow(stay, dates, minutes, first, out);
            first = false;
        } else {
            rows.Done(PutStayRow(stay, dates, minutes, width, rows.Room()));
        }
    });
    rows.Flush();
    return totals;
}

bool SameDay(const CellEntry& a, const CellEntry& b) {
    return a.time.wMonth == b.time.wMonth && a.time.wDay == b.time.wDay &&
           a.time.wDayOfWeek == b.time.wDayOfWeek;
}

// The day of FIRST with its first and last stay begun on it.
void PrintDay(const RowDates& dates, const Stay& first, const Stay& last, bool firstRow, bool json,
              FILE* out) {
    char day[IsoDateBytes + 2], lastStamp[IsoDateBytes + 2], firstName[CsvFieldBytes],
        lastName[CsvFieldBytes];
    StayStamp(dates, first.first, first.fromYear, day);
    StayStamp(dates, last.first, last.fromYear, lastStamp);
    int dayLength = dates.style == DatesIso ? 10 : 5, timeAt = dayLength + 1;  // "dd.mm hh:mm*"
    if (json) {
        fprintf(out, "%s\n{\"day\": \"%.*s\", \"weekend\": %s, ", firstRow ? "" : ",", dayLength,
                day, first.first.time.wDayOfWeek ? "true" : "false");
        fprintf(out, "\"first\": {\"time\": \"%.5s\", \"place\": ", day + timeAt);
        JsonPlaceName(first.place, out);
        fprintf(out, "}, \"last\": {\"time\": \"%.5s\", \"place\": ", lastStamp + timeAt);
        JsonPlaceName(last.place, out);
        fprintf(out, "}}");
        return;
    }
    StayPlaceName(first.place, firstName);
    StayPlaceName(last.place, lastName);
    // The day with its weekend mark, then the times and places of the two stays.
    fprintf(out, "%.*s%c  first %.5s %s, last %.5s %s\n", dayLength, day, day[timeAt + 5],
            day + timeAt, firstName, lastStamp + timeAt, lastName);
}

void PrintDays(Reading& reading, bool json, FILE* out) {
    if (json) {
        fprintf(out, "\n],\n\"days\": [");
    } else {
        fprintf(out, "\nDays: the first and the last stay begun on each day\n");
    }
    bool any = false, firstRow = true;
    Stay first = {}, last = {};
    ForEachStay(reading, [&](const Stay& stay) {
        if (any && !SameDay(stay.first, first.first)) {
            PrintDay(reading.dates, first, last, firstRow, json, out);
            firstRow = any = false;
        }
        if (!any) {
            first = stay;
            any = true;
        }
        last = stay;
    });
    if (any) {
        PrintDay(reading.dates, first, last, firstRow, json, out);
    }
}

void PrintTotals(std::vector<PlaceTotal>* totals, bool json, FILE* out) {
    if (json) {
        fprintf(out, "\n],\n\"places\": [");
    } else {
        fprintf(out, "\nTime per place, of the stays that ended\n");
    }
    std::stable_sort(totals->begin(), totals->end(), [](const PlaceTotal& a, const PlaceTotal& b) {
        return a.minutes > b.minutes;
    });
    bool firstRow = true;
    for (const PlaceTotal& total : *totals) {
        char name[CsvFieldBytes], length[LengthBytes];
        StayPlaceName(total.place, name);
        LengthText(total.minutes, length);
        if (json) {
            fprintf(out, "%s\n{\"place\": ", firstRow ? "" : ",");
            JsonPlaceName(total.place, out);
            fprintf(out, ", \"minutes\": %llu, \"length\": \"%s\"}",
                    (unsigned long long)total.minutes, length);
            firstRow = false;
        } else {
            fprintf(out, "%8s  %s\n", length, name);
        }
    }
    if (json) {
        fprintf(out, "\n]}\n");
    }
}

}  // namespace

int ListStays(const Invocation& how, FILE* out, FILE* err) {
    return WithReading(how, 0, out, err, [&](Reading& reading) {
        bool json = how.format == FormatJson;
        std::vector<PlaceTotal> totals = PrintStays(reading, json, out);
        if (!ferror(reading.history)) {
            PrintDays(reading, json, out);
        }
        PrintTotals(&totals, json, out);
    });
}
