// cellstore over folders of device files: what it prints, its exit status, and that
// the device's files stay as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run.h"

namespace {

// A day: home, the way to work, work (two records of one name in other letter case,
// with a cell of no place between them), the way back, home, and a Saturday at home.
Bytes DayHistory() {
    // The sample is 10 records of 8 bytes, and its order matters: expected tables elsewhere name
    // records by their index, such as record 4 for the arrival at Work. Cells 1 and 2 both belong
    // to Дом, so records 0 and 1 form one stay. The last two records are both at Дом too, so the
    // Saturday begins no new stay.
    return Record(3, 4, 18, 5, 1, 7) + Record(3, 5, 3, 0, 2, 7) + Record(3, 5, 7, 40, 10, 7) +
           Record(3, 5, 7, 55, 11, 7) + Record(3, 5, 8, 20, 20, 7) + Record(3, 5, 12, 0, 12, 7) +
           Record(3, 5, 12, 30, 21, 7) + Record(3, 5, 17, 30, 10, 7) + Record(3, 5, 18, 5, 1, 7) +
           Record(3, 8, 10, 0, 1, 7, true);
}

// Work and WORK are separate records on purpose. Code that compares names has to treat them as one
// place in the totals, yet print each stay under its own spelling.
Bytes DayPlaces() {
    return Places({Place(u"Дом", {Key(1, 7), Key(2, 7)}), Place(u"Work", {Key(20, 7)}),
                   Place(u"WORK", {Key(21, 7)})});
}

// Adds the sample day to the folder fixture. Tests that need other contents call Write themselves,
// and expected texts that count or index records of the sample day depend on DayHistory staying as
// it is.
class Cellstore : public DeviceFiles {
protected:
    void WriteDay() {
        Write("cells.dat", DayHistory());
        Write("places.dat", DayPlaces());
    }
};

// Covers the row layout by its edges. Cell numbers are padded to four digits but may take five
// (65535), the weekend mark shows as a star after the time, and a record of cell 0 and area 0
// still gets a row. A line feed or escape character in a name is printed as a question mark.
TEST_F(Cellstore, ShowListsRowsAsTheMonitor) {
    // 11 code units share the row with the cell identity, 12 stand alone.
    Write("cells.dat",
          Record(1, 1, 0, 0, 807, 512) + Record(12, 31, 23, 59, 65535, 65535, true) +
              Record(3, 15, 14, 7, 1, 2) + Record(3, 16, 9, 5, 3, 2) + Record(3, 16, 9, 6, 0, 0) +
              Record(5, 1, 6, 0, 4, 2) + Record(5, 2, 6, 0, 5, 2) + Record(5, 3, 6, 0, 6, 2) +
              Record(5, 4, 6, 0, 7, 2) + Record(5, 5, 6, 0, 8, 2) + Record(5, 6, 6, 0, 9, 2));
    // A damaged name's control characters would break the rows or work on the terminal.
    Write("places.dat",
          Places({Place(u"Elevenchars", {Key(1, 2)}), Place(u"Twelve chars", {Key(3, 2)}),
                  Place(u"Дом", {Key(4, 2)}), Place(u"a\nb\x1b[2J", {Key(5, 2)})}));
    Outcome all = Run({"show"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out,
              " 0  01.01 00:00   0807 0512\n"
              " 1  31.12 23:59*  65535 65535\n"
              " 2  15.03 14:07   0001 Elevenchars\n"
              " 3  16.03 09:05   Twelve chars\n"
              " 4  16.03 09:06   0000 0000\n"
              " 5  01.05 06:00   0004 Дом\n"
              " 6  02.05 06:00   0005 a?b?[2J\n"
              " 7  03.05 06:00   0006 0002\n"
              " 8  04.05 06:00   0007 0002\n"
              " 9  05.05 06:00   0008 0002\n"
              "10  06.05 06:00   0009 0002\n");

    // The index column keeps the width that the whole file needs, not the range shown: the single
    // row of --from=2 --to=2 still starts with a space, because the 11 records run up to index 10.
    // An end far past the last record, even one beyond 32 bits, is cut to the last record.
    struct {
        std::vector<std::string> args;
        const char* rows;
    } windows[] = {
        {{"show", "--from", "9"}, " 9  05.05 06:00   0008 0002\n10  06.05 06:00   0009 0002\n"},
        {{"show", "--from=2", "--to=2"}, " 2  15.03 14:07   0001 Elevenchars\n"},
        {{"show", "--to", "0"}, " 0  01.01 00:00   0807 0512\n"},
        {{"show", "--from", "11"}, ""},  // told on stderr: see below
        {{"show", "--from", "10", "--to", "99999999999"}, "10  06.05 06:00   0009 0002\n"},
    };
    for (const auto& window : windows) {
        Outcome shown = Run(window.args);
        EXPECT_EQ(shown.status, 0) << shown.err;
        // The rows are compared whole, padding included.
        EXPECT_EQ(shown.out, window.rows) << *window.args.begin();
        // The first character of rows is the terminating zero just when no row is expected, so
        // this asks for a message on stderr in that case and for silence in the others.
        EXPECT_EQ(shown.err.empty(), *window.rows != 0) << shown.err;
    }
    // A range past the end says so, and prints nothing.
    Outcome past = Run({"show", "--from", "20"});
    // An empty range counts as an answer and not as a failure, hence status 0 with the explanation
    // on stderr.
    EXPECT_EQ(past.status, 0);
    EXPECT_EQ(past.out, "");
    EXPECT_EQ(past.err, "cellstore: no record from 20 on: " + Path("cells.dat") +
                            " holds 11 (indexes from 0)\n");
}

// Two troubles at once, of different weight. The missing places.dat is only told, and the row
// falls back to the area number where the name would stand. The three stray bytes after the 8-byte
// record set the status to 1, though the whole record before them is still shown.
TEST_F(Cellstore, ShowWithoutPlacesShowsNumbersAndSaysWhy) {
    Write("cells.dat", Record(3, 15, 14, 7, 1, 2) + "\x01\x02\x03");
    Outcome shown = Run({"show"});
    EXPECT_EQ(shown.out, "0  15.03 14:07   0001 0002\n");
    EXPECT_EQ(shown.status, 1);  // the part of a record
    EXPECT_NE(shown.err.find("places.dat: no such file; no cell has a place name"),
              std::string::npos)
        << shown.err;
    EXPECT_NE(shown.err.find("cells.dat is damaged: offset 8: 3 bytes after the last whole record"),
              std::string::npos)
        << shown.err;
}

// The expected offsets follow from the layouts. A place is 128 bytes after the 4-byte count: a
// name of 32 code units (64 bytes), then 4-byte cell slots. Slot 1 of record 1 is thus at 4 + 128
// + 64 + 4 = 200, and a count of 4 needs 4 + 4 * 128 = 516 bytes.
TEST_F(Cellstore, CheckFindsEveryProblemWithItsPlace) {
    const Bytes home = Place(u"Home", {Key(1, 7)});
    const std::u16string longName = u"abcdefghijklmnopqrstuvwxyzABCDEF";  // 32 units, no room
    // A time code is ((month - 1) * 31 + day - 1) * 1440 plus the minute of the day, so 31.04
    // 07:00 is (93 + 30) * 1440 + 420 = 177540. The weekend mark adds 12 * 31 * 1440 = 535680,
    // which makes 1071360 the first code beyond the calendar. Larger codes are read modulo 535680:
    // 2000000 leaves 392960, day 272 and minute 1280, which is 25.09 21:20. 29.02 passes, since
    // the record holds no year.
    struct {
        const char* what;
        Bytes cells, places;
        std::vector<std::string> lines;  // every line that check prints about problems
    } cases[] = {
        {"sound files", DayHistory(), DayPlaces(), {}},
        {"a part of a record",
         Record(3, 5, 7, 0, 1, 7) + "\x01\x02\x03",
         Places({home}),
         {"cells.dat: offset 8: 3 bytes after the last whole record, a part of record 1 (never "
          "read)"}},
        {"time codes beyond the calendar, a run and one alone",
         Record(3, 5, 7, 0, 1, 7) + LE32(1071360) + LE32(1) + LE32(0xFFFFFFFF) + LE32(1) +
             Record(3, 5, 8, 0, 1, 7) + LE32(2000000) + LE32(1),
         Places({home}),
         {"cells.dat: records 1-2 (offsets 8-23): time code beyond the calendar, never written",
          "cells.dat: record 4 (offset 32): time code beyond the calendar, never written (time "
          "code 2000000, read as 25.09 21:20)"}},
        {"dates no calendar has",
         Record(4, 31, 7, 0, 1, 7) + Record(2, 29, 7, 0, 1, 7) + Record(2, 30, 7, 0, 1, 7),
         Places({home}),
         {"cells.dat: record 0 (offset 0): a date no calendar has, never written (time code "
          "177540, read as 31.04 07:00)",
          "cells.dat: record 2 (offset 16): a date no calendar has, never written (time code "
          "86820, read as 30.02 07:00)"}},
        {"an empty places.dat",
         Record(3, 5, 7, 0, 1, 7),
         "",
         {"places.dat: offset 0: 0 bytes, no whole count of places (the device writes at least "
          "the count's 4)"}},
        {"a negative count",
         Record(3, 5, 7, 0, 1, 7),
         LE32(0xFFFFFFFB) + home,
         {"places.dat: offset 0: the count of places is -5; the device loads no place from the "
          "file"}},
        {"a count the size does not hold",
         Record(3, 5, 7, 0, 1, 7),
         LE32(4) + home + home.substr(0, 40),
         {"places.dat: offset 0: the count of places is 4, which needs 516 bytes; the file has "
          "172",
          "places.dat: offset 132 (record 1): cut short, 40 of its 128 bytes (the rest read as "
          "zero)",
          "places.dat: records 2-3: missing"}},
        {"bytes after the last place",
         Record(3, 5, 7, 0, 1, 7),
         Places({home}) + "xyz",
         {"places.dat: offset 132: 3 bytes after the last of the 1 records (never read)"}},
        {"a name without terminator, a place without name or cells",
         Record(3, 5, 7, 0, 1, 7),
         Places({Place(longName, {Key(1, 7)}), Place(u"", {Key(2, 7)}), Place(u"Empty", {})}),
         {"places.dat: offset 4 (record 0): the name has no terminator in its 32 code units; the "
          "device keeps the first 31",
          "places.dat: offset 132 (record 1): the place has no name",
          "places.dat: offset 260 (record 2, \"Empty\"): the place has no cells; the device never "
          "saves such a place"}},
        {"a cell in two places, and twice in one",
         Record(3, 5, 7, 0, 1, 7),
         Places({Place(u"Home", {Key(1, 7), Key(2, 7)}), Place(u"Work", {Key(3, 7), Key(1, 7)}),
                 Place(u"Дача", {Key(4, 7), 0, Key(4, 7)})}),
         {"places.dat: offset 200 (record 1 \"Work\", slot 1): cell 0001 0007 is also in record "
          "0 \"Home\" (offset 68); the device takes it for \"Home\"",
          "places.dat: offset 332 (record 2 \"Дача\", slot 2): cell 0004 0007 stands in slot 0 of "
          "the same place too"}},
    };
    // Each case overwrites both files, so nothing of the previous case reaches the next one.
    for (const auto& c : cases) {
        Write("cells.dat", c.cells);
        Write("places.dat", c.places);
        Outcome checked = Run({"check"});
        std::string problems;
        size_t at = 0;
        while (at < checked.out.size()) {
            size_t end = checked.out.find('\n', at);
            std::string line = checked.out.substr(at, end - at);
            at = end + 1;
            // The closing line for each file is left out here, as it holds counts that the table
            // would otherwise have to repeat; CheckSumsUpEachFile compares those lines.
            if (line.find(", sound") == std::string::npos &&
                line.find(", damaged") == std::string::npos) {
                // Paths are printed with the test's own folder in front. Cutting the folder and
                // its slash lets the table name just cells.dat and places.dat.
                problems += line.substr(line.find(folder_) == 0 ? folder_.size() + 1 : 0) + "\n";
            }
        }
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += line + "\n";
        }
        // The lines are joined before the comparison, so their order counts, and a surplus or
        // missing problem fails as well.
        EXPECT_EQ(problems, expected) << c.what;
        // A single problem in either file is enough for status 1.
        EXPECT_EQ(checked.status, c.lines.empty() ? 0 : 1) << c.what << checked.err;
        // Damage is reported and not repaired: both files must hold the very bytes written above.
        EXPECT_EQ(Read("cells.dat"), c.cells) << c.what;
        EXPECT_EQ(Read("places.dat"), c.places) << c.what;
    }
}

// Run's output names the files by their full path, RunHere's by the bare name, so the two expected
// texts differ in form as well as in content.
TEST_F(Cellstore, CheckSumsUpEachFile) {
    WriteDay();
    Outcome sound = Run({"check"});
    EXPECT_EQ(sound.out, Path("cells.dat") + ": 10 records, sound\n" + Path("places.dat") +
                             ": 3 places, sound\n");
    EXPECT_EQ(sound.status, 0);
    // A missing places.dat gets its own line but does not count as damage. The status 1 below
    // comes from the one byte added after 10 records of 8 bytes, at offset 80.
    remove(Path("places.dat").c_str());
    Write("cells.dat", DayHistory() + "\x01");
    Outcome damaged = RunHere({"check"});
    EXPECT_EQ(damaged.out,
              "cells.dat: offset 80: 1 bytes after the last whole record, a part of record 10 "
              "(never read)\n"
              "cells.dat: 10 records, damaged\n"
              "places.dat: no such file: no place named yet\n");
    EXPECT_EQ(damaged.status, 1);
}

// The export puts the area before the cell, the other way round from show. A cell without a place
// keeps its row with an empty name, while the record of cell 0 and area 0 gets no row. The default
// encoding is cp1251, in which Дом is the bytes C4 EE EC.
TEST_F(Cellstore, ExportGivesTheDevicesBytes) {
    // 5 March 14:07, area 512, cell 807, in the place named Дом; then a cell of no place,
    // a record of no cell, and back.
    Write("cells.dat", Record(3, 5, 14, 7, 807, 512) + Record(3, 5, 15, 0, 808, 512) +
                           Record(3, 5, 15, 1, 0, 0) + Record(3, 6, 9, 0, 807, 512));
    Write("places.dat", Places({Place(u"Дом", {Key(807, 512)})}));
    const Bytes full =
        "05.03 14:07,512,807,\xC4\xEE\xEC\n05.03 15:00,512,808,\n06.03 09:00,512,807,"
        "\xC4\xEE\xEC\n";
    // The first row stands here twice on purpose: this form gives some rows double, and the test
    // holds it to those bytes. Folding equal neighbours into one would fail it.
    const Bytes namesOnly =
        "05.03 14:07,\xC4\xEE\xEC\n05.03 14:07,\xC4\xEE\xEC\n"
        "05.03 15:00,\n06.03 09:00,\xC4\xEE\xEC\n";
    struct {
        std::vector<std::string> args;
        Bytes csv;
    } cases[] = {
        {{"export"}, full},
        {{"export", "--encoding", "cp1251"}, full},
        {{"export", "--names-only"}, namesOnly},
        {{"export", "--encoding=utf8-bom"},
         "\xEF\xBB\xBF"
         "05.03 14:07,512,807,Дом\n05.03 15:00,512,808,\n06.03 09:00,512,807,Дом\n"},
    };
    // Every form is exported twice, to standard output and to a file, and both must give the same
    // bytes.
    for (const auto& c : cases) {
        Outcome exported = Run(c.args);
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, c.csv);
        // The same bytes into a file, through the exporter's own run.
        std::vector<std::string> toFile = c.args;
        // The output option goes after the case's own options, so the case without any other
        // option needs no special treatment.
        toFile.insert(toFile.end(), {"-o", Path("out.csv")});
        Outcome written = Run(toFile);
        EXPECT_EQ(written.status, 0) << written.err;
        // With a file as the target, standard output has to stay empty, or a caller that reads it
        // would get data it did not ask for.
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(Read("out.csv"), c.csv);
    }
}

