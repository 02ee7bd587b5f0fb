/* The yardstick of the calendar benchmark: the same events as cellstore's calendar,
 * written directly as one would by hand, sharing no code with the programs. 64 KiB
 * blocks in and out, the place cells in a hash table, each place's SUMMARY escaped and
 * folded once, each event put together by hand. The benchmark's names differ in more
 * than letter case and hold no control characters, so neither is looked at. */
#include "peer_calendar.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peer_cells.h"
#include <sys/stat.h>
#include <time.h>

/* The longest name is 32 units of three UTF-8 bytes, 96 bytes; an escaped character takes two, so
   escaping cannot exceed that. With the 8 of "SUMMARY:" and a few line breaks, 320 is ample. */
enum { SummaryMax = 320 };

static struct PeerCells cells;
static struct Name {
    char utf8[128];
    int length;
    char summary[SummaryMax];
    int summaryLength;
} * places;

/* Turns up to 32 little-endian UTF-16 units, ending early at a zero unit, into UTF-8 and returns
   the byte count; no terminator is written. U+0420 becomes D0 A0. The pair D83D DE00 is joined to
   U+1F600 and takes four bytes, while a surrogate without its partner is encoded alone in three. */
static int Utf8(const unsigned char* units, char* out) {
    int n = 0;
    for (int i = 0; i < 32; i++) {
        unsigned c = units[2 * i] | units[2 * i + 1] << 8;
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < 32) {
            unsigned low = units[2 * i + 2] | units[2 * i + 3] << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | c >> 6);
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | c >> 12);
            out[n++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | c >> 18);
            out[n++] = (char)(0x80 | (c >> 12 & 0x3F));
            out[n++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    return n;
}

/* Where the line starting at TEXT (LEFT bytes to go) ends: after the last ';', ':' or
 * space within 74 bytes, else before the last character that starts within them. */
static int LineLength(const char* text, int left) {
    if (left <= 72)
        return left;
    /* The search includes index 73, so a separator there still ends a line of 74 bytes. A text of
       73 or 74 bytes is searched too: with its last separator at index 40 it is cut after 41
       bytes, and it stays whole only when it has none. */
    for (int at = left - 1 < 73 ? left - 1 : 73; at > 0; at--) {
        if (text[at] == ';' || text[at] == ':' || text[at] == ' ')
            return at + 1 < left ? at + 1 : left;
    }
    if (left <= 74)
        return left;
    /* Bytes of the form 10xxxxxx continue a character, so the cut moves back to a first byte. If a
       two-byte letter starts at 73, the line ends after 73 bytes and the letter opens the next
       one. */
    for (int at = 74; at > 0; at--) {
        unsigned char c = (unsigned char)text[at];
        if ((c & 0x80) == 0 || (c & 0xC0) == 0xC0)
            return at;
    }
    return 74;
}

static void MakeSummary(struct Name* name) {
    char line[SummaryMax];
    int n = 0;
    memcpy(line, "SUMMARY:", 8);
    n = 8;
    /* Escaping comes before folding, so that the added backslashes count towards the line lengths. */
    for (int i = 0; i < name->length; i++) {
        char c = name->utf8[i];
        if (c == '\\' || c == ';' || c == ',')
            line[n++] = '\\';
        line[n++] = c;
    }
    int out = 0;
    for (int at = 0;;) {
        int length = LineLength(line + at, n - at);
        memcpy(name->summary + out, line + at, (size_t)length);
        out += length;
        at += length;
        memcpy(name->summary + out, "\r\n", 2);
        out += 2;
        if (at >= n)
            break;
        /* The space marks a continuation and is not counted by LineLength: 74 bytes and this one
           make the 75 that iCalendar allows. */
        name->summary[out++] = ' ';
    }
    name->summaryLength = out;
}

static int LoadPlaces(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    unsigned char head[4], rec[128];
    int count = fread(head, 4, 1, f) == 1 ? head[0] | head[1] << 8 | head[2] << 16 : 0;
    /* One spare entry keeps the request above zero bytes when there are no places. */
    places = calloc((size_t)count + 1, sizeof *places);
    /* The table is static and outlives a call, so the cells of the previous folder must go first. */
    PeerClearCells(&cells);
    for (int p = 0; p < count && fread(rec, 128, 1, f) == 1; p++) {
        places[p].length = Utf8(rec, places[p].utf8);
        MakeSummary(&places[p]);
        PeerAddCells(&cells, rec, p);
    }
    fclose(f);
    return 1;
}

static int Place(unsigned key) {
    return PeerPlaceOf(&cells, key);
}

/* Days since 1970-01-01. Years are counted from March, which puts the leap day last: 1970-01-01 is
   day 306 of year 1969, 719468 days after 0000-03-01, and gives 0. */
static int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

/* Writes a non-negative V with at least WIDTH digits, 7 in width 2 as "07", and returns the end
   without a terminator. */
static char* Digits(char* p, int64_t v, int width) {
    char d[24];
    int n = 0;
    do
        d[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0 || n < width);
    while (n > 0)
        *p++ = d[--n];
    return p;
}

/* YYYYMMDDTHHMM of minutes since 1970-01-01. */
static char* Moment(char* p, int64_t minute) {
    /* The division rounds down, so minute -1 falls on day -1 at 23:59, not on day 0. */
    int64_t z = (minute >= 0 ? minute / 1440 : -((-minute + 1439) / 1440)) + 719468;
    int64_t inDay = minute - (z - 719468) * 1440;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int day = (int)(doy - (153 * mp + 2) / 5 + 1), month = (int)(mp < 10 ? mp + 3 : mp - 9);
    p = Digits(p, yoe + era * 400 + (month <= 2), 4);
    p = Digits(p, month, 2);
    p = Digits(p, day, 2);
    *p++ = 'T';
    p = Digits(p, inDay / 60, 2);
    return Digits(p, inDay % 60, 2);
}

