/*
 * Turns the text of a trace into a start time and a list of feed lines, in one pass. ParseTrace
 * cuts the text into lines and words, then hands single words to small strict parsers that return
 * false on a bad form and store a result only on success. A bad line adds one message and reading
 * goes on, so one run reports the faults of many lines. Words from the input pass through
 * Printable on their way into a message, unless a parser has already accepted them.
 */
#include "trace.h"

#include <stdio.h>
#include <time.h>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// -1 for no hex digit, so callers must test the sign before they cast the value to unsigned.
int HexValue(char c) {
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// DIGITS exactly N to M decimal digits at TEXT[AT...]; their value.
bool Digits(const std::string& text, size_t at, size_t count, int* value) {
    // Keeps text[at + i] in bounds, so callers may ask for digits past the end of a short word and
    // simply get false.
    if (at + count > text.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!IsDigit(text[at + i]))
            return false;
        v = v * 10 + (text[at + i] - '0');
    }
    *value = v;
    return true;
}

// Runs of blanks and tabs count as one separator; a line of nothing else gives an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // After trailing blanks both inner loops stop at the end of the line with i == begin;
        // without this test an empty word would be added.
        if (i > begin)
            words.push_back(line.substr(begin, i - begin));
    }
    return words;
}

// H:MM or H:MM:SS, the hours of one to three digits.
bool ParseOffset(const std::string& word, int32_t* seconds) {
    size_t colon = word.find(':');
    // At most three hour digits keep the result small: 999:59:59 is 3599999, well inside int32_t.
    if (colon == std::string::npos || colon == 0 || colon > 3)
        return false;
    int hours = 0, minutes = 0, secs = 0;
    if (!Digits(word, 0, colon, &hours) || !Digits(word, colon + 1, 2, &minutes) || minutes > 59)
        return false;
    // First index after the minutes: for "7:10" colon is 1 and rest is 4, the whole word;
    // "7:10:30" has size 7, which is rest + 3.
    size_t rest = colon + 3;
    if (word.size() != rest) {
        if (word.size() != rest + 3 || word[rest] != ':' || !Digits(word, rest + 1, 2, &secs) ||
            secs > 59)
            return false;
    }
    *seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

// 2024 and 2000 are leap years, 1900 is not.
bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD" and "H:MM" or "HH:MM[:SS]", local time, to seconds since the epoch. A
// time the local clock skips (the hour of a change to summer time) is refused.
bool ParseStart(const std::string& day, const std::string& clock, int64_t* epoch) {
    int year, month, mday, hour, minute, second = 0;
    if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !Digits(day, 0, 4, &year) ||
        !Digits(day, 5, 2, &month) || !Digits(day, 8, 2, &mday))
        return false;
    size_t colon = clock.find(':');
    // Also refuses a clock without a colon, since npos is neither 1 nor 2.
    if (colon != 1 && colon != 2)
        return false;
    if (!Digits(clock, 0, colon, &hour) || !Digits(clock, colon + 1, 2, &minute))
        return false;
    size_t rest = colon + 3;
    if (clock.size() != rest &&
        (clock.size() != rest + 3 || clock[rest] != ':' || !Digits(clock, rest + 1, 2, &second)))
        return false;
    static const int DaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes DaysIn. 2024-02-29 passes (28 + 1), 2023-02-29
    // does not.
    if (month < 1 || month > 12 || mday < 1 ||
        mday > DaysIn[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime find out whether summer time holds at that moment; 0 would shift summer dates by
    // the clock change.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // mktime moves a skipped local time to one that exists and writes it back into tm, so a
    // changed field shows that the given time never occurred.
    if (t == (time_t)-1 || tm.tm_hour != hour || tm.tm_min != minute || tm.tm_mday != mday)
        return false;
    *epoch = (int64_t)t;
    return true;
}

// WORDS from FIRST on, one space between them.
std::string Joined(const std::vector<std::string>& words, size_t first) {
    std::string text;
    for (size_t i = first; i < words.size(); ++i)
        text += (i > first ? " " : "") + words[i];
    return text;
}

// The leading digit matters: hhtrace looks at the first character of a message to tell a line's
// message from one on the whole trace.
std::string Numbered(size_t line, const std::string& text) {
    return std::to_string(line) + ": " + text;
}

}  // namespace

bool ParseRadioNumber(const std::string& word, uint32_t* value) {
    uint32_t v = 0;
    // A bare "0x" is too short for this branch and fails in the decimal one, at the 'x'.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        size_t i = 2;
        while (i < word.size() && word[i] == '0')
            ++i;
        // Leading zeros are not counted, so 0x0005678 is good; four hex digits cannot exceed
        // 65535.
        if (word.size() - i > 4)
            return false;
        for (; i < word.size(); ++i) {
            int h = HexValue(word[i]);
            if (h < 0)
                return false;
            v = v * 16 + (uint32_t)h;
        }
    } else {
        if (word.empty())
            return false;
        size_t i = 0;
        while (i < word.size() && word[i] == '0')
            ++i;
        // Five digits give at most 99999, so v cannot overflow before the range test below.
        if (word.size() - i > 5)
            return false;
        for (; i < word.size(); ++i) {
            if (!IsDigit(word[i]))
                return false;
            v = v * 10 + (uint32_t)(word[i] - '0');
        }
        if (v > 65535)
            return false;
    }
    *value = v;
    return true;
}