// Letter case does not matter, the hyphen in utf-8 and cp-1251 may be left out, and windows-1251
// means cp1251. Only the bom spellings put the three mark bytes in front.
TEST_F(Cellstore, ExportTakesTheUsualSpellingsOfEncodings) {
    Write("cells.dat", Record(3, 5, 14, 7, 807, 512));
    Write("places.dat", Places({Place(u"Дом", {Key(807, 512)})}));
    const Bytes utf8 = "05.03 14:07,512,807,Дом\n", cp1251 = "05.03 14:07,512,807,\xC4\xEE\xEC\n";
    struct {
        const char* spelling;
        Bytes csv;
    } cases[] = {
        {"utf-8", utf8},
        {"UTF-8", utf8},
        {"utf8", utf8},
        {"Utf8", utf8},
        {"cp-1251", cp1251},
        {"CP1251", cp1251},
        {"Windows-1251", cp1251},
        {"WINDOWS-1251", cp1251},
        {"utf8-bom", "\xEF\xBB\xBF" + utf8},
        {"UTF-8-BOM", "\xEF\xBB\xBF" + utf8},
    };
    for (const auto& c : cases) {
        Outcome exported = Run({"export", "--encoding", c.spelling});
        EXPECT_EQ(exported.status, 0) << c.spelling << exported.err;
        EXPECT_EQ(exported.out, c.csv) << c.spelling;
    }
    // The spreadsheet form accepts UTF-8 only, so an odd spelling of the encoding must be resolved
    // before that rule is applied to it.
    Outcome spreadsheet =
        Run({"export", "--spreadsheet", "--encoding", "UTF-8-bom", "--year", "2024"});
    EXPECT_EQ(spreadsheet.status, 0) << spreadsheet.err;
}

