// stays: where the time went. A stay is a run of records in one place (names compared
// as the place actions compare them), or in cells of no place.
#include <algorithm>
#include <vector>

#include "cellstore.h"

namespace {

struct Stay {
    const PlaceText* place;  // none: cells that belong to no place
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

bool SamePlace(const PlaceText* a, const PlaceText* b) {
    return a == b || (a && b && a->place == b->place);
}

// Calls ONSTAY for every stay of the history in order; false when reading failed.
template <typename OnStay>
bool ForEachStay(FILE* history, OnStay onStay) {
    fseeko(history, 0, SEEK_SET);
    static RecordReader reader;
    reader.Start(history);
    Stay stay = {};
    bool started = false;
    CellEntry entry = {};
    while (reader.Next(&entry)) {
        const PlaceText* place = PlaceTextOfCell(entry.cellId, entry.lac);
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

void NameOf(const PlaceText* place, char* name) {
    snprintf(name, CsvFieldBytes, "%s", place ? place->name : "(no place)");
}

// "%llu:%02llu" of the hours and minutes; its length.
size_t LengthText(uint64_t minutes, char* text) {
    char digits[24];
    int n = 0;
    uint64_t hours = minutes / 60;
    do {
        digits[n++] = (char)('0' + hours % 10);
        hours /= 10;
    } while (hours != 0);
    size_t length = 0;
    while (n > 0) {
        text[length++] = digits[--n];
    }
    text[length++] = ':';
    text[length++] = (char)('0' + minutes % 60 / 10);
    text[length++] = (char)('0' + minutes % 10);
    text[length] = 0;
    return length;
}

struct PlaceTotal {
    const PlaceText* place;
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
    DescribePlaces();
    static LineWriter lines;
    lines.Start(out);
    // One total per place at most, in the order the places were first left, found by
    // the first record of the place's name; the last one for the cells of no place.
    std::vector<PlaceTotal> totals;
    std::vector<int32_t> totalOf((size_t)Places.count + 1, -1);

    lines.Printf("Stays\nfrom          to             length  place\n");
    bool read = ForEachStay(history, [&](const Stay& stay) {
        char* p = lines.Room();
        p = PutStamp(stay.from, p);
        p = (char*)memcpy(p, "  ", 2) + 2;
        char length[24] = "-";
        size_t lengthSize = 1;
        if (stay.ended) {
            uint64_t minutes = Minutes(stay.from, stay.to);
            p = PutStamp(stay.to, p);
            lengthSize = LengthText(minutes, length);
            int32_t& total = totalOf[stay.place ? (size_t)stay.place->place : totalOf.size() - 1];
            if (total < 0) {
                total = (int32_t)totals.size();
                totals.push_back({stay.place, minutes});
            } else {
                totals[(size_t)total].minutes += minutes;
            }
        } else {
            p = (char*)memcpy(p, "-           ", 12) + 12;
        }
        p = (char*)memset(p, ' ', 2) + 2;
        for (size_t pad = lengthSize; pad < 7; ++pad) {
            *p++ = ' ';
        }
        p = (char*)memcpy(p, length, lengthSize) + lengthSize;
        p = (char*)memset(p, ' ', 2) + 2;
        if (stay.place) {
            p = (char*)memcpy(p, stay.place->name, stay.place->length) + stay.place->length;
        } else {
            p = (char*)memcpy(p, "(no place)", 10) + 10;
        }
        *p++ = '\n';
        lines.Done(p);
    });

    lines.Printf("\nDays: the first and the last stay begun on each day\n");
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
        lines.Printf("%.5s%c  first %.5s %s, last %.5s %s\n", day, day[11], day + 6, firstName,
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

    lines.Printf("\nTime per place, of the stays that ended\n");
    std::stable_sort(totals.begin(), totals.end(), MoreTime);
    for (const PlaceTotal& total : totals) {
        char name[CsvFieldBytes], length[24];
        NameOf(total.place, name);
        LengthText(total.minutes, length);
        lines.Printf("%8s  %s\n", length, name);
    }
    lines.Flush();
    if (!read) {
        status = std::max(status, ReadFailed(history, FileLabel("cells.dat"), err));
    }
    fclose(history);
    FreePlaces();
    return std::max(status, OutputStatus(out, err));
}