std::string Printable(const std::string& bytes, size_t max) {
    std::string out;
    size_t end = bytes.size() < max ? bytes.size() : max;
    char hex[8];
    for (size_t i = 0; i < end;) {
        unsigned char c = (unsigned char)bytes[i];
        size_t length = 0;
        if (c >= 0x20 && c < 0x7f) {
            length = 1;
        } else if (c >= 0xc2 && c <= 0xf4) {
            // A whole UTF-8 sequence, not overlong, not a surrogate, not a C1 control.
            length = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
            if (i + length > bytes.size()) {
                length = 0;
            } else {
                for (size_t k = 1; k < length; ++k) {
                    // Setting length to 0 also ends this loop, and the byte is then escaped alone.
                    if (((unsigned char)bytes[i + k] & 0xc0) != 0x80)
                        length = 0;
                }
            }
            unsigned char second = length ? (unsigned char)bytes[i + 1] : 0;
            if (length == 2 && c == 0xc2 && second < 0xa0)
                length = 0;
            // E0 with a second byte below A0 is overlong; ED with A0 or more is a surrogate.
            if (length == 3 && ((c == 0xe0 && second < 0xa0) || (c == 0xed && second >= 0xa0)))
                length = 0;
            // F0 below 90 is overlong; F4 from 90 on lies past U+10FFFF.
            if (length == 4 && ((c == 0xf0 && second < 0x90) || (c == 0xf4 && second >= 0x90)))
                length = 0;
        }
        if (length == 0) {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            // Only one byte is consumed, so a good character right after a broken sequence is
            // still shown as itself.
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    if (end < bytes.size())
        out += "...";
    return out;
}

bool ParseTrace(const std::string& text, Trace* trace, std::vector<std::string>* errors) {
    trace->hasStart = false;
    trace->start = 0;
    trace->lines.clear();
    // ERRORS may already hold messages from the caller; only those added here decide the result.
    size_t errorsBefore = errors->size();
    size_t startLine = 0;
    // Below any offset, so that a first line at 0:00 passes the "later than" test.
    int32_t last = -1;
    std::string lastWord;
    size_t at = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    for (size_t number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // Past the end after a last line without a line feed, which ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t hash = line.find('#');
        // Cut before the words are split, so a '#' inside a word ends the line there too.
        if (hash != std::string::npos)
            line.erase(hash);
        std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        if (words[0] == "start") {
            if (startLine != 0) {
                errors->push_back(Numbered(number, "a second start line (the first is line " +
                                                       std::to_string(startLine) + ")"));
            } else if (!trace->lines.empty()) {
                errors->push_back(
                    Numbered(number, "the start line must come before the first radio line"));
            } else if (words.size() != 3 || !ParseStart(words[1], words[2], &trace->start)) {
                errors->push_back(Numbered(
                    number, words.size() == 1
                                ? "start wants a local date and time: start YYYY-MM-DD HH:MM[:SS]"
                                : "'" + Printable(Joined(words, 1), 64) +
                                      "' is no local date and time: start YYYY-MM-DD HH:MM[:SS]"));
            } else {
                trace->hasStart = true;
            }
            // Set for a bad start line as well, so a later one is reported as the second.
            if (startLine == 0)
                startLine = number;
            continue;
        }
        int32_t offset;
        if (!ParseOffset(words[0], &offset)) {
            errors->push_back(Numbered(number, "'" + Printable(words[0], 32) +
                                                   "' is no offset (H:MM or H:MM:SS) and no "
                                                   "start line"));
            continue;
        }
        // Equal offsets are refused too, so the offsets in trace->lines strictly rise.
        if (offset <= last) {
            errors->push_back(Numbered(
                number,
                "offset " + words[0] + " is not later than the line before it (" + lastWord + ")"));
            continue;
        }
        std::string feed;
        if (words.size() == 2 &&
            (words[1] == "none" || words[1] == "silent" || words[1] == "down")) {
            feed = words[1];
        } else if (words.size() == 3) {
            uint32_t lac, cell;
            bool lacGood = ParseRadioNumber(words[1], &lac);
            // A bad LAC hides a bad CELLID: one message per line.
            if (!lacGood || !ParseRadioNumber(words[2], &cell)) {
                errors->push_back(
                    Numbered(number, std::string(lacGood ? "CELLID '" : "LAC '") +
                                         Printable(words[lacGood ? 2 : 1], 32) +
                                         "' is no number from 0 to 65535 (decimal or 0x-hex)"));
                continue;
            }
            // Hex becomes decimal here: "0x5678 0x1234" is stored as "22136 4660".
            feed = std::to_string(lac) + " " + std::to_string(cell);
        } else {
            errors->push_back(
                Numbered(number, (words.size() == 1 ? std::string("nothing")
                                                    : "'" + Printable(Joined(words, 1), 32) + "'") +
                                     " after the offset: LAC CELLID, none, silent or down"));
            continue;
        }
        // Reached only by accepted lines, so a refused line does not affect the check of the next
        // one.
        last = offset;
        lastWord = words[0];
        trace->lines.push_back({offset, feed});
    }
    bool good = errors->size() == errorsBefore;
    // Left unsaid when there are other errors, as the bad lines may be the reason that none was
    // accepted.
    if (good && trace->lines.empty()) {
        errors->push_back("no radio lines");
        good = false;
    }
    return good;
}
