// hours, report and calendar over small histories: the timesheet's lines, and what the
// page and the calendar file hold. The page in a browser and the calendar in a real
// parser are timeuse_test.py's.
#include <fstream>

#include "run.h"

namespace {

// 2024: Sunday 5 May at home, Monday at work, home all week, Sunday night at work into
// Monday 13 May, then the clock set back half an hour there.
Bytes WeekHistory() {
    return Record(5, 5, 21, 0, 1, 1, true) + Record(5, 6, 7, 40, 9, 1) + Record(5, 6, 8, 12, 2, 1) +
           Record(5, 6, 17, 40, 9, 1) + Record(5, 6, 18, 30, 1, 1) +
           Record(5, 12, 22, 0, 2, 1, true) + Record(5, 13, 2, 0, 1, 1) +
           Record(5, 13, 3, 0, 9, 1) + Record(5, 13, 2, 30, 3, 1) + Record(5, 13, 4, 0, 1, 1);
}

class TimeUse : public DeviceFiles {
protected:
    void WriteWeek() {
        Write("cells.dat", WeekHistory());
        // Work has two records whose names differ in letter case: one place.
        Write("places.dat", Places({Place(u"Дом", {Key(1, 1)}), Place(u"Работа", {Key(2, 1)}),
                                    Place(u"РАБОТА", {Key(3, 1)})}));
    }
    std::string Lines(const std::string& text, const std::string& prefix) {
        std::string found;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at + 1);
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found += line;
            }
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return found;
    }
};

