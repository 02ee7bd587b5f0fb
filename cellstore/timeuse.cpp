// Dated stays and the calendar arithmetic that hours, report and calendar share.
#include "timeuse.h"

#include <errno.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <uchar.h>

// The proleptic Gregorian calendar by days from 1970-01-01. A day past its month's end
// (a 31 April that a damaged file holds) runs on into the next month.
int64_t DaysFromCivil(int year, int month, int day) {
    int64_t y = (int64_t)year - (month <= 2);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = (int)(doy - (153 * mp + 2) / 5 + 1);
    int month = (int)(mp < 10 ? mp + 3 : mp - 9);
    return {(int)(yoe + era * 400 + (month <= 2)), month, day};
}

void DateText(int64_t days, char* text) {
    CivilDate date = CivilFromDays(days);
    snprintf(text, MomentBytes, "%04d-%02d-%02d", date.year, date.month, date.day);
}

void MomentText(LocalMinute minute, char* text) {
    CivilDate date = CivilFromDays(DayOf(minute));
    LocalMinute inDay = minute - DayOf(minute) * DayMinutes;
    snprintf(text, MomentBytes, "%04d-%02d-%02d %02d:%02d", date.year, date.month, date.day,
             (int)(inDay / 60), (int)(inDay % 60));
}

void ClockText(LocalMinute minute, int64_t day, char* text) {
    LocalMinute inDay = minute - day * DayMinutes;
    snprintf(text, MomentBytes, "%02d:%02d", (int)(inDay / 60), (int)(inDay % 60));
}

void LengthText(uint64_t minutes, char* text, size_t size) {
    snprintf(text, size, "%llu:%02llu", (unsigned long long)(minutes / 60),
             (unsigned long long)(minutes % 60));
}

LocalMinute DateRecord(HistoryYear* years, const CellEntry& entry) {
    int year = NextRecordYear(years, entry);
    int64_t days = DaysFromCivil(year, entry.time.wMonth, entry.time.wDay);
    return (days * 24 + entry.time.wHour) * 60 + entry.time.wMinute;
}

int FirstYear(FILE* history, const Invocation& how, FILE* err, int* year) {
    Invocation dated = how;
    dated.dates = DatesIso;
    RowDates dates;
    int status = StartRowDates(history, dated, err, &dates);
    *year = dates.years.year;
    return status;
}

FILE* OpenYearHistory(const Invocation& how, FILE* err, int* year, const PlaceRecord** only,
                      int* status, FILE* out, FILE** output) {
    FILE* history = OpenHistoryAndPlaces(false, err, status);
    if (!history) {
        return nullptr;
    }
    int yearStatus = FirstYear(history, how, err, year), outputStatus = StatusDone;
    *only = nullptr;
    if (yearStatus != StatusDone) {
        *status = std::max(*status, yearStatus);
    } else if (how.place && !FindNamedPlace(how.place, only, err)) {
        *status = StatusUsage;
    } else if (output && !(*output = OpenOutput(how.outputPath, how.wideOutputPath, out, err,
                                                &outputStatus))) {
        *status = std::max(*status, outputStatus);
    } else {
        return history;
    }
    CloseHistory(history);
    return nullptr;
}

bool SamePlace(const PlaceRecord* a, const PlaceRecord* b) {
    return a == b || (a && b && SamePlaceName(a->name, b->name));
}

void StayPlaceName(const PlaceRecord* place, char* name) {
    if (place) {
        PlaceNameText(place, name);
    } else {
        snprintf(name, CsvFieldBytes, "(no place)");
    }
}

void BuildPlaceOrder(PlaceOrder* order) {
    order->rank.clear();
    order->named.clear();
    for (int32_t i = 0; i < Places.count; ++i) {
        const PlaceRecord* record = Places.places[i];
        int rank = -1;
        for (size_t r = 0; r < order->named.size() && rank < 0; ++r) {
            if (SamePlace(order->named[r], record)) {
                rank = (int)r;
            }
        }
        if (rank < 0) {
            rank = (int)order->named.size();
            order->named.push_back(record);
        }
        order->rank[record] = rank;
    }
}

int PlaceRank(const PlaceOrder& order, const PlaceRecord* place) {
    if (!place) {
        return -1;
    }
    auto found = order.rank.find(place);
    return found == order.rank.end() ? -1 : found->second;
}

bool FindNamedPlace(const char* name, const PlaceRecord** place, FILE* err) {
    *place = nullptr;
    if (strcmp(name, "(no place)") == 0) {
        return true;
    }
    // UTF-8 to the table's UTF-16, to compare as the device compares names.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    WCHAR wide[PlaceNameLength + 1] = {};
    bool fits = utf8 != (locale_t)0;
    if (fits) {
        locale_t before = uselocale(utf8);
        mbstate_t state = {};
        const char* text = name;
        size_t n = 0, left = strlen(name) + 1;
        for (;;) {
            char16_t unit;
            size_t used = mbrtoc16(&unit, text, left, &state);
            if (used == 0) {
                break;
            }
            if (used == (size_t)-1 || used == (size_t)-2 || n + 1 >= PlaceNameLength + 1) {
                fits = false;
                break;
            }
            wide[n++] = unit;
            if (used != (size_t)-3) {
                text += used;
                left -= used;
            }
        }
        uselocale(before);
    }
    for (int32_t i = 0; fits && i < Places.count; ++i) {
        if (SamePlaceName(Places.places[i]->name, wide)) {
            *place = Places.places[i];
            return true;
        }
    }
    fprintf(err, "cellstore: %s has no place '%s'\n", FileLabel("places.dat"), name);
    return false;
}

FILE* OpenOutput(const char* path, const WCHAR* widePath, FILE* out, FILE* err, int* status) {
    *status = StatusDone;
    if (!path) {
        return out;
    }
    if (RefusedAsDeviceFile(path, widePath, err)) {
        *status = StatusUsage;
        return nullptr;
    }
    FILE* file = fopen(path, "wb");
    if (!file) {
        fprintf(err, "cellstore: %s: cannot be made: %s\n", path, strerror(errno));
        *status = StatusOutputFailed;
    }
    return file;
}

int CloseOutput(FILE* file, const char* path, FILE* out, FILE* err) {
    if (!path) {
        return OutputStatus(out, err);
    }
    bool written = fflush(file) == 0 && !ferror(file);
    int error = errno;
    written = fclose(file) == 0 && written;
    if (!written) {
        fprintf(err, "cellstore: %s: writing failed: %s\n", path, strerror(error ? error : errno));
        return StatusOutputFailed;
    }
    return StatusDone;
}
