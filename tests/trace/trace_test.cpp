// The trace reader: what each line becomes, what it refuses and how it says so.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace.h"

namespace {

// Feeds literal trace texts to ParseTrace and compares what comes back in a compact form. Parse
// bundles the return value, the trace and the error list, so a test can look at all three after
// one call. Lines then flattens the radio lines to one string, and Local works out the start time
// to expect. No state is shared, as each call of Parse fills a new Parsed.
struct Parsed {
    bool good;
    Trace trace;
    std::vector<std::string> errors;
};

Parsed Parse(const std::string& text) {
    Parsed p;
    p.good = ParseTrace(text, &p.trace, &p.errors);
    return p;
}

// Gives each radio line as its offset in seconds, a space, its feed and a semicolon: "7:10 none"
// becomes "25800 none;", as 7 * 3600 + 10 * 60 = 25800.
std::string Lines(const Trace& trace) {
    std::string out;
    for (const TraceLine& line : trace.lines)
        out += std::to_string(line.offset) + " " + line.feed + ";";
    return out;
}

int64_t Local(int year, int month, int day, int hour, int minute) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // Lets mktime find out whether daylight saving holds on that date; 0 would put summer dates an
    // hour off in zones that have it.
    tm.tm_isdst = -1;
    return (int64_t)mktime(&tm);
}

TEST(Trace, ReadsStartOffsetsAndFeeds) {
    // Hex and decimal mix freely: 0x5678 and 22136 are one number. Leading zeros do not mean
    // octal, so 00012 is 12 and not 10. The last line ends without a line break and still counts.
    Parsed p = Parse(
        "# a day\n\nstart 2024-05-06 6:30\n0:00 0x5678 0x1234  # home\n"
        "0:00:12\t22136 00012\n7:10 none\n7:11 silent\n100:00 down\n999:59:59 0xFFFF 65535");
    ASSERT_TRUE(p.good) << p.errors[0];
    EXPECT_TRUE(p.trace.hasStart);
    EXPECT_EQ(p.trace.start, Local(2024, 5, 6, 6, 30));
    EXPECT_EQ(Lines(p.trace),
              "0 22136 4660;12 22136 12;25800 none;25860 silent;360000 down;"
              "3599999 65535 65535;");
}

TEST(Trace, TakesAByteOrderMarkAndCrLf) {
    Parsed p = Parse("\xEF\xBB\xBFstart 2024-05-06 06:30\r\n0:00 1 2\r\n0:01 none\r\n");
    ASSERT_TRUE(p.good) << p.errors[0];
    EXPECT_TRUE(p.trace.hasStart);
    EXPECT_EQ(Lines(p.trace), "0 1 2;60 none;");
    // The mark only at the very start: elsewhere it is part of a word.
    p = Parse(
        "0:00 1 2\n\xEF\xBB\xBF"
        "0:01 none\n");
    EXPECT_FALSE(p.good);
}