TEST_F(TimeUse, HoursSplitAtMidnightWeeksAndAClockSetBack) {
    WriteWeek();
    Outcome days = Run({"hours", "--year", "2024", "--format", "csv"});
    ASSERT_EQ(days.status, 0) << days.err;
    EXPECT_EQ(days.out.substr(0, days.out.find('\n') + 1),
              "period,place,first,last,minutes,hours\n");
    struct {
        const char* day;
        const char* lines;
    } cases[] = {
        // From 21:00 to midnight; the next day from midnight on, and again from 18:30.
        {"2024-05-05", "2024-05-05,Дом,2024-05-05 21:00,2024-05-06 00:00,180,3:00\n"},
        {"2024-05-06",
         "2024-05-06,Дом,2024-05-06 00:00,2024-05-07 00:00,790,13:10\n"
         "2024-05-06,(no place),2024-05-06 07:40,2024-05-06 18:30,82,1:22\n"
         "2024-05-06,Работа,2024-05-06 08:12,2024-05-06 17:40,568,9:28\n"},
        {"2024-05-09", "2024-05-09,Дом,2024-05-09 00:00,2024-05-10 00:00,1440,24:00\n"},
        // Sunday night into Monday; the way set back takes no time and has no line, and
        // both names of work count as one.
        {"2024-05-12",
         "2024-05-12,Дом,2024-05-12 00:00,2024-05-12 22:00,1320,22:00\n"
         "2024-05-12,Работа,2024-05-12 22:00,2024-05-13 00:00,120,2:00\n"},
        {"2024-05-13",
         "2024-05-13,Работа,2024-05-13 00:00,2024-05-13 04:00,210,3:30\n"
         "2024-05-13,Дом,2024-05-13 02:00,2024-05-13 03:00,60,1:00\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lines(days.out, c.day), c.lines) << c.day;
    }

    Outcome weeks = Run({"hours", "--by", "week", "--year", "2024", "--format", "csv"});
    EXPECT_EQ(weeks.out,
              "period,place,first,last,minutes,hours\n"
              "2024-04-29,Дом,2024-05-05 21:00,2024-05-06 00:00,180,3:00\n"
              "2024-05-06,Дом,2024-05-06 00:00,2024-05-12 22:00,9310,155:10\n"
              "2024-05-06,(no place),2024-05-06 07:40,2024-05-06 18:30,82,1:22\n"
              "2024-05-06,Работа,2024-05-06 08:12,2024-05-13 00:00,688,11:28\n"
              "2024-05-13,Работа,2024-05-13 00:00,2024-05-13 04:00,210,3:30\n"
              "2024-05-13,Дом,2024-05-13 02:00,2024-05-13 03:00,60,1:00\n"
              "total,Дом,2024-05-05 21:00,2024-05-13 03:00,9550,159:10\n"
              "total,(no place),2024-05-06 07:40,2024-05-06 18:30,82,1:22\n"
              "total,Работа,2024-05-06 08:12,2024-05-13 04:00,898,14:58\n");

    // The year found from the weekend marks: the two Sundays are in 2024, and cells.dat
    // was written after it.
    Outcome found = Run({"hours", "--format", "csv"});
    EXPECT_EQ(found.out, days.out);
    EXPECT_NE(found.err.find("year 2024 taken"), std::string::npos) << found.err;

    // One place, named in other letter case; the text a terminal shows.
    Outcome work = Run({"hours", "--by", "month", "--place", "работа", "--year", "2024"});
    EXPECT_EQ(work.status, 0) << work.err;
    EXPECT_EQ(work.out,
              "month       first             last               hours  place\n"
              "2024-05     2024-05-06 08:12  2024-05-13 04:00   14:58  Работа\n"
              "total       2024-05-06 08:12  2024-05-13 04:00   14:58  Работа\n");
}

// The timesheet for spreadsheets: after a byte-order mark, a name that a spreadsheet
// would take for a formula guarded by an apostrophe, quoted when it needs it.
TEST_F(TimeUse, HoursForSpreadsheetsGuardFormulas) {
    Write("cells.dat", Record(5, 6, 8, 0, 1, 1) + Record(5, 6, 9, 0, 2, 1) +
                           Record(5, 6, 10, 0, 3, 1) + Record(5, 6, 11, 0, 1, 1));
    Write("places.dat", Places({Place(u"=1+1", {Key(1, 1)}), Place(u"-5, east", {Key(2, 1)}),
                                Place(u"Дом", {Key(3, 1)})}));
    const std::string rows =
        "period,place,first,last,minutes,hours\n"
        "2024-05-06,'=1+1,2024-05-06 08:00,2024-05-06 09:00,60,1:00\n"
        "2024-05-06,\"'-5, east\",2024-05-06 09:00,2024-05-06 10:00,60,1:00\n"
        "2024-05-06,Дом,2024-05-06 10:00,2024-05-06 11:00,60,1:00\n";
    for (auto args : {std::vector<std::string>{"hours", "--year", "2024", "--spreadsheet"},
                      std::vector<std::string>{"hours", "--format", "csv", "--spreadsheet",
                                               "--year", "2024"}}) {
        Outcome sheet = Run(args);
        EXPECT_EQ(sheet.status, 0) << sheet.err;
        EXPECT_EQ(sheet.out.substr(0, sheet.out.find("total,")), "\xEF\xBB\xBF" + rows);
        EXPECT_NE(sheet.out.find("total,'=1+1,2024-05-06 08:00,2024-05-06 09:00,60,1:00\n"),
                  std::string::npos)
            << sheet.out;
    }
    // Without it, the names as they are, for scripts.
    Outcome plain = Run({"hours", "--year", "2024", "--format", "csv"});
    EXPECT_EQ(plain.out.find("2024-05-06,=1+1,"), rows.find('\n') + 1) << plain.out;
    Outcome text = Run({"hours", "--spreadsheet", "--format", "json", "--year", "2024"});
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.err.find("--spreadsheet writes CSV"), std::string::npos) << text.err;
}

