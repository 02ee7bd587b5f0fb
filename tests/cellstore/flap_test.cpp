// A phone that flips to neighbouring cells: what suggest proposes (and what not), the
// places.dat that place add writes, byte for byte as the monitor's naming saves it, and
// the stays that --merge-short folds together.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "run.h"

namespace {

// Monday night 6 May 2024 at home (cell 1), Tuesday at work (cell 20), area 7.
Bytes NightHistory() {
    struct {
        int day, hour, minute;
        unsigned cell;
    } rows[] = {
        {6, 21, 55, 11},  // before the first place: from nowhere known
        {6, 22, 0, 1},   {6, 22, 30, 2}, {6, 22, 33, 1},   // a flip of 3 minutes
        {6, 23, 10, 2},  {6, 23, 12, 6}, {6, 23, 14, 1},   // through two cells, 4 minutes
        {6, 23, 50, 3},  {6, 23, 52, 1}, {7, 1, 0, 3},     // short once,
        {7, 1, 30, 1},                                     // ... and once 30 minutes
        {7, 2, 0, 2},    {7, 2, 5, 1},   {7, 2, 20, 7},    // 7: from home,
        {7, 2, 22, 1},   {7, 2, 40, 0},  {7, 2, 42, 1},    // no cell at all
        {7, 3, 0, 8},    {7, 3, 10, 1},                    // exactly 10 minutes
        {7, 3, 20, 9},   {7, 3, 29, 1},                    // 9 minutes
        {7, 7, 0, 4},    {7, 7, 5, 20},                    // 4 leads to work
        {7, 12, 0, 5},   {7, 12, 3, 20}, {7, 12, 30, 7},   // 7: also from work
        {7, 12, 32, 20}, {7, 17, 0, 1},  {7, 17, 40, 10},  // 10: under way at the end
    };
    Bytes history;
    for (const auto& r : rows) {
        history += Record(5, r.day, r.hour, r.minute, r.cell, r.cell ? 7 : 0);
    }
    return history;
}

class Flap : public DeviceFiles {
protected:
    void WriteNight() {
        Write("cells.dat", NightHistory());
        Write("places.dat", Places({Place(u"Дом", {Key(1, 7)}), Place(u"Work", {Key(20, 7)})}));
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        DIR* dir = opendir(folder_.c_str());
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' || strlen(entry->d_name) > 2) {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Flap, SuggestProposesOnlyCellsOfShortExcursionsFromOnePlace) {
    WriteNight();
    // Not proposed: 3 (also 30 minutes), 4 (led to work), 7 (left two places), 8 (10
    // minutes is not under 10), 10 and 11 (the history's ends), the record without cell.
    Outcome text = Run({"suggest"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "Cells of no place seen only in excursions of under 10 minutes from a place and "
              "back\n"
              " cell   area  times     time  place\n"
              "    2      7      3     0:10  Дом\n"
              "    9      7      1     0:09  Дом\n"
              "    5      7      1     0:03  Work\n"
              "    6      7      1     0:02  Дом\n"
              "\n"
              "To give them to their places: a new places.dat in new/, then put it on the "
              "device\n(handheld push new/places.dat) and start the monitor again:\n"
              "mkdir -p new && cellstore -d " +
                  folder_ + " place add Дом 2 7 9 7 6 7 Work 5 7 -o new/places.dat\n");

    // Under 4 minutes: the flip through two cells took 4, and 9 took 9.
    Outcome json = Run({"suggest", "--within", "4", "--format", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n{\"place\": \"Work\", \"cell\": 5, \"area\": 7, \"times\": 1, "
              "\"minutes\": 3}\n]\n");

    // Once the cells are named, nothing is left; the adopting line is run as printed.
    Outcome adopted = RunHere({"place", "add", "Дом", "2", "7", "9", "7", "6", "7", "Work", "5",
                               "7", "-o", "adopted.dat"});
    ASSERT_EQ(adopted.status, 0) << adopted.err;
    EXPECT_EQ(adopted.out, "adopted.dat: 4 cells given; 2 places in the file\n");
    Write("places.dat", Read("adopted.dat"));
    Outcome none = Run({"suggest"});
    EXPECT_EQ(none.out,
              "No cell of no place is seen only in excursions of under 10 minutes from a "
              "place and back.\n");
    EXPECT_EQ(Run({"suggest", "--format", "json"}).out, "[]\n");

    // A name the shell would split is quoted; one that getopt would take for an option
    // comes after "--".
    Write("places.dat", Places({Place(u"-it's home", {Key(1, 7)}), Place(u"W", {Key(20, 7)})}));
    std::string line = Run({"suggest", "--within", "4"}).out;
    EXPECT_EQ(line.substr(line.rfind("mkdir")),
              "mkdir -p new && cellstore -d " + folder_ + " place add W 5 7 -o new/places.dat\n");
    line = Run({"suggest"}).out;
    EXPECT_EQ(line.substr(line.rfind("mkdir")),
              "mkdir -p new && cellstore -d " + folder_ +
                  " place -o new/places.dat -- add '-it'\\''s home' 2 7 9 7 6 7 W 5 7\n");
    // A place of two records (its name in two letter cases) before another: the line
    // names each place by its first record.
    Write("places.dat", Places({Place(u"Дом", {Key(1, 7)}), Place(u"дом", {Key(30, 7)}),
                                Place(u"Work", {Key(20, 7)})}));
    line = Run({"suggest"}).out;
    EXPECT_EQ(line.substr(line.rfind("mkdir")),
              "mkdir -p new && cellstore -d " + folder_ +
                  " place add Дом 2 7 9 7 6 7 Work 5 7 -o new/places.dat\n");
    // Names that place add would read as cells: each first in a command of its own, the
    // next command reading what the one before wrote.
    Write("places.dat", Places({Place(u"12", {Key(1, 7)}), Place(u"0x22", {Key(20, 7)})}));
    line = Run({"suggest"}).out;
    EXPECT_EQ(line.substr(line.rfind("mkdir")),
              "mkdir -p new new.1 && cellstore -d " + folder_ +
                  " place add 12 2 7 9 7 6 7 -o new.1/places.dat && cellstore -d new.1 place "
                  "add 0x22 5 7 -o new/places.dat\n");
    ASSERT_EQ(mkdir(Path("new.1").c_str(), 0755), 0);
    EXPECT_EQ(RunHere({"-d", folder_, "place", "add", "12", "2", "7", "9", "7", "6", "7", "-o",
                       "new.1/places.dat"})
                  .status,
              0);
    EXPECT_EQ(
        RunHere({"-d", "new.1", "place", "add", "0x22", "5", "7", "-o", "adopted.dat"}).status, 0);
    EXPECT_EQ(Read("adopted.dat"),
              Places({Place(u"12", {Key(1, 7), Key(2, 7), Key(9, 7), Key(6, 7)}),
                      Place(u"0x22", {Key(20, 7), Key(5, 7)})}));
    Outcome bad = Run({"suggest", "--within", "0"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "cellstore: not a number of minutes: '0' (1 to 525600)\n"
              "Try 'cellstore suggest --help'.\n");
}

TEST_F(Flap, PlaceAddWritesWhatTheMonitorsNamingSaves) {
    std::vector<uint32_t> sixteen;
    for (unsigned c = 100; c < 116; ++c) {
        sixteen.push_back(Key(c, 7));
    }
    auto record = [](const std::u16string& name, const std::vector<uint32_t>& cells) {
        Bytes bytes = Place(name, {});
        for (size_t slot = 0; slot < cells.size(); ++slot) {
            bytes.replace(64 + 4 * slot, 4, LE32(cells[slot]));
        }
        return bytes;
    };
    Bytes full = record(u"Дача", sixteen);
    const std::string longName = "abcdefghijklmnopqrstuvwxyzABCDEFGH";  // 34 letters
    struct {
        const char* what;
        Bytes before;
        std::vector<std::string> args;
        Bytes after;
    } cases[] = {
        {"no places.dat: the first naming",
         "",
         {"Дом", "1", "7"},
         Places({Place(u"Дом", {Key(1, 7)})})},
        {"a cell leaves its place; the place left without cells is not saved",
         Places({Place(u"Work", {Key(1, 7)}), Place(u"Дом", {Key(2, 7)})}),
         {"Дом", "1", "7"},
         LE32(1) + Place(u"Дом", {Key(2, 7), Key(1, 7)})},
        {"letter case aside: the record keeps its letters; the first empty slot",
         Places({Place(u"Дом", {Key(2, 7), 0, Key(3, 7)})}),
         {"дОМ", "0x1", "0x7", "3", "7"},
         Places({Place(u"Дом", {Key(2, 7), Key(1, 7), Key(3, 7)})})},
        {"16 cells a record: the 17th makes another of the name, as typed",
         LE32(1) + full,
         {"ДАЧА", "200", "7"},
         LE32(2) + full + Place(u"ДАЧА", {Key(200, 7)})},
        {"two places, and a name cut to 31 characters",
         "",
         {"a b", "65535", "65535", longName, "5", "0"},
         Places({Place(u"a b", {Key(65535, 65535)}),
                 Place(u"abcdefghijklmnopqrstuvwxyzABCDE", {Key(5, 0)})})},
    };
    for (const auto& c : cases) {
        unlink(Path("places.dat").c_str());
        if (!c.before.empty()) {  // else none, as before the first naming
            Write("places.dat", c.before);
        }
        std::vector<std::string> args = {"place", "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", Path("new.dat")});
        Write("new.dat", "the old file");
        Outcome made = Run(args);
        EXPECT_EQ(made.status, 0) << c.what << ": " << made.err;
        EXPECT_EQ(Read("new.dat"), c.after) << c.what;
        EXPECT_EQ(Read("places.dat"), c.before) << c.what << ": the folder's own is as it was";
    }
    EXPECT_NE(Run({"place", "add", longName, "5", "0", "-o", Path("new.dat")})
                  .err.find("is cut to the 31 characters a place keeps: 'abcdefghijklmnopqrst"
                            "uvwxyzABCDE'"),
              std::string::npos);
    // Nothing but the new file is left beside it.
    EXPECT_EQ(Files(), (std::vector<std::string>{"new.dat"}));
}

TEST_F(Flap, PlaceAddRefusals) {
    const Bytes places = Places({Place(u"Дом", {Key(1, 7)})});
    Write("places.dat", places);
    struct {
        std::vector<std::string> args;
        int status;
        const char* err;  // its first line
    } cases[] = {
        {{"place"}, 2, "cellstore: place wants what to do: add"},
        {{"place", "remove", "A", "1", "2", "-o", "x.dat"},
         2,
         "cellstore: place has no 'remove' (add)"},
        {{"place", "add", "-o", "x.dat"},
         2,
         "cellstore: place add wants NAME CELL AREA [CELL AREA ...]"},
        {{"place", "add", "A", "1", "2"},
         2,
         "cellstore: place add writes the new places.dat to FILE: -o FILE"},
        {{"place", "add", "A", "1", "2", "-o", "-"},
         2,
         "cellstore: place add writes the new places.dat to FILE: -o FILE"},
        {{"place", "add", "A", "-o", "x.dat"},
         2,
         "cellstore: A wants its cells: CELL AREA, numbers from 0 to 65535 (or 0x-hex)"},
        {{"place", "add", "A", "1", "-o", "x.dat"},
         2,
         "cellstore: cell 1 of A wants its AREA after it: a number from 0 to 65535 (or 0x-hex)"},
        {{"place", "add", "A", "1", "65536", "-o", "x.dat"},
         2,
         "cellstore: cell 1 of A wants its AREA after it: a number from 0 to 65535 (or 0x-hex)"},
        {{"place", "add", "A", "0", "0x0", "-o", "x.dat"},
         2,
         "cellstore: cell 0 of area 0 is no cell"},
        {{"place", "add", "   ", "1", "2", "-o", "x.dat"},
         2,
         "cellstore: '   ' names no place: it is empty or spaces"},
        {{"place", "add", "A", "1", "2", "--within", "3", "-o", "x.dat"},
         2,
         "cellstore: '--within' is no option of this command"},
    };
    for (const auto& c : cases) {
        Outcome refused = RunHere(c.args);
        EXPECT_EQ(refused.status, c.status) << c.args[1];
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), c.err);
    }
    // Never the folder's own files, however spelled, also a places.dat not there yet.
    for (const std::string& path :
         {Path("places.dat"), folder_ + "/./places.dat", Path("cells.dat")}) {
        Write("cells.dat", Record(5, 6, 22, 0, 1, 7));
        Outcome refused = Run({"place", "add", "A", "1", "2", "-o", path});
        EXPECT_EQ(refused.status, 2) << path;
        EXPECT_NE(refused.err.find("cellstore never writes the device's files"), std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(Read("places.dat"), places);
    unlink(Path("places.dat").c_str());
    EXPECT_EQ(Run({"place", "add", "A", "1", "2", "-o", Path("places.dat")}).status, 2);
    EXPECT_EQ(Files(), (std::vector<std::string>{"cells.dat"}));
    // A places.dat the device loads nothing from: it saves none over it, nor do we.
    Write("places.dat", LE32(0xFFFFFFFF) + places.substr(4));
    Outcome damaged = Run({"place", "add", "A", "1", "2", "-o", Path("x.dat")});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("saves none over it; nothing written"), std::string::npos);
    EXPECT_EQ(Files(), (std::vector<std::string>{"cells.dat", "places.dat"}));
    // A folder that is not there: nothing made.
    Write("places.dat", places);
    EXPECT_EQ(Run({"place", "add", "A", "1", "2", "-o", Path("no/x.dat")}).status, 5);
    // Through a link, the file at its end; a pipe or a device is never renamed over.
    Write("target.dat", "old");
    ASSERT_EQ(symlink("target.dat", Path("link.dat").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo.dat").c_str(), 0600), 0);
    EXPECT_EQ(Run({"place", "add", "A", "1", "2", "-o", Path("link.dat")}).status, 0);
    EXPECT_EQ(Read("target.dat"), Places({Place(u"Дом", {Key(1, 7)}), Place(u"A", {Key(1, 2)})}));
    Outcome pipe = Run({"place", "add", "A", "1", "2", "-o", Path("fifo.dat")});
    EXPECT_EQ(pipe.status, 5);
    EXPECT_NE(pipe.err.find("fifo.dat: is no plain file"), std::string::npos) << pipe.err;
    struct stat st;
    EXPECT_TRUE(lstat(Path("link.dat").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(lstat(Path("fifo.dat").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(Files(), (std::vector<std::string>{"cells.dat", "fifo.dat", "link.dat", "places.dat",
                                                 "target.dat"}));
}

TEST_F(Flap, MergeShortFoldsExcursionsIntoTheirPlace) {
    WriteNight();
    Outcome merged = Run({"stays", "--merge-short", "10"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out.substr(0, merged.out.find("\n\n") + 1),
              "Stays\n"
              "from          to             length  place\n"
              "06.05 21:55   06.05 22:00      0:05  (no place)\n"
              "06.05 22:00   07.05 01:00      3:00  Дом\n"
              "07.05 01:00   07.05 01:30      0:30  (no place)\n"
              "07.05 01:30   07.05 03:00      1:30  Дом\n"
              "07.05 03:00   07.05 03:10      0:10  (no place)\n"
              "07.05 03:10   07.05 07:00      3:50  Дом\n"
              "07.05 07:00   07.05 07:05      0:05  (no place)\n"
              "07.05 07:05   07.05 17:00      9:55  Work\n"
              "07.05 17:00   07.05 17:40      0:40  Дом\n"
              "07.05 17:40   -                   -  (no place)\n");

    // Through another place too; a way of no place is never merged across a place; a
    // return after exactly MIN stays apart; the last stay under way takes the merge.
    Write("places.dat", Places({Place(u"A", {Key(1, 7)}), Place(u"B", {Key(2, 7)})}));
    // A at 08:00, then STAYS stays of B and of no place in turn within the minute, A again
    // and no place from 09:00: the look-ahead holds at most 4,096 stays after A's.
    auto busy = [](int stays) {
        Bytes history = Record(5, 6, 8, 0, 1, 7);
        for (int i = 0; i < stays; ++i) {
            history += Record(5, 6, 8, 0, i % 2 == 0 ? 2 : 3, 7);
        }
        return history + Record(5, 6, 8, 0, 1, 7) + Record(5, 6, 9, 0, 3, 7);
    };
    struct {
        const char* what;
        Bytes history;
        const char* rows;
    } cases[] = {
        {"A, B for 4, A",
         Record(5, 6, 8, 0, 1, 7) + Record(5, 6, 9, 0, 2, 7) + Record(5, 6, 9, 4, 1, 7) +
             Record(5, 6, 10, 0, 3, 7),
         "06.05 08:00   06.05 10:00      2:00  A\n"
         "06.05 10:00   -                   -  (no place)\n"},
        {"none, A for 2, none",
         Record(5, 6, 8, 0, 3, 7) + Record(5, 6, 9, 0, 1, 7) + Record(5, 6, 9, 2, 4, 7) +
             Record(5, 6, 10, 0, 2, 7),
         "06.05 08:00   06.05 09:00      1:00  (no place)\n"
         "06.05 09:00   06.05 09:02      0:02  A\n"
         "06.05 09:02   06.05 10:00      0:58  (no place)\n"
         "06.05 10:00   -                   -  B\n"},
        {"A, away for 4, A, away for 4 through B and none, A, away for 4, A under way",
         Record(5, 6, 8, 0, 1, 7) + Record(5, 6, 8, 10, 3, 7) + Record(5, 6, 8, 14, 1, 7) +
             Record(5, 6, 9, 0, 2, 7) + Record(5, 6, 9, 2, 3, 7) + Record(5, 6, 9, 4, 1, 7) +
             Record(5, 6, 9, 30, 3, 7) + Record(5, 6, 9, 34, 1, 7),
         "06.05 08:00   -                   -  A\n"},
        {"A, B, away, B within 5 of B: B's own excursion once A's is over",
         Record(5, 6, 8, 0, 1, 7) + Record(5, 6, 8, 1, 2, 7) + Record(5, 6, 8, 30, 3, 7) +
             Record(5, 6, 8, 32, 2, 7) + Record(5, 6, 9, 0, 1, 7),
         "06.05 08:00   06.05 08:01      0:01  A\n"
         "06.05 08:01   06.05 09:00      0:59  B\n"
         "06.05 09:00   -                   -  A\n"},
        {"away for exactly 5",
         Record(5, 6, 8, 0, 1, 7) + Record(5, 6, 8, 10, 3, 7) + Record(5, 6, 8, 15, 1, 7),
         "06.05 08:00   06.05 08:10      0:10  A\n"
         "06.05 08:10   06.05 08:15      0:05  (no place)\n"
         "06.05 08:15   -                   -  A\n"},
        {"away with the clock set back: no time away",
         Record(5, 6, 8, 0, 1, 7) + Record(5, 6, 8, 30, 3, 7) + Record(5, 6, 8, 10, 1, 7) +
             Record(5, 6, 9, 0, 3, 7),
         "06.05 08:00   06.05 09:00      1:00  A\n"
         "06.05 09:00   -                   -  (no place)\n"},
        {"a return after 4,096 stays", busy(4096),
         "06.05 08:00   06.05 09:00      1:00  A\n"
         "06.05 09:00   -                   -  (no place)\n"},
        {"a return after 4,097 stays: too far, B's excursions merged instead", busy(4097),
         "06.05 08:00   06.05 08:00      0:00  A\n"
         "06.05 08:00   06.05 08:00      0:00  B\n"
         "06.05 08:00   06.05 09:00      1:00  A\n"
         "06.05 09:00   -                   -  (no place)\n"},
    };
    for (const auto& c : cases) {
        Write("cells.dat", c.history);
        Outcome stays = Run({"stays", "--merge-short", "5"});
        std::string rows = stays.out.substr(0, stays.out.find("\n\n") + 1);
        EXPECT_EQ(rows.substr(rows.find("place\n") + 6), c.rows) << c.what;
    }
}

TEST_F(Flap, MergeShortInHoursReportAndCalendar) {
    WriteNight();
    Outcome hours = Run({"hours", "--merge-short", "10", "--year", "2024", "--format", "csv"});
    EXPECT_EQ(hours.status, 0) << hours.err;
    EXPECT_EQ(hours.out,
              "period,place,first,last,minutes,hours\n"
              "2024-05-06,(no place),2024-05-06 21:55,2024-05-06 22:00,5,0:05\n"
              "2024-05-06,Дом,2024-05-06 22:00,2024-05-07 00:00,120,2:00\n"
              "2024-05-07,Дом,2024-05-07 00:00,2024-05-07 17:40,420,7:00\n"
              "2024-05-07,(no place),2024-05-07 01:00,2024-05-07 07:05,45,0:45\n"
              "2024-05-07,Work,2024-05-07 07:05,2024-05-07 17:00,595,9:55\n"
              "total,(no place),2024-05-06 21:55,2024-05-07 07:05,50,0:50\n"
              "total,Дом,2024-05-06 22:00,2024-05-07 17:40,540,9:00\n"
              "total,Work,2024-05-07 07:05,2024-05-07 17:00,595,9:55\n");
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    // The stays that ended in places: 14 apart, 5 merged.
    EXPECT_EQ(count(Run({"calendar", "--year", "2024"}).out, "BEGIN:VEVENT"), 14u);
    Outcome calendar = Run({"calendar", "--merge-short", "10", "--year", "2024"});
    EXPECT_EQ(count(calendar.out, "BEGIN:VEVENT"), 5u);
    EXPECT_EQ(count(calendar.out, "DTSTART:20240506T220000\r\nDTEND:20240507T010000"), 1u)
        << calendar.out;
    Outcome report = Run({"report", "--merge-short", "10", "--year", "2024"});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(count(report.out, "<title>Дом: 22:00 – 2024-05-07 01:00 (3:00)</title>"), 1u);
    EXPECT_EQ(count(report.out, "(0:03)</title>"), 0u);
    EXPECT_NE(Run({"report", "--year", "2024"}).out.find("(0:03)</title>"), std::string::npos);
}

// The report of the last 62 days reads the history again only from the stay where those
// days begin: the days it shows are those of a report that reads it all, merged or not.
TEST_F(Flap, ReportOfTheLastDaysAsOfTheWholeHistory) {
    Bytes earlier = Record(1, 2, 10, 0, 1, 7) + Record(1, 2, 10, 3, 2, 7) +
                    Record(1, 2, 10, 5, 1, 7) + Record(1, 2, 18, 0, 20, 7) +
                    Record(3, 1, 9, 0, 1, 7);  // work until 1 March, before the days shown
    Write("cells.dat", earlier + NightHistory());
    Write("places.dat", Places({Place(u"Дом", {Key(1, 7)}), Place(u"Work", {Key(20, 7)})}));
    auto week = [](const std::string& page) {
        size_t from = page.find("<section aria-labelledby=\"w2024-05-06\">");
        return from == std::string::npos ? ""
                                         : page.substr(from, page.find("</section>", from) - from);
    };
    for (std::vector<std::string> merge :
         {std::vector<std::string>{}, std::vector<std::string>{"--merge-short", "10"}}) {
        std::vector<std::string> args = {"report", "--year", "2024"};
        args.insert(args.end(), merge.begin(), merge.end());
        Outcome last = Run(args);
        args.insert(args.end(), {"--from", "2024-01-02"});
        Outcome whole = Run(args);
        ASSERT_EQ(last.status, 0) << last.err;
        EXPECT_NE(last.out.find("Shown: 2024-03-07 to 2024-05-07"), std::string::npos);
        EXPECT_EQ(whole.out.find("id=\"d2024-03-06\"") == std::string::npos, false);
        EXPECT_EQ(last.out.find("id=\"d2024-03-06\""), std::string::npos);
        EXPECT_NE(week(last.out), "");
        EXPECT_EQ(week(last.out), week(whole.out)) << (merge.empty() ? "apart" : "merged");
        EXPECT_EQ(week(last.out).find("(0:03)</title>") == std::string::npos, !merge.empty());
    }
}

}  // namespace
