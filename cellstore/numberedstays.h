// Dated stays whose places are numbers: every place (the records of the table whose
// names are equal without regard to letter case, as the device groups them) is
// numbered once per run, so that telling two places apart costs a compare of two
// numbers per record. report and calendar walk the history through it.
#pragma once

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <vector>

#include "timeuse.h"

// By record of the loaded table: its place's number, the position of the first record
// in table order with the same name.
struct PlaceNumbers {
    std::vector<int32_t> of;
};

// NAME with each letter as its capital, as the device compares names (letter case aside),
// into FOLDED: equal for two names exactly when SamePlaceName says so.
inline void FoldPlaceName(const WCHAR* name, WCHAR* folded /* [PlaceNameLength] */) {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    for (int i = 0; i < PlaceNameLength; ++i) {
        wint_t c = i > 0 && folded[i - 1] == 0 ? 0 : name[i];
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        } else if (c >= 0x80 && unicode && (c < 0xD800 || c > 0xDFFF)) {
            wint_t upper = towupper_l(c, unicode);
            c = upper <= 0xFFFF ? upper : c;
        }
        folded[i] = (WCHAR)c;
    }
}

inline void NumberPlaces(PlaceNumbers* numbers) {
    size_t count = (size_t)Places.count;
    std::vector<std::array<WCHAR, PlaceNameLength>> folded(count);
    std::vector<int32_t> order(count);
    for (size_t i = 0; i < count; ++i) {
        FoldPlaceName(Places.places[i]->name, folded[i].data());
        order[i] = (int32_t)i;
    }
    // Equal names side by side, the earliest first: each run of them is one place.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return folded[(size_t)a] < folded[(size_t)b]; });
    numbers->of.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        int32_t number = order[i];
        if (i > 0 && folded[(size_t)order[i - 1]] == folded[(size_t)number]) {
            number = numbers->of[(size_t)order[i - 1]];
        }
        numbers->of[(size_t)order[i]] = number;
    }
}

// The number of the table's record RECORD (a position in the table), or -1 for none.
inline int32_t PlaceNumberOf(const PlaceNumbers& numbers, const PlaceRecord* record) {
    for (int32_t i = 0; record && i < Places.count; ++i) {
        if (Places.places[i] == record) {
            return numbers.of[(size_t)i];
        }
    }
    return -1;
}

// Where a walk through the history may begin: a stay's first record, and the year as
// it stood before it.
struct StayStart {
    uint64_t record;
    HistoryYear years;
};
inline StayStart HistoryStart(int firstYear) {
    return {0, StartHistoryYear(firstYear)};
}

struct NumberedStay {
    int32_t record;  // the table's record of its first cell (its name); -1: no place
    int32_t place;   // that record's place number; -1: cells of no place
    LocalMinute from;
    bool ended;  // the stay under way when the files were copied has no end
    LocalMinute to;
    StayStart start;  // of this stay
};
inline LocalMinute StayEnd(const NumberedStay& stay) {
    return stay.to > stay.from ? stay.to : stay.from;
}

// Calls ONSTAY for every stay of HISTORY in order from START on, its records read a
// block at a time and dated only where the place changes; false when reading failed.
template <typename OnStay>
bool ForEachNumberedStay(FILE* history, StayStart start, const PlaceNumbers& numbers,
                         OnStay onStay) {
    static RecordReader reader;
    if (fseeko(history, (off_t)(start.record * 8), SEEK_SET) != 0) {
        return false;
    }
    reader.Start(history);
    HistoryYear years = start.years;
    NumberedStay stay = {-1, -1, 0, false, 0, start};
    bool started = false;
    CellEntry entry = {};
    int dayYear = 0;
    WORD dayMonth = 0, dayOfMonth = 0;
    int64_t days = 0;
    for (uint64_t index = start.record; reader.Next(&entry); ++index) {
        HistoryYear before = years;
        int year = NextRecordYear(&years, entry);
        int32_t record = FindPlaceIndexByCell(MakeCellKey(entry.cellId, entry.lac));
        int32_t place = record < 0 ? -1 : numbers.of[(size_t)record];
        if (started && place == stay.place) {
            continue;
        }
        // Stays that begin on one day share its count of days.
        if (year != dayYear || entry.time.wMonth != dayMonth || entry.time.wDay != dayOfMonth) {
            dayYear = year;
            dayMonth = entry.time.wMonth;
            dayOfMonth = entry.time.wDay;
            days = DaysFromCivil(year, dayMonth, dayOfMonth);
        }
        LocalMinute at = (days * 24 + entry.time.wHour) * 60 + entry.time.wMinute;
        if (started) {
            stay.ended = true;
            stay.to = at;
            onStay(stay);
        }
        stay = {record, place, at, false, at, {index, before}};
        started = true;
    }
    if (started) {
        onStay(stay);
    }
    return !ferror(history);
}