// -o FILE is put in place whole: a reader of FILE meanwhile finds the old file or the
// new one, never a part; a run that fails leaves it as it was, and no file beside it.
TEST_F(Cellstore, AnOutputFileIsReplacedWhole) {
    // 200000 records make the export large enough for the reader thread to look at the file many
    // times while the run lasts. Days stay within 1 to 28, so every date is a real one.
    Bytes history;
    for (int i = 0; i < 200000; ++i) {
        history += Record(3, 1 + i % 28, i % 24, i % 60, 1 + i % 3, 7);
    }
    Write("cells.dat", history);
    Write("places.dat", Places({Place(u"Дом", {Key(1, 7)})}));
    const Bytes before = "an earlier file\n";
    Write("out.csv", before);
    // The mode is set by hand so that a replacement file which merely took the default mode would
    // show up in the check below.
    ASSERT_EQ(chmod(Path("out.csv").c_str(), 0640), 0);
    // The link's target is relative and is resolved from the folder the link is in, so it means
    // out.csv beside it.
    ASSERT_EQ(symlink("out.csv", Path("link.csv").c_str()), 0);
    // Exported to standard output first, which gives the reader the complete new contents to
    // compare with before the file is replaced.
    Outcome expected = Run({"export"});
    ASSERT_EQ(expected.status, 0);
    // The flag is atomic because two threads use it. The plain counter below it is written by the
    // reader alone and looked at only after the join.
    std::atomic<bool> done(false);
    size_t parts = 0;  // what the reader found that was neither file
    std::thread reader([&] {
        while (!done) {
            Bytes seen = Read("out.csv");
            // The conditional covers the whole comparison: a reading equal to either file adds 0,
            // anything else adds 1, an empty or missing file included.
            parts += seen == before || seen == expected.out ? 0 : 1;
        }
    });
    Outcome written = Run({"export", "-o", Path("link.csv")});
    // Must come before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(parts, 0u);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(Read("out.csv"), expected.out);
    struct stat st;
    // lstat looks at the link itself. stat would follow it and report a plain file, even if the
    // link had been replaced.
    ASSERT_EQ(lstat(Path("link.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(Path("out.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // No year fits: nothing is written, the file stays.
    Write("cells.dat", Record(5, 6, 6, 45, 1, 7, true) + Record(5, 11, 9, 0, 2, 7, true));
    Write("out.csv", before);
    // The records mark both 6 and 11 May as weekend. Five days after a Saturday is a Thursday and
    // after a Sunday a Friday, so no year can satisfy both marks and the run stops with status 1.
    Outcome none = Run({"export", "--spreadsheet", "-o", Path("out.csv")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(Read("out.csv"), before);
    // Looks for a working file left by the runs above, the successful one and the refused one. The
    // leading dot in the searched text keeps out.csv itself from matching.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename().string().find(".out.csv"), std::string::npos)
            << entry.path();
    }
    // Nor the log store's working files, also where there is none yet: a cells.cut
    // made there would be taken for an emptying cut short.
    for (const char* name : {"cells.cut", "places.new"}) {
        // Neither name exists in the folder at this point, so the refusal has to go by the name
        // and not by comparing with a file already there.
        Outcome cut = Run({"export", "-o", Path(name)});
        EXPECT_EQ(cut.status, 2) << name;
        EXPECT_NE(cut.err.find("never writes the device's files"), std::string::npos) << cut.err;
        EXPECT_NE(stat(Path(name).c_str(), &st), 0) << name;
    }
    // Nor through a link outside the folder to such a name, for each command of -o.
    ASSERT_EQ(symlink(Path("cells.cut").c_str(), (folder_ + ".cut.csv").c_str()), 0);
    // The link stands beside the folder and points to a file that does not exist. The command must
    // find where the link leads before it creates anything, and stat, which follows links, shows
    // that cells.cut was not made.
    for (const char* command : {"export", "report", "calendar"}) {
        Outcome cut = RunHere({command, "--year", "2024", "-o", folder_ + ".cut.csv"});
        EXPECT_EQ(cut.status, 2) << command;
        EXPECT_NE(cut.err.find("never writes the device's files"), std::string::npos) << cut.err;
        EXPECT_NE(stat(Path("cells.cut").c_str(), &st), 0) << command;
    }
    // The link is outside the test's folder, so it is removed here by hand.
    unlink((folder_ + ".cut.csv").c_str());
}

TEST_F(Cellstore, ExportQuotesNamesAsSkarnDoes) {
    Write("cells.dat", Record(3, 5, 14, 7, 1, 2) + Record(3, 5, 15, 7, 3, 2));
    Write("places.dat",
          Places({Place(u"Tom, Jerry", {Key(1, 2)}), Place(u"The \"Inn\"", {Key(3, 2)})}));
    // A comma or a quote in the name brings quotes around the field, and each quote inside is
    // doubled: The "Inn" becomes "The ""Inn""" in the file.
    const Bytes quoted = "05.03 14:07,2,1,\"Tom, Jerry\"\n05.03 15:07,2,3,\"The \"\"Inn\"\"\"\n";
    EXPECT_EQ(Run({"export"}).out, quoted);
    EXPECT_EQ(Run({"export", "--quote"}).out, quoted);  // as it was asked for before
}

// Separates what the export can do without from what stops it. A missing places.dat only leaves
// the names empty, with status 0, but a places.dat with a bad count ends the run with status 1.
TEST_F(Cellstore, ExportNeedsWhatTheExporterNeeds) {
    Write("cells.dat", Record(3, 5, 14, 7, 1, 2));
    // Before the first naming the PC's export still runs, every name empty.
    Outcome noPlaces = Run({"export", "-o", Path("out.csv")});
    EXPECT_EQ(noPlaces.status, 0);
    EXPECT_NE(noPlaces.err.find("places.dat: no such file; no cell has a place name, every name "
                                "is empty"),
              std::string::npos)
        << noPlaces.err;
    EXPECT_EQ(Read("out.csv"), "05.03 14:07,2,1,\n");

    // These four bytes read as a signed count of -1.
    Write("places.dat", LE32(0xFFFFFFFF));
    Outcome refused = Run({"export"});
    EXPECT_EQ(refused.status, 1);
    // The refusal comes before the first row, so a caller does not receive part of an export.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("the device's exporter refuses the file"), std::string::npos);

    // Never over the device's own files, also through another name.
    Write("places.dat", Places({Place(u"A", {Key(1, 2)})}));
    // A hard link is the same file under a second name, with nothing in its path to show it.
    // Comparing paths would miss it, and the export would overwrite the history.
    ASSERT_EQ(link(Path("cells.dat").c_str(), Path("other").c_str()), 0);
    for (const char* target : {"cells.dat", "places.dat", "other"}) {
        Outcome over = Run({"export", "-o", Path(target)});
        EXPECT_EQ(over.status, 2) << target;
        EXPECT_NE(over.err.find("cellstore never writes the device's files"), std::string::npos);
    }
    EXPECT_EQ(Read("cells.dat"), Record(3, 5, 14, 7, 1, 2));

    // A pipe is written in place, to its reader.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    Bytes piped;
    // Opening a pipe for reading waits for a writer, so the reader needs its own thread; otherwise
    // the test would block here before the export could start.
    std::thread reader([&] { piped = Read("pipe"); });
    Outcome intoPipe = Run({"export", "-o", Path("pipe")});
    // If the export did not open the pipe, the reader still waits in its open. This opens the
    // writing end and closes it at once, which gives the reader an end of file so that the join
    // returns. With no reader left the open fails, and closing -1 does nothing.
    close(open(Path("pipe").c_str(), O_WRONLY | O_NONBLOCK));  // a reader left waiting ends
    reader.join();
    EXPECT_EQ(intoPipe.status, 0) << intoPipe.err;
    // Putting a finished file in the pipe's place would leave this reader with nothing, so the
    // bytes must go through the pipe itself.
    EXPECT_EQ(piped, "05.03 14:07,2,1,A\n");

    Outcome noFolder = Run({"export", "-o", Path("missing/out.csv")});
    EXPECT_EQ(noFolder.status, 5);
    EXPECT_NE(noFolder.err.find("missing/out.csv: cannot be made"), std::string::npos)
        << noFolder.err;
}

TEST_F(Cellstore, StaysShowWhereTheDayWent) {
    WriteDay();
    Outcome stays = Run({"stays"});
    EXPECT_EQ(stays.status, 0) << stays.err;
    // Neighbouring records of one place, or of no place, join into one stay. The last stay has no
    // end, shows dashes and is left out of the totals, so Дом counts only 13:35. Work and WORK add
    // up to 3:40 + 5:00 = 8:40 under the first spelling. The day 08.03 has no line because no stay
    // begins on it.
    EXPECT_EQ(stays.out,
              "Stays\n"
              "from          to             length  place\n"
              "04.03 18:05   05.03 07:40     13:35  Дом\n"
              "05.03 07:40   05.03 08:20      0:40  (no place)\n"
              "05.03 08:20   05.03 12:00      3:40  Work\n"
              "05.03 12:00   05.03 12:30      0:30  (no place)\n"
              "05.03 12:30   05.03 17:30      5:00  WORK\n"
              "05.03 17:30   05.03 18:05      0:35  (no place)\n"
              "05.03 18:05   -                   -  Дом\n"
              "\n"
              "Days: the first and the last stay begun on each day\n"
              "04.03   first 18:05 Дом, last 18:05 Дом\n"
              "05.03   first 07:40 (no place), last 18:05 Дом\n"
              "\n"
              "Time per place, of the stays that ended\n"
              "   13:35  Дом\n"
              "    8:40  Work\n"
              "    1:45  (no place)\n");
}

TEST_F(Cellstore, StayLengthsAcrossMonthsAndYears) {
    // 28 February to 1 March counts the 29th; 31 December to 1 January is a night;
    // weekend days count as any other; a clock set back an hour takes no time.
    Write("cells.dat", Record(2, 28, 22, 0, 1, 1) + Record(3, 1, 6, 0, 2, 1) +
                           Record(4, 30, 23, 0, 1, 1) + Record(5, 1, 1, 0, 2, 1, true) +
                           Record(12, 31, 22, 0, 1, 1) + Record(1, 1, 7, 30, 2, 1) +
                           Record(10, 25, 2, 50, 1, 1) + Record(10, 25, 2, 10, 2, 1) +
                           Record(10, 25, 9, 0, 1, 1));
    Write("places.dat", Places({Place(u"A", {Key(1, 1)}), Place(u"B", {Key(2, 1)})}));
    Outcome stays = Run({"stays"});
    // Without a year the lengths assume a leap day: 2 + 24 + 6 = 32 hours from 28.02 22:00 to
    // 01.03 06:00. From 01.03 06:00 to 30.04 23:00 are 60 days and 17 hours, 1457:00. January
    // after December counts as the next year, but 02:10 after 02:50 on the same day gives 0:00 and
    // not nearly a year.
    const std::string lines[] = {
        "28.02 22:00   01.03 06:00     32:00  A\n", "01.03 06:00   30.04 23:00   1457:00  B\n",
        "30.04 23:00   01.05 01:00*     2:00  A\n", "01.05 01:00*  31.12 22:00   5877:00  B\n",
        "31.12 22:00   01.01 07:30      9:30  A\n", "25.10 02:50   25.10 02:10      0:00  A\n",
        "25.10 02:10   25.10 09:00      6:50  B\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(stays.out.find(line), std::string::npos) << line << stays.out;
    }
    // With the year given, its calendar: 2023 has no 29th of February, 2024 has.
    EXPECT_NE(Run({"stays", "--year", "2023"})
                  .out.find("2023-02-28 22:00   2023-03-01 06:00      8:00  A\n"),
              std::string::npos);
    // The same two records as in the 2023 run differ by exactly the 24 hours of the leap day,
    // 32:00 against 8:00.
    EXPECT_NE(Run({"stays", "--year", "2024"})
                  .out.find("2024-02-28 22:00   2024-03-01 06:00     32:00  A\n"),
              std::string::npos);
}

TEST_F(Cellstore, ActionsReplayThePlaceTransitions) {
    WriteDay();
    Outcome actions = Run({"actions"});
    EXPECT_EQ(actions.status, 0) << actions.err;
    // The first column is the index of the record that caused the action. Indexes 1, 3 and 9 are
    // absent because the place did not change there. Leaving for a cell of no place gives an out_
    // alone, and the arrival follows with a later record.
    EXPECT_EQ(actions.out,
              "0  04.03 18:05   in_Дом.lnk\n"
              "2  05.03 07:40   out_Дом.lnk\n"
              "4  05.03 08:20   in_Work.lnk\n"
              "5  05.03 12:00   out_Work.lnk\n"
              "6  05.03 12:30   in_WORK.lnk\n"
              "7  05.03 17:30   out_WORK.lnk\n"
              "8  05.03 18:05   in_Дом.lnk\n");

    // From one place straight into another: out_ first; between records of one name in
    // other letter case nothing; the end of the history opens nothing.
    Write("cells.dat", Record(3, 5, 8, 0, 1, 7) + Record(3, 5, 9, 0, 2, 7) +
                           Record(3, 5, 10, 0, 3, 7) + Record(3, 5, 11, 0, 4, 7));
    // Cell 3 carries wORK, which equals Work when letter case is ignored, so record 2 gives no
    // row. The later departure uses the spelling of the arrival, out_Work.lnk.
    Write("places.dat", Places({Place(u"Home", {Key(1, 7)}), Place(u"Work", {Key(2, 7)}),
                                Place(u"wORK", {Key(3, 7)}), Place(u"Gym", {Key(4, 7)})}));
    EXPECT_EQ(Run({"actions"}).out,
              "0  05.03 08:00   in_Home.lnk\n"
              "1  05.03 09:00   out_Home.lnk\n"
              "1  05.03 09:00   in_Work.lnk\n"
              "3  05.03 11:00   out_Work.lnk\n"
              "3  05.03 11:00   in_Gym.lnk\n");

    // A name that cannot be part of a file name has no shortcut on the device: the
    // monitor opens none, and the row says so.
    Write("places.dat", Places({Place(u"a/b", {Key(1, 7)}), Place(u"Кафе \"Ромашка\"", {Key(2, 7)}),
                                Place(u"Gym", {Key(4, 7)})}));
    // Cell 3 has no place in this list, so Кафе "Ромашка" is left at record 2, an hour before the
    // arrival at Gym. The slash and the quotes are what keep the first two names out of a file
    // name.
    EXPECT_EQ(Run({"actions"}).out,
              "0  05.03 08:00   in to a/b: no shortcut, the name cannot be part of a file name\n"
              "1  05.03 09:00   out of a/b: no shortcut, the name cannot be part of a file name\n"
              "1  05.03 09:00   in to Кафе \"Ромашка\": no shortcut, the name cannot be part of "
              "a file name\n"
              "2  05.03 10:00   out of Кафе \"Ромашка\": no shortcut, the name cannot be part "
              "of a file name\n"
              "3  05.03 11:00   in_Gym.lnk\n");
    // In JSON the missing shortcut is null and not an explaining text, so a program can tell it
    // from a file name.
    Outcome json = Run({"actions", "--format", "json"});
    EXPECT_NE(json.out.find("\"action\": \"in\", \"place\": \"a/b\", \"shortcut\": null}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"place\": \"Gym\", \"shortcut\": \"in_Gym.lnk\"}"), std::string::npos)
        << json.out;
}

// Status 2 is a wrong command line, 3 something missing, 4 something that cannot be read. No file
// exists while the table runs, yet the usage errors still give 2 and not 3: the command line is
// judged before the history is looked for.
TEST_F(Cellstore, ErrorsHaveTheirStatus) {
    struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"show"}, 3, "cells.dat: no such file"},
        {{"frobnicate"}, 2, "no command 'frobnicate'"},
        {{"show", "--names-only"}, 2, "'--names-only' is no option of this command"},
        {{"show", "--from", "-1"}, 2, "not a record index: '-1'"},
        {{"show", "--from", "3", "--to", "2"}, 2, "--from is after --to"},
        {{"export", "--encoding", "latin1"}, 2, "no encoding 'latin1'"},
        {{"show", "--format", "xml"}, 2, "no format 'xml'"},
        {{"export", "--year", "24"}, 2, "not a year: '24'"},
        {{"export", "--dates", "device", "--year", "2024"}, 2, "--year gives ISO dates"},
        {{"export", "--spreadsheet", "--encoding", "cp1251"}, 2, "--spreadsheet writes UTF-8"},
        {{"check", "--dates", "iso"}, 2, "'--dates' is no option of this command"},
        {{"show", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"export", "-o"}, 2, "-o needs a value"},
        {{"export", "-o", "a\\b.csv"}, 2, "holds a backslash"},
        {{"check", "extra"}, 2, "'extra' is no option of this command"},
    };
    for (const auto& c : cases) {
        Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // Messages go to stderr alone, so a caller that reads the output of a failed run finds
        // nothing in it.
        EXPECT_EQ(outcome.out, "");
    }
    Outcome nothing = RunHere({});
    EXPECT_EQ(nothing.status, 2);
    // A search backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(nothing.err.rfind("Usage: cellstore", 0), 0u);

    // A folder or a device where the history should be cannot be read; a missing folder
    // is missing.
    ASSERT_EQ(mkdir(Path("cells.dat").c_str(), 0755), 0);
    Outcome folder = Run({"check"});
    EXPECT_EQ(folder.status, 4);
    EXPECT_NE(folder.err.find("cells.dat: is a folder"), std::string::npos) << folder.err;
    // remove also deletes an empty folder, and the name must be free for the link that follows.
    remove(Path("cells.dat").c_str());
    // Reading this device does not come to an end, so the kind of file has to be checked before
    // its contents are read.
    ASSERT_EQ(symlink("/dev/zero", Path("cells.dat").c_str()), 0);
    Outcome device = Run({"show"});
    EXPECT_EQ(device.status, 4);
    EXPECT_NE(device.err.find("cells.dat: is no plain file"), std::string::npos) << device.err;
    Outcome noFolder = RunHere({"-d", Path("nowhere"), "stays"});
    EXPECT_EQ(noFolder.status, 3);
    EXPECT_EQ(noFolder.err, "cellstore: " + Path("nowhere") + ": no such folder\n");
}

// Every write to /dev/full fails for want of space. The outputs here are short enough to wait in a
// buffer until the end, so the commands must check the final flush too before they settle on their
// status.
TEST_F(Cellstore, AFullOutputIsReported) {
    WriteDay();
    for (const char* command : {"show", "export", "stays", "actions", "check"}) {
        Outcome full = Run({command}, "/dev/full");
        EXPECT_EQ(full.status, 5) << command;
        EXPECT_NE(full.err.find("writing the output failed: No space left on device"),
                  std::string::npos)
            << full.err;
    }
    // Here the message names the target, where the one for standard output speaks only of the
    // output. The device is opened and written in place, so the failure is one of writing and not
    // of making the file.
    Outcome file = Run({"export", "--spreadsheet", "-o", "/dev/full"});
    EXPECT_EQ(file.status, 5);
    EXPECT_NE(file.err.find("/dev/full: writing failed: No space left on device"),
              std::string::npos)
        << file.err;
    Outcome made = Run({"export", "-o", Path("no/such/out.csv")});
    EXPECT_EQ(made.status, 5);
    EXPECT_NE(made.err.find("out.csv: cannot be made: No such file or directory"),
              std::string::npos)
        << made.err;
}

// The folder and the options in every form getopt_long gives them, anywhere on the line.
TEST_F(Cellstore, TheCommandLineTakesOptionsAnywhere) {
    Write("cells.dat", Record(3, 5, 14, 7, 1, 2) + Record(3, 5, 15, 7, 3, 2));
    // Two records need a single digit for the index, and without a places.dat the rows end in the
    // area number. The note about the missing file goes to stderr and leaves the status at 0.
    const std::string shown = "0  05.03 14:07   0001 0002\n1  05.03 15:07   0003 0002\n";
    const std::string dir = folder_;
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-d" + dir, "show"}, shown},
        {{"--dir=" + dir, "show"}, shown},
        {{"show", "--dir", dir}, shown},
        {{"show", "-d", dir, "--to=0"}, "0  05.03 14:07   0001 0002\n"},
        {{"--from", "1", "-d", dir, "show"}, "1  05.03 15:07   0003 0002\n"},
        {{"-d", dir, "--", "show"}, shown},
        {{"--version"}, "cellstore 1.0\n"},
        {{"-V"}, "cellstore 1.0\n"},
        {{"show", "--version"}, "cellstore 1.0\n"},
    };
    for (const auto& c : cases) {
        // RunHere is used because the cases name the folder themselves, each in another form or
        // position.
        Outcome outcome = RunHere(c.args);
        EXPECT_EQ(outcome.status, 0) << c.args[0] << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.args[0];
    }
    // After "--" a word is a word: no command of that name.
    Outcome dashes = RunHere({"-d", dir, "show", "--", "--to=0"});
    EXPECT_EQ(dashes.status, 2);
    EXPECT_NE(dashes.err.find("'--to=0' is no option of this command"), std::string::npos)
        << dashes.err;
}

