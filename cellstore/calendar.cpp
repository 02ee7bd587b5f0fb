// calendar: the stays in named places as iCalendar events. libical makes what is the
// same for many events once (the calendar's lines, DTSTAMP, TRANSP, each place's
// escaped SUMMARY); the events' few lines between them are put together by hand.
#include <libical/ical.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "timeuse.h"

namespace {

// The property's line as libical writes it, its line end included.
std::string PropertyLine(icalproperty* property) {
    std::string line;
    if (char* text = icalproperty_as_ical_string_r(property)) {
        line = text;
        free(text);
    }
    icalproperty_free(property);
    return line;
}

// How much of TEXT (LEFT octets, its line end not among them) the next line takes.
// libical's rule (after the last ';', ':' or space within 74 octets, else before the
// last character that starts there), which it applies with the line end counted in and
// so may break between CR and LF, or leave a line of a lone space: a rest that fits on
// the line goes whole instead.
size_t NextLineLength(const char* text, size_t left) {
    if (left + 2 < 75) {
        return left;
    }
    for (size_t at = std::min<size_t>(73, left - 1); at > 0; --at) {
        if (text[at] == ';' || text[at] == ':' || text[at] == ' ') {
            return at + 1 < left ? at + 1 : left;
        }
    }
    if (left <= 74) {
        return left;
    }
    for (size_t at = 74; at > 0; --at) {
        unsigned char c = (unsigned char)text[at];
        if ((c & 0x80) == 0 || (c & 0xC0) == 0xC0) {
            return at;
        }
    }
    return 74;
}

// LINE (without its line end) folded into lines of at most 75 octets, each ending in
// CR LF, every line after the first beginning with a space.
std::string Folded(const std::string& line) {
    std::string folded;
    for (size_t at = 0;;) {
        size_t length = NextLineLength(line.data() + at, line.size() - at);
        folded.append(line, at, length);
        at += length;
        folded += "\r\n";
        if (at >= line.size()) {
            return folded;
        }
        folded += ' ';
    }
}

// A place's SUMMARY, escaped by libical, folded; made once per record of the table.
struct Summary {
    bool made;
    std::string name;  // the place's name for the terminal, for the UID
    std::string lines;
};

void MakeSummary(const PlaceText* place, Summary* summary) {
    const char* name = place->name;
    summary->name = name;
    icalproperty* property = icalproperty_new_summary(name);
    std::string line = icalproperty_kind_to_string(ICAL_SUMMARY_PROPERTY);
    line += ':';
    if (char* value = icalvalue_as_ical_string_r(icalproperty_get_value(property))) {
        line += value;
        free(value);
    }
    icalproperty_free(property);
    summary->lines = Folded(line);
    summary->made = true;
}

char* Put(char* p, const std::string& text) {
    return std::copy(text.begin(), text.end(), p);
}

// "YYYYMMDDTHHMM", the date-time of MINUTE without its seconds. The date is made once
// for the events of a day.
char* PutMinute(char* p, LocalMinute minute) {
    static int64_t madeDay = INT64_MIN;
    static char date[24];
    static size_t dateLength;
    int64_t day = DayOf(minute);
    if (day != madeDay) {
        CivilDate civil = CivilFromDays(day);
        char* end = PutNumber(date, (unsigned)civil.year, 4);
        end = PutNumber(end, (unsigned)civil.month, 2);
        end = PutNumber(end, (unsigned)civil.day, 2);
        *end++ = 'T';
        dateLength = (size_t)(end - date);
        madeDay = day;
    }
    p = std::copy(date, date + dateLength, p);
    LocalMinute inDay = minute - day * DayMinutes;
    p = PutNumber(p, (unsigned)(inDay / 60), 2);
    return PutNumber(p, (unsigned)(inDay % 60), 2);
}

// The same stay gives the same UID in every export of the history: its start, end and
// place's name, hashed.
char* PutUid(char* p, const Stay& stay, const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&](const void* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            hash = (hash ^ ((const unsigned char*)bytes)[i]) * 1099511628211ull;
        }
    };
    mix(&stay.from, sizeof stay.from);
    mix(&stay.to, sizeof stay.to);
    mix(name.data(), name.size());
    p = PutMinute(p, stay.from);
    *p++ = '-';
    for (int shift = 60; shift >= 0; shift -= 4) {
        *p++ = "0123456789abcdef"[(hash >> shift) & 15];
    }
    static const char Domain[] = "@cellstore\r\n";
    memcpy(p, Domain, sizeof Domain - 1);
    return p + sizeof Domain - 1;
}

// What every event shares, written by libical once.
struct EventLines {
    std::string stamp, transp;
};

// One event's lines, into OUT's block.
void PutEvent(LineWriter* out, const Stay& stay, const Summary& summary, const EventLines& shared) {
    char* p = out->Room();
    static const char Begin[] = "BEGIN:VEVENT\r\nUID:";
    memcpy(p, Begin, sizeof Begin - 1);
    p = PutUid(p + sizeof Begin - 1, stay, summary.name);
    p = Put(p, shared.stamp);
    memcpy(p, "DTSTART:", 8);
    p = PutMinute(p + 8, stay.from);
    memcpy(p, "00\r\n", 4);
    p += 4;
    // A stay of no time (a clock set back, two records in one minute) ends as it
    // begins, which an event without an end means.
    if (StayEnd(stay) > stay.from) {
        memcpy(p, "DTEND:", 6);
        p = PutMinute(p + 6, stay.to);
        memcpy(p, "00\r\n", 4);
        p += 4;
    }
    p = Put(p, summary.lines);
    p = Put(p, shared.transp);
    static const char End[] = "END:VEVENT\r\n";
    memcpy(p, End, sizeof End - 1);
    out->Done(p + sizeof End - 1);
}

// The calendar's own lines, the events to follow before its end.
std::string CalendarHead() {
    icalcomponent* calendar =
        icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                            icalproperty_new_prodid("-//Harnel//cellstore//EN"),
                            icalproperty_new_calscale("GREGORIAN"), (void*)0);
    std::string head;
    if (char* text = icalcomponent_as_ical_string_r(calendar)) {
        head = text;
        free(text);
    }
    icalcomponent_free(calendar);
    size_t end = head.find("END:VCALENDAR");
    return end == std::string::npos ? head : head.substr(0, end);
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
    EventLines shared = {PropertyLine(icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                             st.st_mtime, 0, icaltimezone_get_utc_timezone()))),
                         PropertyLine(icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT))};
    std::vector<Summary> summaries((size_t)Places.count);

    static LineWriter writer;
    writer.Start(file);
    std::string head = CalendarHead();
    bool written = fwrite(head.data(), 1, head.size(), file) == head.size();
    ForEachStay(reading, [&](const Stay& stay) {
        if (!stay.ended || !stay.place ||
            (reading.onlyOne && !SamePlace(stay.place, reading.only))) {
            return;
        }
        Summary& summary = summaries[(size_t)stay.place->index];
        if (!summary.made) {
            MakeSummary(stay.place, &summary);
        }
        PutEvent(&writer, stay, summary, shared);
    });
    writer.Flush();
    written = fputs("END:VCALENDAR\r\n", file) >= 0 && written;
    int closed = CloseReading(&reading, status, err);
    if (!written && closed < StatusOutputFailed) {
        fprintf(err, "cellstore: writing the output failed\n");
        closed = StatusOutputFailed;
    }
    return closed;
}
