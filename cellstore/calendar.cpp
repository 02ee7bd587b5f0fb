// calendar: the stays in named places as iCalendar events, written by libical, which
// escapes the text and folds the lines as the format wants.
#include <libical/ical.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "timeuse.h"

namespace {

icaltimetype Floating(LocalMinute minute) {
    CivilDate date = CivilFromDays(DayOf(minute));
    LocalMinute inDay = minute - DayOf(minute) * DayMinutes;
    icaltimetype time = icaltime_null_time();
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    time.hour = (int)(inDay / 60);
    time.minute = (int)(inDay % 60);
    time.is_date = 0;
    time.zone = nullptr;  // local time of wherever the phone was: no zone
    return time;
}

// The same stay gives the same UID in every export of the history: its start, end and
// place's name, hashed.
void StayUid(const Stay& stay, const char* name, char* uid, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&](const void* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            hash = (hash ^ ((const unsigned char*)bytes)[i]) * 1099511628211ull;
        }
    };
    mix(&stay.from, sizeof stay.from);
    mix(&stay.to, sizeof stay.to);
    mix(name, strlen(name));
    char start[MomentBytes];
    MomentText(stay.from, start);
    snprintf(uid, size, "%.4s%.2s%.2sT%.2s%.2s-%016llx@cellstore", start, start + 5, start + 8,
             start + 11, start + 14, (unsigned long long)hash);
}

// Writes COMPONENT's text; false when the file took less.
bool Put(icalcomponent* component, FILE* file, bool withoutEnd) {
    char* text = icalcomponent_as_ical_string_r(component);
    if (!text) {
        return false;
    }
    size_t length = strlen(text);
    if (withoutEnd) {
        // The calendar's own lines, the events to follow before its end.
        const char* end = strstr(text, "END:VCALENDAR");
        length = end ? (size_t)(end - text) : length;
    }
    bool written = fwrite(text, 1, length, file) == length;
    free(text);
    return written;
}

}  // namespace

int WriteCalendar(const Invocation& how, FILE* out, FILE* err) {
    Reading reading;
    int status = OpenReading(how, ReadWithYear | ReadOutput, out, err, &reading);
    if (!reading.history) {
        return status;
    }
    FILE* file = reading.output.file;
    // Stamped with the time cells.dat was written, so that the same history gives the
    // same file.
    struct stat st = {};
    fstat(fileno(reading.history), &st);
    icaltimetype stamp =
        icaltime_from_timet_with_zone(st.st_mtime, 0, icaltimezone_get_utc_timezone());

    icalcomponent* calendar =
        icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                            icalproperty_new_prodid("-//Harnel//cellstore//EN"),
                            icalproperty_new_calscale("GREGORIAN"), (void*)0);
    bool written = Put(calendar, file, true);
    ForEachStay(reading, [&](const Stay& stay) {
        if (!stay.ended || !stay.place ||
            (reading.onlyOne && !SamePlace(stay.place, reading.only))) {
            return;
        }
        char uid[80];
        const char* name = stay.place->name;
        StayUid(stay, name, uid, sizeof uid);
        icalcomponent* event = icalcomponent_new_vevent();
        icalcomponent_add_property(event, icalproperty_new_uid(uid));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(event, icalproperty_new_dtstart(Floating(stay.from)));
        // A stay of no time (a clock set back, two records in one minute) ends as it
        // begins, which an event without an end means.
        if (StayEnd(stay) > stay.from) {
            icalcomponent_add_property(event, icalproperty_new_dtend(Floating(stay.to)));
        }
        icalcomponent_add_property(event, icalproperty_new_summary(name));
        icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        written = Put(event, file, false) && written;
        icalcomponent_free(event);
    });
    written = fputs("END:VCALENDAR\r\n", file) >= 0 && written;
    icalcomponent_free(calendar);
    int closed = CloseReading(&reading, status, err);
    if (!written && closed < StatusOutputFailed) {
        fprintf(err, "cellstore: writing the output failed\n");
        closed = StatusOutputFailed;
    }
    return closed;
}