static char* Event(char* p, int place, int64_t from, int64_t to, const char* stamp) {
    const struct Name* name = &places[place];
    /* FNV-1a over both times, byte by byte from the lowest, and the unescaped name: the same stay
       gets the same UID on every run. */
    uint64_t hash = 14695981039346656037ull;
    unsigned char bytes[16];
    for (int i = 0; i < 8; i++) {
        bytes[i] = (unsigned char)((uint64_t)from >> (8 * i));
        bytes[8 + i] = (unsigned char)((uint64_t)to >> (8 * i));
    }
    for (int i = 0; i < 16; i++)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    for (int i = 0; i < name->length; i++)
        hash = (hash ^ (unsigned char)name->utf8[i]) * 1099511628211ull;
    memcpy(p, "BEGIN:VEVENT\r\nUID:", 18);
    p = Moment(p + 18, from);
    *p++ = '-';
    for (int shift = 60; shift >= 0; shift -= 4)
        *p++ = "0123456789abcdef"[hash >> shift & 15];
    p += sprintf(p, "@cellstore\r\n%s", stamp);
    memcpy(p, "DTSTART:", 8);
    p = Moment(p + 8, from);
    memcpy(p, "00\r\n", 4);
    p += 4;
    /* A stay that ends in the minute it began, or earlier after the clock went back, gets no
       DTEND, since iCalendar wants the end later than the start. */
    if (to > from) {
        memcpy(p, "DTEND:", 6);
        p = Moment(p + 6, to);
        memcpy(p, "00\r\n", 4);
        p += 4;
    }
    memcpy(p, name->summary, (size_t)name->summaryLength);
    p += name->summaryLength;
    memcpy(p, "TRANSP:TRANSPARENT\r\nEND:VEVENT\r\n", 32);
    return p + 32;
}

/* One pass holds a single open stay, PLACE since FROM, and writes it when the place changes. The
   last stay has no end yet and yields no event. YEAR is the year of the first record. */
int PeerCalendar(const char* folder, const char* output, int year) {
    char path[4096];
    snprintf(path, sizeof path, "%s/places.dat", folder);
    if (!LoadPlaces(path))
        return 0;
    snprintf(path, sizeof path, "%s/cells.dat", folder);
    FILE* in = fopen(path, "rb");
    FILE* out = fopen(output, "wb");
    struct stat st;
    if (!in || !out || fstat(fileno(in), &st) != 0)
        return 0;
    struct tm utc;
    char stamp[64];
    /* The stamp is the history's modification time rather than the current time, so unchanged
       files give identical output. */
    gmtime_r(&st.st_mtime, &utc);
    strftime(stamp, sizeof stamp, "DTSTAMP:%Y%m%dT%H%M%SZ\r\n", &utc);
    fputs(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Harnel//cellstore//EN\r\n"
        "CALSCALE:GREGORIAN\r\n",
        out);
    /* Days before each month with a 29-day February, so minutes within the year compare without
       knowing the year. */
    static const int before[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    static unsigned char block[1 << 16];
    /* The buffer is flushed once 64 KiB are used, so more than 1024 bytes are free before each
       event. */
    static char lines[(1 << 16) + 1024];
    size_t used = 0, got;
    int place = -1, started = 0, lastMinute = -1;
    int64_t from = 0;
    while ((got = fread(block, 8, sizeof block / 8, in)) > 0) {
        for (size_t i = 0; i < got; i++) {
            const unsigned char* r = block + 8 * i;
            unsigned t = r[0] | r[1] << 8 | r[2] << 16 | (unsigned)r[3] << 24;
            unsigned key = r[4] | r[5] << 8 | r[6] << 16 | (unsigned)r[7] << 24;
            /* Months are packed as 31 days each: 12345 is day 8 of the count, minute 825, hence 9
               January 13:45. */
            unsigned days = t / 1440, month = days / 31 % 12 + 1, day = days % 31 + 1;
            int minute = (int)(((before[month - 1] + day - 1) * 24 + t / 60 % 24) * 60 + t % 60);
            /* Records carry no year. A step back of over half a year, as from 527039 (31 December
               23:59) to 5, starts the next one; a smaller step is a clock set back. */
            if (lastMinute >= 0 && lastMinute - minute > 366 * 24 * 60 / 2)
                year++;
            lastMinute = minute;
            int now = key == 0 ? -1 : Place(key);
            /* Another cell of the same place continues the stay. The year was updated above, so
               skipped records still count for it. */
            if (started && now == place)
                continue;
            int64_t at =
                (DaysFromCivil(year, (int)month, (int)day) * 24 + t / 60 % 24) * 60 + t % 60;
            if (started && place >= 0) {
                char* p = Event(lines + used, place, from, at, stamp);
                used = (size_t)(p - lines);
                if (used >= sizeof lines - 1024) {
                    fwrite(lines, 1, used, out);
                    used = 0;
                }
            }
            place = now;
            from = at;
            started = 1;
        }
    }
    fwrite(lines, 1, used, out);
    fputs("END:VCALENDAR\r\n", out);
    fclose(in);
    free(places);
    places = NULL;
    return fclose(out) == 0;
}