TEST_F(TimeUse, WrongOptionsAreTold) {
    WriteWeek();
    struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"hours", "--by", "year"}, 2, "no period 'year'"},
        {{"hours", "--format", "xml"}, 2, "no format 'xml'"},
        {{"stays", "--format", "csv"}, 2, "--format csv is for hours only"},
        {{"report", "--by", "week"}, 2, "'--by' is no option of this command"},
        {{"show", "--from", "2024-05-06"}, 2, "not a record index: '2024-05-06'"},
        {{"hours", "--place", "Дача", "--year", "2024"}, 2, "has no place 'Дача'"},
        {{"calendar", "--place", "Дача", "--year", "2024"}, 2, "has no place 'Дача'"},
        {{"report", "--from", "2024-02-30"}, 2, "not a date: '2024-02-30'"},
        {{"report", "--from", "2024-05-07", "--to", "2024-05-06"}, 2, "--from is after --to"},
        {{"report", "--year", "24"}, 2, "not a year: '24'"},
        {{"report", "--year", "2024", "-o", "cells.dat"}, 2, "never writes the device's files"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            if (arg == "cells.dat") {
                arg = Path(arg);
            }
        }
        Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, c.status) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(Read("cells.dat"), WeekHistory());

    // Three weekend days in a row are in no year.
    Write("cells.dat", Record(1, 1, 9, 0, 1, 1, true) + Record(1, 2, 9, 0, 2, 1, true) +
                           Record(1, 3, 9, 0, 1, 1, true));
    for (const char* command : {"hours", "report", "calendar"}) {
        Outcome none = Run({command});
        EXPECT_EQ(none.status, 1) << command;
        EXPECT_NE(none.err.find("no year from 2000 on fits"), std::string::npos) << none.err;
        EXPECT_EQ(none.out, "") << command;
    }
}

// Two places in turn, COUNT records a day over DAYS days from 1 March 2024, each record
// a minute after the last and many in one minute when there are more than a day has.
Bytes BusyHistory(int days, int count) {
    Bytes history;
    for (int day = 0; day < days; ++day) {
        for (int i = 0; i < count; ++i) {
            int minute = (int)((long long)i * 1440 / count);
            int month = 3, date = 1 + day;
            for (int length : {31, 30, 31}) {  // March, April, May
                if (date > length) {
                    date -= length;
                    ++month;
                }
            }
            history += Record(month, date, minute / 60, minute % 60, 1 + i % 2, 1);
        }
    }
    return history;
}

TEST_F(TimeUse, ReportSizeDependsOnTheDaysNotTheRecords) {
    Write("places.dat", Places({Place(u"A", {Key(1, 1)}), Place(u"B", {Key(2, 1)})}));
    auto pageSize = [&](int days, int count) {
        Write("cells.dat", BusyHistory(days, count));
        Outcome page = Run({"report", "--year", "2024"});
        EXPECT_EQ(page.status, 0) << page.err;
        return page.out.size();
    };
    size_t few = pageSize(3, 3000), many = pageSize(3, 30000);
    // The same bars; only the counts in their titles take more digits.
    EXPECT_LT(many, few + few / 50);
    EXPECT_LT(many, 3 * 80000u);

    // Over 62 days, the last 62 unless asked.
    Write("cells.dat", BusyHistory(70, 4));
    Outcome page = Run({"report", "--year", "2024"});
    size_t bands = 0;
    for (size_t at = 0; (at = page.out.find("class=\"band\"", at)) != std::string::npos; ++at) {
        ++bands;
    }
    EXPECT_EQ(bands, 62u);
    EXPECT_NE(page.out.find("Shown: 2024-03-09 to 2024-05-09, 62 days"), std::string::npos);
    Outcome asked = Run({"report", "--year", "2024", "--from", "2024-03-01", "--to", "2024-03-02"});
    EXPECT_NE(asked.out.find("Shown: 2024-03-01 to 2024-03-02, 2 days (as asked)"),
              std::string::npos);
    EXPECT_EQ(asked.out.find("id=\"d2024-03-03\""), std::string::npos);

    Write("cells.dat", "");
    Outcome empty = Run({"report", "--year", "2024"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.out.find("The history is empty"), std::string::npos);
}

}  // namespace
