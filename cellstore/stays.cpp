// stays: where the time went. A stay is a run of records in one place (names compared
// as the place actions compare them), or in cells of no place.
#include <string.h>

#include <algorithm>
#include <vector>

#include "cellstore.h"
#include "mergeshort.h"

namespace {

struct Stay {
    const PlaceRecord* place;  // none: cells that belong to no place
    const PlaceText* text;     // and its description
    CellEntry from;
    bool ended;  // the stay under way when the files were copied has no end
    CellEntry to;
    int fromYear, toYear;  // for ISO dates: the years of FROM and TO
};

// A record earlier in the year than the one before it: by more than half a year, the
// year turned between them; by less, the clock was set back (summer time ending, say)
// and no time passed that can be told.
uint64_t Minutes(const CellEntry& from, const CellEntry& to) {
    return MinutesBetween(from, to);
}

// Records of one name are one place: the same first record.
bool SamePlace(const PlaceText* a, const PlaceText* b) {
    return a == b || (a && b && a->place == b->place);
}

// What --merge-short needs of a stay (mergeshort.h).
bool StayHasPlace(const Stay& stay) {
    return stay.text != nullptr;
}
bool SameStayPlace(const Stay& a, const Stay& b) {
    return SamePlace(a.text, b.text);
}
uint64_t StayGap(const Stay& a, const Stay& b) {
    return Minutes(a.to, b.from);
}
void JoinStay(Stay* a, const Stay& b) {
    a->ended = b.ended;
    a->to = b.to;
    a->toYear = b.toYear;
}

// Calls ONSTAY for every stay of the history in order, excursions shorter than
// MERGESHORT minutes merged into their place's stay; false when reading failed.
template <typename OnStay>
bool ForEachStay(FILE* history, RowDates dates, uint32_t mergeShort, OnStay each) {
    auto onStay = MergeShortStays<Stay>(mergeShort, each);
    fseeko(history, 0, SEEK_SET);
    static RecordReader reader;
    reader.Start(history);
    Stay stay = {};
    bool started = false;
    CellEntry entry = {};
    while (reader.Next(&entry)) {
        int year = NextRecordYear(&dates.years, entry);
        const PlaceText* text = PlaceTextOfCell(entry.cellId, entry.lac);
        if (started && SamePlace(text, stay.text)) {
            continue;
        }
        if (started) {
            stay.ended = true;
            stay.to = entry;
            stay.toYear = year;
            onStay(stay);
        }
        stay = {text ? text->record : nullptr, text, entry, false, {}, year, 0};
        started = true;
    }
    if (started) {
        onStay(stay);
    }
    return !ferror(history);
}

// The date of ENTRY in YEAR as DATES has them, with its weekend mark.
void StayStamp(const RowDates& dates, const CellEntry& entry, int year, char* text) {
    if (dates.style == DatesIso) {
        IsoDateText(year, entry, text);
        size_t length = strlen(text);
        text[length] = entry.time.wDayOfWeek ? '*' : ' ';
        text[length + 1] = 0;
    } else {
        StampText(entry, text);
    }
}

void NameOf(const PlaceRecord* place, char* name) {
    if (place) {
        PlaceNameText(place, name);
    } else {
        snprintf(name, CsvFieldBytes, "(no place)");
    }
}

void LengthText(uint64_t minutes, char* text) {
    snprintf(text, 24, "%llu:%02llu", (unsigned long long)(minutes / 60),
             (unsigned long long)(minutes % 60));
}

struct PlaceTotal {
    const PlaceRecord* place;
    uint64_t minutes;
};

// "%llu:%02llu" of the hours and minutes at P.
char* PutLength(uint64_t minutes, char* p) {
    char digits[24];
    int n = 0;
    uint64_t hours = minutes / 60;
    do {
        digits[n++] = (char)('0' + hours % 10);
        hours /= 10;
    } while (hours != 0);
    while (n > 0) {
        *p++ = digits[--n];
    }
    *p++ = ':';
    *p++ = (char)('0' + minutes % 60 / 10);
    *p++ = (char)('0' + minutes % 10);
    return p;
}

// The text row of a stay with the device's dates, as "%-12s  %-12s  %7s  %s\n" has it.
char* PutStayRow(const Stay& stay, uint64_t minutes, char* p) {
    p = PutStamp(stay.from, p);
    *p++ = ' ';
    *p++ = ' ';
    char length[24];
    char* lengthEnd = length;
    if (stay.ended) {
        p = PutStamp(stay.to, p);
        lengthEnd = PutLength(minutes, length);
    } else {
        p = (char*)memcpy(p, "-           ", 12) + 12;
        *lengthEnd++ = '-';
    }
    *p++ = ' ';
    *p++ = ' ';
    for (ptrdiff_t pad = 7 - (lengthEnd - length); pad > 0; --pad) {
        *p++ = ' ';
    }
    p = (char*)memcpy(p, length, (size_t)(lengthEnd - length)) + (lengthEnd - length);
    *p++ = ' ';
    *p++ = ' ';
    if (stay.text) {
        p = (char*)memcpy(p, stay.text->name, stay.text->length) + stay.text->length;
    } else {
        p = (char*)memcpy(p, "(no place)", 10) + 10;
    }
    *p++ = '\n';
    return p;
}

bool MoreTime(const PlaceTotal& a, const PlaceTotal& b) {
    return a.minutes > b.minutes;
}

bool SameDay(const CellEntry& a, const CellEntry& b) {
    return a.time.wMonth == b.time.wMonth && a.time.wDay == b.time.wDay &&
           a.time.wDayOfWeek == b.time.wDayOfWeek;
}

// JSON: "NAME": "date", "NAME weekend": mark, of ENTRY in YEAR.
void JsonStamp(const char* name, const RowDates& dates, const CellEntry& entry, int year,
               FILE* out) {
    char stamp[IsoDateBytes + 2];
    StayStamp(dates, entry, year, stamp);
    stamp[strlen(stamp) - 1] = 0;
    fprintf(out, "\"%s\": \"%s\", \"%s_weekend\": %s", name, stamp, name,
            entry.time.wDayOfWeek ? "true" : "false");
}

void JsonPlaceName(const PlaceRecord* place, FILE* out) {
    char name[CsvFieldBytes];
    if (!place) {
        fprintf(out, "null");
        return;
    }
    PlaceNameUtf8(place, name);
    JsonString(out, name);
}

}  // namespace

