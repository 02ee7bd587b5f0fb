// stays: where the time went. A stay is a run of records in one place (names compared
// as the place actions compare them), or in cells of no place.
#include <algorithm>
#include <vector>

#include "cellstore.h"

namespace {

struct Stay {
    const PlaceRecord* place;  // none: cells that belong to no place
    CellEntry from;
    bool ended;  // the stay under way when the files were copied has no end
    CellEntry to;
};

// Minutes since the start of the year, in a calendar with a 29th of February: the
// records keep no year, so a stay across the end of February in a common year
// counts one day more.
uint32_t MinuteOfYear(const CellEntry& entry) {
    static const uint32_t DaysBefore[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    uint32_t day = DaysBefore[entry.time.wMonth - 1] + entry.time.wDay - 1;
    return (day * 24 + entry.time.wHour) * 60 + entry.time.wMinute;
}

// A record earlier in the year than the one before it: by more than half a year, the
// year turned between them; by less, the clock was set back (summer time ending, say)
// and no time passed that can be told.
uint64_t Minutes(const CellEntry& from, const CellEntry& to) {
    enum { YearMinutes = 366 * 24 * 60 };
    uint32_t a = MinuteOfYear(from), b = MinuteOfYear(to);
    if (b >= a) {
        return b - a;
    }
    return a - b > YearMinutes / 2 ? (uint64_t)YearMinutes - a + b : 0;
}

bool SamePlace(const PlaceRecord* a, const PlaceRecord* b) {
    return a == b || (a && b && SamePlaceName(a->name, b->name));
}

// Calls ONSTAY for every stay of the history in order; false when reading failed.
template <typename OnStay>
bool ForEachStay(FILE* history, OnStay onStay) {
    fseeko(history, 0, SEEK_SET);
    Stay stay = {};
    bool started = false;
    CellEntry entry = {};
    while (ReadHistoryRecord(&entry, history)) {
        const PlaceRecord* place = PlaceOfCell(entry.cellId, entry.lac);
        if (started && SamePlace(place, stay.place)) {
            continue;
        }
        if (started) {
            stay.ended = true;
            stay.to = entry;
            onStay(stay);
        }
        stay = {place, entry, false, {}};
        started = true;
    }
    if (started) {
        onStay(stay);
    }
    return !ferror(history);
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

bool MoreTime(const PlaceTotal& a, const PlaceTotal& b) {
    return a.minutes > b.minutes;
}

bool SameDay(const CellEntry& a, const CellEntry& b) {
    return a.time.wMonth == b.time.wMonth && a.time.wDay == b.time.wDay &&
           a.time.wDayOfWeek == b.time.wDayOfWeek;
}

}  // namespace

int ListStays(FILE* out, FILE* err) {
    int status;
    FILE* history = OpenHistoryAndPlaces(false, err, &status);
    if (!history) {
        return status;
    }
    // One total per place name at most: as many as the table has records, and none.
    std::vector<PlaceTotal> totals;
    totals.reserve((size_t)Places.count + 1);

    fprintf(out, "Stays\nfrom          to             length  place\n");
    bool read = ForEachStay(history, [&](const Stay& stay) {
        char from[StampBytes], to[StampBytes] = "-", length[24] = "-", name[CsvFieldBytes];
        StampText(stay.from, from);
        NameOf(stay.place, name);
        if (stay.ended) {
            uint64_t minutes = Minutes(stay.from, stay.to);
            StampText(stay.to, to);
            LengthText(minutes, length);
            auto total = std::find_if(totals.begin(), totals.end(), [&](const PlaceTotal& t) {
                return SamePlace(t.place, stay.place);
            });
            if (total == totals.end()) {
                totals.push_back({stay.place, minutes});
            } else {
                total->minutes += minutes;
            }
        }
        fprintf(out, "%-12s  %-12s  %7s  %s\n", from, to, length, name);
    });

    fprintf(out, "\nDays: the first and the last stay begun on each day\n");
    bool any = false;
    Stay first = {}, last = {};
    auto endDay = [&]() {
        char day[StampBytes], lastStamp[StampBytes], firstName[CsvFieldBytes],
            lastName[CsvFieldBytes];
        StampText(first.from, day);
        StampText(last.from, lastStamp);
        NameOf(first.place, firstName);
        NameOf(last.place, lastName);
        // "dd.mm" with its weekend mark, then the times and places of the two stays.
        fprintf(out, "%.5s%c  first %.5s %s, last %.5s %s\n", day, day[11], day + 6, firstName,
                lastStamp + 6, lastName);
    };
    read = read && ForEachStay(history, [&](const Stay& stay) {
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

    fprintf(out, "\nTime per place, of the stays that ended\n");
    std::stable_sort(totals.begin(), totals.end(), MoreTime);
    for (const PlaceTotal& total : totals) {
        char name[CsvFieldBytes], length[24];
        NameOf(total.place, name);
        LengthText(total.minutes, length);
        fprintf(out, "%8s  %s\n", length, name);
    }
    if (!read) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}