// The PC's forms of the export: encodings, ISO dates with the year, a header, the
// spreadsheet form and standard output as "-o -".
TEST_F(Cellstore, ExportInTheFormsOfAPc) {
    // Monday 6 May 2024, then Saturday 11 May: the year is found from the mark.
    Write("cells.dat", Record(5, 6, 6, 45, 1, 7) + Record(5, 11, 9, 0, 2, 7, true) +
                           Record(5, 11, 9, 5, 3, 7, true));
    // The names test three kinds of trouble: quotes that must be doubled, and a leading equals
    // sign or minus that a spreadsheet would take for a formula. Only the spreadsheet form puts an
    // apostrophe in front of the last two; the other forms leave them as they are.
    Write("places.dat", Places({Place(u"Кафе \"Ромашка\"", {Key(1, 7)}),
                                Place(u"=1+1", {Key(2, 7)}), Place(u"-5", {Key(3, 7)})}));
    // The file's time is the upper limit for the year that is looked for: a year in which the last
    // record would lie after it is ruled out.
    SetModified("cells.dat", 2024, 5, 13);
    const Bytes cafe1251 = "\"\xCA\xE0\xF4\xE5 \"\"\xD0\xEE\xEC\xE0\xF8\xEA\xE0\"\"\"";
    struct {
        std::vector<std::string> args;
        Bytes csv;
    } cases[] = {
        {{"export", "--encoding", "windows-1251"},
         "06.05 06:45,7,1," + cafe1251 + "\n11.05 09:00,7,2,=1+1\n11.05 09:05,7,3,-5\n"},
        {{"export", "--encoding=utf8", "--header"},
         "date,area,cell,place\n06.05 06:45,7,1,\"Кафе \"\"Ромашка\"\"\"\n"
         "11.05 09:00,7,2,=1+1\n11.05 09:05,7,3,-5\n"},
        {{"export", "--dates", "iso", "--year", "2019", "--names-only", "--encoding", "utf8"},
         "2019-05-06 06:45,\"Кафе \"\"Ромашка\"\"\"\n2019-05-06 06:45,\"Кафе \"\"Ромашка\"\"\"\n"
         "2019-05-11 09:00,=1+1\n2019-05-11 09:00,=1+1\n2019-05-11 09:05,-5\n"},
        {{"export", "--spreadsheet", "-o", "-"},
         "\xEF\xBB\xBF"
         "date,area,cell,place\n2024-05-06 06:45,7,1,\"Кафе \"\"Ромашка\"\"\"\n"
         "2024-05-11 09:00,7,2,'=1+1\n2024-05-11 09:05,7,3,'-5\n"},
    };
    for (const auto& c : cases) {
        Outcome exported = Run(c.args);
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, c.csv) << c.args[1];
    }
    struct stat st;
    // A lone dash means standard output, and this makes sure that it was not taken for a file name
    // as well.
    EXPECT_NE(stat(Path("-").c_str(), &st), 0) << "no file named -";

    // No year is given, so it is derived. 11 May must fall on a weekend and 6 May must not, which
    // from 2000 up to the file's time leaves seven years; the latest is taken and told on stderr.
    Outcome automatic = Run({"export", "--dates", "iso", "-o", Path("out.csv")});
    EXPECT_EQ(automatic.status, 0);
    EXPECT_NE(automatic.err.find("year 2024 taken, the latest of 7 years from 2000 on"),
              std::string::npos)
        << automatic.err;
    // The 17 characters are the ISO date, a space, the time and the comma after it.
    EXPECT_EQ(Read("out.csv").substr(0, 17), "2024-05-06 06:45,");

    // Written before the last record's day that year: 2019 is the latest that fits.
    SetModified("cells.dat", 2024, 5, 10);
    // With the file's time on 10 May 2024, a record of 11 May cannot be from 2024, so the next
    // earlier fitting year is taken.
    EXPECT_EQ(Run({"export", "--dates", "iso"}).out.substr(0, 17), "2019-05-06 06:45,");
    // A weekend mark on a Monday next to one on the Saturday after fits no year: an
    // error, and no file.
    Write("cells.dat", Record(5, 6, 6, 45, 1, 7, true) + Record(5, 11, 9, 0, 2, 7, true));
    Outcome none = Run({"export", "--spreadsheet", "-o", Path("none.csv")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no year from 2000 on fits"), std::string::npos) << none.err;
    EXPECT_NE(stat(Path("none.csv").c_str(), &st), 0);
}

// A --year that the weekend marks contradict is taken, and told with the years that fit.
TEST_F(Cellstore, YearAgainstTheWeekendMarksIsWarnedOf) {
    // Monday 6 May, Saturday 11 May, Monday 13 May: seven years fit up to the file's time.
    Write("cells.dat",
          Record(5, 6, 6, 45, 1, 7) + Record(5, 11, 9, 0, 2, 7, true) + Record(5, 13, 7, 30, 1, 7));
    Write("places.dat", Places({Place(u"Дом", {Key(1, 7)})}));
    // One day after the last record, so 2024 is still possible and leads the list in the warning.
    SetModified("cells.dat", 2024, 5, 14);
    const std::string warning = "does not fit the weekend marks of " + Path("cells.dat") +
                                "; the years from 2000 on that fit them and its time: 2024, 2019, "
                                "2014, 2013, 2008, 2003, 2002\n";
    // In 2023 the 6th of May is a Saturday without a mark and the 11th a Thursday with one. The
    // year given still wins: status 0, rows dated 2023, and the contradiction told on stderr.
    for (const char* command : {"export", "hours", "show"}) {
        Outcome given = Run({command, "--year", "2023"});
        EXPECT_EQ(given.status, 0) << command;
        EXPECT_NE(given.err.find("cellstore: warning: --year 2023 " + warning), std::string::npos)
            << command << ": " << given.err;
        EXPECT_NE(given.out.find("2023-05-06 "), std::string::npos) << given.out;
    }
    // 2019 is not the latest fitting year, but it agrees with the marks, so it is taken without a
    // warning.
    Outcome fits = Run({"export", "--year", "2019"});
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(fits.err.find("warning"), std::string::npos) << fits.err;
}

TEST_F(Cellstore, EveryCommandHasHelp) {
    for (const char* command : {"show", "check", "export", "stays", "actions"}) {
        Outcome help = RunHere({command, "--help"});
        EXPECT_EQ(help.status, 0);
        // The usage line must begin the text and name this very command, and the help command has
        // to print the same text as the option.
        EXPECT_EQ(help.out.rfind(std::string("Usage: cellstore [-d DIR] ") + command, 0), 0u)
            << help.out;
        EXPECT_EQ(RunHere({"help", command}).out, help.out);
    }
    Outcome main = RunHere({"--help"});
    EXPECT_EQ(main.status, 0);
    EXPECT_NE(main.out.find("Exit status:"), std::string::npos);
}

TEST_F(Cellstore, ReadsTheCurrentFolderAndNeverWrites) {
    WriteDay();
    struct stat before;
    ASSERT_EQ(stat(Path("cells.dat").c_str(), &before), 0);
    // Run inside the folder with no folder named, so the files of the current folder are the
    // default.
    EXPECT_EQ(RunHere({"show", "--to", "0"}).out, "0  04.03 18:05   0001 Дом\n");
    for (const char* command : {"show", "check", "export", "stays", "actions"}) {
        EXPECT_EQ(RunHere({command}).status, 0) << command;
    }
    EXPECT_EQ(Read("cells.dat"), DayHistory());
    EXPECT_EQ(Read("places.dat"), DayPlaces());
    struct stat after;
    ASSERT_EQ(stat(Path("cells.dat").c_str(), &after), 0);
    // Seconds and nanoseconds are both compared, so that even a rewrite with the same bytes would
    // be noticed.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(Cellstore, NamesOutsideAsciiReachTheFiles) {
    // The log store's paths are UTF-16: letters beyond the basic plane are pairs there.
    std::string inner = Path("Телефон 😀");
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    const Bytes cells = Record(3, 5, 14, 7, 1, 2);
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before the command reads them.
        std::ofstream(inner + "/cells.dat", std::ios::binary) << cells;
        std::ofstream(inner + "/places.dat", std::ios::binary)
            << Places({Place(u"Ёлка", {Key(1, 2)})});
    }
    Outcome written = RunHere({"-d", inner, "export", "-o", inner + "/выгрузка.csv"});
    EXPECT_EQ(written.status, 0) << written.err;
    // The capital Ё lies outside the unbroken run of Russian letters in cp1251, at A8, so a
    // conversion by a fixed distance would get this name wrong.
    EXPECT_EQ(Read(inner + "/выгрузка.csv"), "05.03 14:07,2,1,\xA8\xEB\xEA\xE0\n");
}

}  // namespace