int ListStays(const Invocation& how, FILE* out, FILE* err) {
    int status;
    RowDates dates;
    FILE* history = OpenDatedHistory(false, how, err, &dates, &status);
    if (!history) {
        return status;
    }
    bool json = how.format == FormatJson, iso = dates.style == DatesIso;
    int width = iso ? 17 : 12;  // a stamp with its mark
    DescribePlaces();
    // One total per place name at most, in the order the places were first left, found
    // by the first record of the name; the last one for the cells of no place.
    std::vector<PlaceTotal> totals;
    totals.reserve((size_t)Places.count + 1);
    std::vector<int32_t> totalOf((size_t)Places.count + 1, -1);
    static LineWriter rows;
    rows.Start(out);
    bool fast = !json && !iso;  // rows put together by hand

    bool firstRow = true;
    if (json) {
        fprintf(out, "{\"stays\": [");
    } else {
        fprintf(out, "Stays\n%-*s  %-*s  %7s  place\n", width, "from", width, "to", "length");
    }
    bool read = ForEachStay(history, dates, how.mergeShort, [&](const Stay& stay) {
        uint64_t minutes = 0;
        if (stay.ended) {
            minutes = Minutes(stay.from, stay.to);
            int32_t& total = totalOf[stay.text ? (size_t)stay.text->place : totalOf.size() - 1];
            if (total < 0) {
                total = (int32_t)totals.size();
                totals.push_back({stay.place, minutes});
            } else {
                totals[(size_t)total].minutes += minutes;
            }
        }
        if (fast) {
            rows.Done(PutStayRow(stay, minutes, rows.Room()));
            return;
        }
        char from[IsoDateBytes + 2], to[IsoDateBytes + 2] = "-", length[24] = "-",
                                                       name[CsvFieldBytes];
        StayStamp(dates, stay.from, stay.fromYear, from);
        NameOf(stay.place, name);
        if (stay.ended) {
            StayStamp(dates, stay.to, stay.toYear, to);
            LengthText(minutes, length);
        }
        if (!json) {
            fprintf(out, "%-*s  %-*s  %7s  %s\n", width, from, width, to, length, name);
            return;
        }
        fprintf(out, "%s\n{", firstRow ? "" : ",");
        firstRow = false;
        JsonStamp("from", dates, stay.from, stay.fromYear, out);
        if (stay.ended) {
            fprintf(out, ", ");
            JsonStamp("to", dates, stay.to, stay.toYear, out);
            fprintf(out, ", \"minutes\": %llu, \"length\": \"%s\", \"place\": ",
                    (unsigned long long)minutes, length);
        } else {
            fprintf(out, ", \"to\": null, \"minutes\": null, \"length\": null, \"place\": ");
        }
        JsonPlaceName(stay.place, out);
        fprintf(out, "}");
    });

    rows.Flush();
    if (json) {
        fprintf(out, "\n],\n\"days\": [");
    } else {
        fprintf(out, "\nDays: the first and the last stay begun on each day\n");
    }
    bool any = false;
    firstRow = true;
    Stay first = {}, last = {};
    auto endDay = [&]() {
        char day[IsoDateBytes + 2], lastStamp[IsoDateBytes + 2], firstName[CsvFieldBytes],
            lastName[CsvFieldBytes];
        StayStamp(dates, first.from, first.fromYear, day);
        StayStamp(dates, last.from, last.fromYear, lastStamp);
        int dayLength = iso ? 10 : 5, timeAt = dayLength + 1;  // "dd.mm hh:mm*"
        if (json) {
            fprintf(out, "%s\n{\"day\": \"%.*s\", \"weekend\": %s, ", firstRow ? "" : ",",
                    dayLength, day, first.from.time.wDayOfWeek ? "true" : "false");
            fprintf(out, "\"first\": {\"time\": \"%.5s\", \"place\": ", day + timeAt);
            JsonPlaceName(first.place, out);
            fprintf(out, "}, \"last\": {\"time\": \"%.5s\", \"place\": ", lastStamp + timeAt);
            JsonPlaceName(last.place, out);
            fprintf(out, "}}");
            firstRow = false;
            return;
        }
        NameOf(first.place, firstName);
        NameOf(last.place, lastName);
        // The day with its weekend mark, then the times and places of the two stays.
        fprintf(out, "%.*s%c  first %.5s %s, last %.5s %s\n", dayLength, day, day[timeAt + 5],
                day + timeAt, firstName, lastStamp + timeAt, lastName);
    };
    read = read && ForEachStay(history, dates, how.mergeShort, [&](const Stay& stay) {
               if (any && !SameDay(stay.from, first.from)) {
                   endDay();
                   any = false;
               }
               if (!any) {
                   first = stay;
                   any = true;
               }
               last = stay;
           });
    if (any) {
        endDay();
    }

    if (json) {
        fprintf(out, "\n],\n\"places\": [");
    } else {
        fprintf(out, "\nTime per place, of the stays that ended\n");
    }
    std::stable_sort(totals.begin(), totals.end(), MoreTime);
    firstRow = true;
    for (const PlaceTotal& total : totals) {
        char name[CsvFieldBytes], length[24];
        NameOf(total.place, name);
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
    if (!read) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    CloseHistory(history);
    return std::max(status, OutputStatus(out, err));
}
