// What the commands' rows share: their dates (with the year, for --dates iso), and
// JSON strings that cannot drive a terminal.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "cellstore.h"

int StartRowDates(FILE* history, const Invocation& how, FILE* err, RowDates* dates) {
    dates->style = how.dates;
    dates->years = StartHistoryYear(how.year);
    if (how.dates != DatesIso) {
        return StatusDone;
    }
    const char* file = FileLabel("cells.dat");
    YearSearch search;
    StartYearSearch(&search);
    static RecordReader reader;
    reader.Start(history);
    CellEntry entry = {};
    while (reader.Next(&entry)) {
        AddToYearSearch(&search, entry);
    }
    if (ferror(history)) {
        return ReadFailed(history, file, err);
    }
    struct stat st;
    struct tm bound = {};
    if (fstat(fileno(history), &st) != 0 || !localtime_r(&st.st_mtime, &bound) ||
        fseeko(history, 0, SEEK_SET) != 0) {
        fprintf(err, "cellstore: %s: cannot be read: %s\n", file, strerror(errno));
        return StatusUnreadable;
    }
    if (how.year != 0) {
        // Taken as given, but a year that the weekend marks contradict is told.
        if (!FitsFirstYear(search, how.year)) {
            char years[160];
            FittingYearsText(search, bound, years, sizeof years);
            fprintf(err,
                    "cellstore: warning: --year %d does not fit the weekend marks of %s; the "
                    "years from %d on that fit them and its time: %s\n",
                    how.year, file, (int)EarliestYear, years);
        }
        return StatusDone;
    }
    YearFound found = {};
    if (!FindFirstYear(search, bound, &found)) {
        fprintf(err,
                "cellstore: no year from %d on fits %s: its weekend marks fall on other days, "
                "or its last record is later than the file's time (%04d-%02d-%02d %02d:%02d); "
                "give the first record's year with --year YYYY\n",
                (int)EarliestYear, file, bound.tm_year + 1900, bound.tm_mon + 1, bound.tm_mday,
                bound.tm_hour, bound.tm_min);
        return StatusDamaged;
    }
    char span[32] = "";
    if (found.lastYear != found.firstYear) {
        snprintf(span, sizeof span, " (to %d)", found.lastYear);
    }
    fprintf(err,
            "cellstore: year %d%s taken, the latest of %d years from %d on that fit the weekend "
            "marks of %s and its time\n",
            found.firstYear, span, found.fitting, (int)EarliestYear, file);
    dates->years = StartHistoryYear(found.firstYear);
    return StatusDone;
}

void RowDateText(RowDates* dates, const CellEntry& entry, char* text) {
    if (dates->style == DatesIso) {
        IsoDateText(NextRecordYear(&dates->years, entry), entry, text);
    } else {
        *PutRecordTime(entry.time, text) = 0;
    }
}

char* PutIsoDate(int year, const CellEntry& entry, char* p) {
    if (year < 0) {
        char text[IsoDateBytes];
        IsoDateText(year, entry, text);
        return PutText(p, text);
    }
    p = PutNumber(p, (unsigned)year, 4);
    *p++ = '-';
    p = PutNumber(p, entry.time.wMonth, 2);
    *p++ = '-';
    p = PutNumber(p, entry.time.wDay, 2);
    *p++ = ' ';
    p = PutNumber(p, entry.time.wHour, 2);
    *p++ = ':';
    return PutNumber(p, entry.time.wMinute, 2);
}

// The mark takes one byte more than the date. The space on unmarked days keeps the columns
// aligned.
void RowStampText(RowDates* dates, const CellEntry& entry, char* text) {
    RowDateText(dates, entry, text);
    size_t length = strlen(text);
    text[length] = entry.time.wDayOfWeek ? '*' : ' ';
    text[length + 1] = 0;
}

// Control characters, newline and tab among them, and the marks that reorder bidirectional text.
bool DrivesTerminal(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The code point at TEXT (UTF-8 as the export core writes it) and its length in LENGTH.
static uint32_t CodePoint(const unsigned char* text, size_t* length) {
    unsigned char lead = text[0];
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. E2 80 AE gives 2, then 0x80, then 0x202E.
    uint32_t c = more == 0 ? lead : lead & (0x3F >> more);
    int i = 1;
    // The terminating zero is no continuation byte, so a sequence cut short ends here and is not
    // read past. The length is at least 1, which keeps the callers' loops moving.
    for (; i <= more && (text[i] & 0xC0) == 0x80; ++i) {
        c = c << 6 | (text[i] & 0x3F);
    }
    *length = (size_t)i;
    return c;
}

// Works in place: a replacement is one byte and never longer than what it replaces, so writing
// cannot overtake reading.
void ShowSafely(char* text) {
    char* to = text;
    for (const char* from = text; *from;) {
        size_t length;
        uint32_t c = CodePoint((const unsigned char*)from, &length);
        if (DrivesTerminal(c)) {
            *to++ = '?';
        } else {
            // The ranges can overlap once a longer sequence has shrunk to '?', hence memmove.
            memmove(to, from, length);
            to += length;
        }
        from += length;
    }
    *to = 0;
}

char* PutJsonString(const char* text, char* p) {
    *p++ = '"';
    for (const char* at = text; *at;) {
        size_t length;
        uint32_t c = CodePoint((const unsigned char*)at, &length);
        if (c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = (char)c;
        } else if (DrivesTerminal(c)) {
            p += snprintf(p, 7, "\\u%04x", (unsigned)c);
        } else {
            memcpy(p, at, length);
            p += length;
        }
        at += length;
    }
    *p++ = '"';
    return p;
}

char* PutPadded(char* p, const char* text, size_t length, size_t width, bool right) {
    size_t pad = width > length ? width - length : 0;
    if (right) {
        p = (char*)memset(p, ' ', pad) + pad;
    }
    p = (char*)memcpy(p, text, length) + length;
    return right ? p : (char*)memset(p, ' ', pad) + pad;
}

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

void LengthText(uint64_t minutes, char* text) {
    *PutLength(minutes, text) = 0;
}

void JsonString(FILE* out, const char* text) {
    std::string json(strlen(text) * 6 + 2, '\0');
    fwrite(json.data(), 1, (size_t)(PutJsonString(text, json.data()) - json.data()), out);
}