TEST(Trace, NamesEveryBadLine) {
    Parsed p = Parse(
        "0:00 1 2\n0:10 none\n0:05 silent\n1:2 down\n0:20 0x5678\n0:30 65536 1\n"
        "0:31 1 0x10000\n0:32 -1 2\n0:33 12 0x\n0:40 off\nstart 2024-05-06 07:00\n"
        "0:60 none\n1000:00 none\n");
    EXPECT_FALSE(p.good);
    std::vector<std::string> lines;
    // A message opens with its line number and a colon, so the text before the first colon is the
    // number alone.
    for (const std::string& e : p.errors)
        lines.push_back(e.substr(0, e.find(':')));
    EXPECT_EQ(lines, (std::vector<std::string>{"3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                               "13"}));
    // Each names the bad value and what is taken.
    EXPECT_EQ(p.errors[0], "3: offset 0:05 is not later than the line before it (0:10)");
    EXPECT_EQ(p.errors[3], "6: LAC '65536' is no number from 0 to 65535 (decimal or 0x-hex)");
    EXPECT_EQ(p.errors[4], "7: CELLID '0x10000' is no number from 0 to 65535 (decimal or 0x-hex)");
    EXPECT_EQ(p.errors[7], "10: 'off' after the offset: LAC CELLID, none, silent or down");
    // The good lines before are still read.
    EXPECT_EQ(Lines(p.trace), "0 1 2;600 none;");
}

TEST(Trace, RefusesBadStartLines) {
    // The calendar is checked too: mktime alone would quietly turn 2024-02-30 into 1 March.
    for (const char* start :
         {"start 2024-13-01 07:00", "start 2024-02-30 07:00", "start 2023-02-29 07:00",
          "start 2024-05-06 24:00", "start 2024-05-06 7:60", "start 2024-05-06",
          "start 24-05-06 07:00", "start 2024-05-06 07:00 x", "start 2024-05-06 07:00:61"}) {
        // The good radio line keeps "no radio lines" out of the list, so the bad start is the
        // single error.
        Parsed p = Parse(std::string(start) + "\n0:00 none\n");
        EXPECT_FALSE(p.good) << start;
        ASSERT_EQ(p.errors.size(), 1u) << start;
        EXPECT_EQ(p.errors[0].substr(0, 3), "1: ") << start;
        std::string value = std::string(start).substr(6);
        EXPECT_EQ(p.errors[0],
                  "1: '" + value + "' is no local date and time: start YYYY-MM-DD HH:MM[:SS]");
    }
    // The refused second start must leave the first one's time in place.
    Parsed p = Parse("start 2024-02-29 07:00:05\nstart 2024-05-06 07:00\n0:00 none\n");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], "2: a second start line (the first is line 1)");
    EXPECT_EQ(p.trace.start, Local(2024, 2, 29, 7, 0) + 5);
}

TEST(Trace, WithoutRadioLinesIsBad) {
    // Comments, a lone byte order mark and a start line do not count as radio lines. The error has
    // no line number, as it concerns the whole text.
    for (const char* text : {"", "# nothing\n\n", "\xEF\xBB\xBF", "start 2024-05-06 07:00\n"}) {
        Parsed p = Parse(text);
        EXPECT_FALSE(p.good);
        EXPECT_EQ(p.errors, std::vector<std::string>{"no radio lines"});
    }
}

TEST(Trace, NeverEchoesControlBytes) {
    // The literal is split because a hex escape takes in every hex digit after it: \x9b followed
    // directly by 31 would be read as one number.
    Parsed p = Parse(
        "\x1b[2J\x07zz\xc2\x9b"
        "31m 1 2\n");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0],
              "1: '\\x1B[2J\\x07zz\\xC2\\x9B31m' is no offset (H:MM or H:MM:SS) and "
              "no start line");
    // Well-formed Cyrillic stays as it is, while DEL, a stray FF and the overlong form E0 80 80
    // are escaped byte by byte.
    EXPECT_EQ(Printable("Дом\x7f\xff\xe0\x80\x80", 100), "Дом\\x7F\\xFF\\xE0\\x80\\x80");
    EXPECT_EQ(Printable("abcdef", 4), "abcd...");
    // A lone CR inside a line is a control byte too.
    p = Parse("0:00\r1 2\n");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].find('\r'), std::string::npos);
}

TEST(Trace, ReadsADayOfPolls) {
    std::string text = "start 2024-05-06 00:00\n";
    char line[64];
    for (int i = 0; i < 7200; ++i) {
        // Polls come 12 seconds apart, and 7200 of them fill 86400 seconds, one day. For i = 301
        // the offset is 3612 seconds, written 1:00:12.
        snprintf(line, sizeof line, "%d:%02d:%02d 0x10 %d\n", i * 12 / 3600, i * 12 / 60 % 60,
                 i * 12 % 60, i % 5000);
        text += line;
    }
    Parsed p = Parse(text);
    ASSERT_TRUE(p.good) << p.errors[0];
    EXPECT_EQ(p.trace.lines.size(), 7200u);
    EXPECT_EQ(p.trace.lines.back().offset, 7199 * 12);
}

}  // namespace
