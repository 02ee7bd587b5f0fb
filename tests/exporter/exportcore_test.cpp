// The export run over the log store, through the bytes of the files: the CSV that a
// peer reads and what stays of cells.dat.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "databed.h"
#include "exportcore.h"

namespace {

const WCHAR Cells[] = TEXT("cells.dat");
const WCHAR Places[] = TEXT("places.dat");
const WCHAR Output[] = TEXT("export.csv");

struct Rec {
    WORD month, day, hour, minute;
    bool weekend;
    WORD lac, cellId;
};

Bytes RecordBytes(const Rec& r) {
    uint32_t month = r.month - 1u + (r.weekend ? 12u : 0u);
    uint32_t code = ((month * 31 + (r.day - 1u)) * 24 + r.hour) * 60 + r.minute;
    return LE32(code) + LE32((uint32_t)r.cellId | (uint32_t)r.lac << 16);
}

Bytes History(const std::vector<Rec>& records) {
    Bytes bytes;
    for (const Rec& r : records) {
        bytes += RecordBytes(r);
    }
    return bytes;
}

struct Place {
    WideText name;
    std::initializer_list<CellKey> cells;
};

Bytes PlacesFile(std::initializer_list<Place> places) {
    Bytes bytes = LE32((uint32_t)places.size());
    for (const Place& p : places) {
        bytes += PlaceBytes(p.name, p.cells);
    }
    return bytes;
}

class Export : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        NamesOnlyState = NamesOnlyStateRecord();  // a program just started
        // The path buffer is the log store's; the run builds its own paths in it.
        memcpy(output, DataFilePath(Output), sizeof output);
        DeleteFileW(output);
    }
    void TearDown() override {
        DeleteFileW(output);
        DataFolderTest::TearDown();
    }
    ExportOutcome Run(bool namesOnly, bool deleteSource) {
        return RunExport(output, namesOnly, deleteSource, DeviceCsvFormat);
    }
    Bytes Csv() { return ReadFileBytes(Output); }
    bool CsvExists() { return FileExists(Output); }

    WCHAR output[DataPathLength];
};

const CellKey Home = 807 | 512u << 16;

TEST_F(Export, ThePartsExampleInBothModes) {
    WriteFileBytes(Places, PlacesFile({{TEXT("Дом"), {Home}}}));
    WriteFileBytes(Cells, History({{3, 5, 14, 7, false, 512, 807}}));
    ASSERT_EQ(Run(false, false), ExportWritten);
    EXPECT_EQ(Csv(), Bytes("\x30\x35\x2E\x30\x33\x20\x31\x34\x3A\x30\x37\x2C\x35\x31\x32\x2C\x38"
                           "\x30\x37\x2C\xC4\xEE\xEC\x0A"));
    ASSERT_EQ(Run(true, false), ExportWritten);
    EXPECT_EQ(Csv(), Bytes("\x30\x35\x2E\x30\x33\x20\x31\x34\x3A\x30\x37\x2C\xC4\xEE\xEC\x0A"));
}

TEST_F(Export, EveryKindOfRecordInFullMode) {
    const CellKey keys[] = {1 | 2u << 16, 3 | 4u << 16, 5 | 6u << 16, 7 | 8u << 16, 9 | 10u << 16};
    WriteFileBytes(Places, PlacesFile({{TEXT("Ёлка ёж"), {0, keys[0]}},
                                       {TEXT("Київ"), {keys[1]}},
                                       {TEXT("abcdefghijklmnopqrstuvwxyz01234"), {keys[2]}},
                                       {TEXT("Tom, Jerry \"&\""), {keys[3]}},
                                       {TEXT("second holder"), {keys[0], keys[4]}}}));
    struct Case {
        Rec record;
        const char* line;
    } cases[] = {
        {{1, 1, 0, 0, false, 2, 1}, "01.01 00:00,2,1,\xA8\xEB\xEA\xE0 \xB8\xE6\n"},
        {{12, 31, 23, 59, true, 65535, 65535}, "31.12 23:59,65535,65535,\n"},  // no place
        {{6, 9, 8, 5, false, 0, 0}, ""},  // no cell: never written
        {{2, 29, 10, 30, true, 4, 3}, "29.02 10:30,4,3,\xCA\xE8?\xE2\n"},
        {{7, 4, 1, 2, false, 6, 5}, "04.07 01:02,6,5,abcdefghijklmnopqrstuvwxyz01234\n"},
        {{10, 10, 10, 10, false, 8, 7}, "10.10 10:10,8,7,\"Tom, Jerry \"\"&\"\"\"\n"},
        {{11, 20, 0, 1, false, 10, 9}, "20.11 00:01,10,9,second holder\n"},
    };
    std::vector<Rec> records;
    Bytes expected;
    for (const Case& c : cases) {
        records.push_back(c.record);
        expected += c.line;
    }
    WriteFileBytes(Cells, History(records) + Bytes("\x01\x02\x03", 3));  // and a piece of one
    ASSERT_EQ(Run(false, false), ExportWritten);
    EXPECT_EQ(Csv(), expected);
    EXPECT_EQ(ReadFileBytes(Cells), History(records) + Bytes("\x01\x02\x03", 3));
}

// A name holding a comma, a quote or a line break is one field between quotes, its
// quotes doubled; any other name, also one with a blank or a semicolon, stays bare.
TEST_F(Export, NamesThatWouldSplitTheLineAreQuotedInBothModes) {
    struct Case {
        WideText name;
        Bytes field;
    } cases[] = {
        {TEXT("Работа, офис 5"), "\"\xD0\xE0\xE1\xEE\xF2\xE0, \xEE\xF4\xE8\xF1 5\""},
        {TEXT("Кафе \"Ромашка\""), "\"\xCA\xE0\xF4\xE5 \"\"\xD0\xEE\xEC\xE0\xF8\xEA\xE0\"\"\""},
        {TEXT("\"\""), "\"\"\"\"\"\""},
        {TEXT("a\nb"), "\"a\nb\""},
        {TEXT("cr\r"), "\"cr\r\""},
        {TEXT(" Ёлки; 007 "), " \xA8\xEB\xEA\xE8; 007 "},
        {TEXT("=1+1"), "=1+1"},
        {WideText(31, '"'), Bytes(2 * 31 + 2, '"')},  // the longest name, all quotes
    };
    const CellKey named = 7 | 3u << 16, other = 8 | 3u << 16;
    for (const Case& c : cases) {
        WriteFileBytes(Places, PlacesFile({{c.name, {named}}, {TEXT("B"), {other}}}));
        WriteFileBytes(Cells, History({{5, 6, 6, 45, false, 3, 7}, {5, 6, 7, 0, false, 3, 8}}));
        ASSERT_EQ(Run(false, false), ExportWritten);
        EXPECT_EQ(Csv(), "06.05 06:45,3,7," + c.field + "\n06.05 07:00,3,8,B\n") << c.field;
        NamesOnlyState = NamesOnlyStateRecord();
        ASSERT_EQ(Run(true, false), ExportWritten);
        EXPECT_EQ(Csv(),
                  "06.05 06:45," + c.field + "\n06.05 06:45," + c.field + "\n06.05 07:00,B\n")
            << c.field;
    }
}

// Names-only lines by the records' places; 'A' and 'B' are places, '-' no place,
// '0' the record without a cell. Each run starts in a fresh program.
TEST_F(Export, NamesOnlyWritesTheRecordsAroundEachChange) {
    const CellKey a1 = 11 | 1u << 16, a2 = 12 | 1u << 16, b1 = 21 | 2u << 16, none = 99 | 9u << 16;
    WriteFileBytes(Places, PlacesFile({{TEXT("A"), {a1, a2}}, {TEXT("B"), {b1}}}));
    auto rec = [&](int minute, CellKey key) {
        return Rec{5, 1, 12, (WORD)minute, false, (WORD)(key >> 16), (WORD)(key & 0xFFFF)};
    };
    auto line = [](int minute, const char* name) {
        char text[64];
        snprintf(text, sizeof text, "01.05 12:%02d,%s\n", minute, name);
        return Bytes(text);
    };
    struct Case {
        const char* what;
        std::vector<CellKey> history;
        std::vector<std::pair<int, const char*>> lines;  // minute (= index) and name
    } cases[] = {
        {"A A B B A", {a1, a2, b1, b1, a1}, {{0, "A"}, {1, "A"}, {2, "B"}, {3, "B"}, {4, "A"}}},
        {"unnamed first", {none, none, a1, a2}, {{1, ""}, {2, "A"}}},
        {"no cell between", {a1, 0, a2}, {{0, "A"}, {0, "A"}, {2, "A"}}},
        {"one stay", {a1, a2, a1}, {{0, "A"}}},
        {"unnamed only", {none, none}, {}},
        {"unnamed last", {a1, none}, {{0, "A"}, {0, "A"}, {1, ""}}},
    };
    for (const Case& c : cases) {
        NamesOnlyState = NamesOnlyStateRecord();
        std::vector<Rec> records;
        for (size_t i = 0; i < c.history.size(); i++) {
            records.push_back(rec((int)i, c.history[i]));
        }
        WriteFileBytes(Cells, History(records));
        ASSERT_EQ(Run(true, false), ExportWritten) << c.what;
        Bytes expected;
        for (const auto& l : c.lines) {
            expected += line(l.first, l.second);
        }
        EXPECT_EQ(Csv(), expected) << c.what;
    }
}

TEST_F(Export, ASecondNamesOnlyRunGoesOnFromTheFirst) {
    const CellKey a = 11 | 1u << 16, b = 21 | 2u << 16;
    WriteFileBytes(Places, PlacesFile({{TEXT("A"), {a}}, {TEXT("B"), {b}}}));
    WriteFileBytes(Cells, History({{5, 1, 12, 0, false, 1, 11}, {5, 1, 12, 1, false, 2, 21}}));
    ASSERT_EQ(Run(true, false), ExportWritten);
    EXPECT_EQ(Csv(), Bytes("01.05 12:00,A\n01.05 12:00,A\n01.05 12:01,B\n"));
    ASSERT_EQ(Run(false, false), ExportWritten);  // full mode leaves the state alone
    ASSERT_EQ(Run(true, false), ExportWritten);
    EXPECT_EQ(Csv(), Bytes("01.05 12:01,B\n01.05 12:00,A\n01.05 12:00,A\n01.05 12:01,B\n"));
}

TEST_F(Export, MissingFilesMakeNoOutput) {
    WriteFileBytes(Cells, History({{3, 5, 14, 7, false, 512, 807}}));
    EXPECT_EQ(Run(false, true), ExportNoPlaces);
    EXPECT_FALSE(CsvExists());
    DeleteFileW(DataFilePath(Cells));
    WriteFileBytes(Places, PlacesFile({{TEXT("Дом"), {Home}}}));
    EXPECT_EQ(Run(false, true), ExportNoHistory);
    EXPECT_FALSE(CsvExists());
    EXPECT_FALSE(FileExists(Cells));
}

// A second tap on Export after an emptying finds nothing: the file it wrote stays.
TEST_F(Export, AnEmptyHistoryReplacesNoFile) {
    WriteFileBytes(Places, PlacesFile({{TEXT("Дом"), {Home}}}));
    WriteFileBytes(Output, Bytes("05.03 14:07,512,807,\xC4\xEE\xEC\n"));
    for (const Bytes& history : {Bytes(), Bytes("\x01\x02\x03\x04\x05", 5)}) {
        WriteFileBytes(Cells, history);
        EXPECT_EQ(Run(true, true), ExportNothing);
        EXPECT_EQ(Csv(), Bytes("05.03 14:07,512,807,\xC4\xEE\xEC\n"));
        EXPECT_EQ(ReadFileBytes(Cells), history);
    }
    DeleteFileW(output);
    EXPECT_EQ(Run(false, false), ExportNothing);
    EXPECT_FALSE(CsvExists());
}

// The device's own files, by any path to them: refused before anything is written.
TEST_F(Export, RefusesToWriteOverTheDevicesFiles) {
    Bytes places = PlacesFile({{TEXT("Дом"), {Home}}});
    Bytes history = History({{3, 5, 14, 7, false, 512, 807}});
    WriteFileBytes(Places, places);
    WriteFileBytes(Cells, history);
    WideText folder = DataFilePath(TEXT(""));
    WideText up =
        folder + TEXT("..\\") + folder.substr(folder.find_last_of('\\', folder.size() - 2) + 1);
    // The side and working files too, and a name whose file beside it would be one.
    WriteFileBytes(TEXT("cells.cut"), Bytes());
    WriteFileBytes(TEXT("cells.cut.new"), Bytes());
    WriteFileBytes(TEXT("places.new"), Bytes());
    std::vector<WideText> paths = {folder + TEXT("cells.dat"),  folder + TEXT("places.dat"),
                                   up + TEXT("cells.dat"),      up + TEXT(".\\places.dat"),
                                   folder + TEXT("cells.cut"),  folder + TEXT("cells.cut.new"),
                                   folder + TEXT("places.new"), folder + TEXT("places")};
#ifdef _WIN32
    // Letter case and the short name are the platform's own other spellings.
    paths.push_back(folder + TEXT("CELLS.Dat"));
    WCHAR shortPath[MAX_PATH];
    ASSERT_NE(GetShortPathNameW((folder + TEXT("places.dat")).c_str(), shortPath, MAX_PATH), 0u);
    paths.push_back(shortPath);
#endif
    for (const WideText& path : paths) {
        for (bool deleteSource : {false, true}) {
            EXPECT_EQ(RunExport(path.c_str(), false, deleteSource, DeviceCsvFormat),
                      ExportOntoDataFile);
            EXPECT_EQ(ReadFileBytes(Cells), history);
            EXPECT_EQ(ReadFileBytes(Places), places);
            EXPECT_EQ(ReadFileBytes(TEXT("places.new")), Bytes());
        }
    }
    DeleteFileW(DataFilePath(TEXT("cells.cut")));
    DeleteFileW(DataFilePath(TEXT("cells.cut.new")));
    DeleteFileW(DataFilePath(TEXT("places.new")));
    // Another file of the folder is written as any.
    EXPECT_EQ(RunExport((folder + TEXT("cells.csv")).c_str(), false, false, DeviceCsvFormat),
              ExportWritten);
    DeleteFileW((folder + TEXT("cells.csv")).c_str());
}

TEST_F(Export, EmptiesTheHistoryOnlyWhenAsked) {
    Bytes places = PlacesFile({{TEXT("Дом"), {Home}}});
    Bytes history = History({{3, 5, 14, 7, false, 512, 807}, {3, 5, 14, 8, false, 1, 2}});
    WriteFileBytes(Places, places);
    WriteFileBytes(Cells, history);
    ASSERT_EQ(Run(false, false), ExportWritten);
    EXPECT_EQ(ReadFileBytes(Cells), history);
    ASSERT_EQ(Run(false, true), ExportWritten);
    EXPECT_EQ(Csv(), Bytes("05.03 14:07,512,807,\xC4\xEE\xEC\n05.03 14:08,1,2,\n"));
    EXPECT_TRUE(FileExists(Cells));
    EXPECT_EQ(ReadFileBytes(Cells), Bytes());
    EXPECT_EQ(ReadFileBytes(Places), places);
}

// Records that come after the export's last one stay, in order, and only whole ones.
TEST_F(Export, EmptyingKeepsWhatCameAfterTheExport) {
    WriteFileBytes(Places, PlacesFile({}));
    Bytes exported = History({{1, 1, 0, 0, false, 1, 1}, {1, 1, 0, 1, false, 1, 2}});
    Bytes later = History({{1, 1, 0, 2, false, 1, 3}, {1, 1, 0, 3, false, 1, 4}});
    WriteFileBytes(Cells, exported);
    FILE* history = _wfopen(DataFilePath(Cells), TEXT("rb"));
    FILE* out = _wfopen(output, TEXT("wb"));
    ASSERT_TRUE(history && out);
    uint64_t taken = 0;
    EXPECT_TRUE(ExportRecords(history, out, false, DeviceCsvFormat, &taken));
    fclose(history);
    fclose(out);
    EXPECT_EQ(taken, 16u);
    WriteFileBytes(Cells, exported + later + Bytes("\x07\x07\x07", 3));
    EXPECT_TRUE(CutHistoryFront(taken));
    EXPECT_EQ(ReadFileBytes(Cells), later);
    // Emptied meanwhile to less than was exported: nothing of it is left to take.
    WriteFileBytes(Cells, later.substr(0, 8));
    EXPECT_FALSE(CutHistoryFront(taken));
    EXPECT_EQ(ReadFileBytes(Cells), later.substr(0, 8));
}

// An emptying killed half way: the next export finishes it first, and exports the
// records it kept once each.
TEST_F(Export, AnInterruptedEmptyingIsFinishedBeforeTheExport) {
    WriteFileBytes(Places, PlacesFile({}));
    Bytes exported = History({{1, 1, 0, 0, false, 1, 1}, {1, 1, 0, 1, false, 1, 2}});
    Bytes later = History({{1, 1, 0, 2, false, 1, 3}});
    // The later record moved over the first one, the file not cut yet.
    WriteFileBytes(Cells, later + exported.substr(8) + later);
    WriteFileBytes(TEXT("cells.cut"), LE32(8) + LE32(0) + LE32(~8u) + LE32(~0u) + later);
    ASSERT_EQ(Run(false, false), ExportWritten);
    EXPECT_EQ(Csv(), Bytes("01.01 00:02,1,3,\n"));
    EXPECT_EQ(ReadFileBytes(Cells), later);
    EXPECT_FALSE(FileExists(TEXT("cells.cut")));
}

// A full or failing store at any write of the output: the user is told, the earlier
// file at the path stays whole and nothing is left beside it, and the history stays
// as it was whatever was asked.
TEST_F(Export, AFailedOutputLeavesTheHistory) {
    Bytes places = PlacesFile({{TEXT("Дом"), {Home}}});
    WriteFileBytes(Places, places);
    // 20 lines go out in one write; 9,000 in several blocks, any of which can fail.
    for (int count : {20, 9000}) {
        std::vector<Rec> records;
        for (int i = 0; i < count; i++) {
            records.push_back({3, 5, (WORD)(i / 60 % 24), (WORD)(i % 60), false, 512, 807});
        }
        Bytes history = History(records);
        for (bool namesOnly : {false, true}) {
            WriteFileBytes(Cells, history);
            NamesOnlyState = NamesOnlyStateRecord();
            ASSERT_EQ(Run(namesOnly, false), ExportWritten);
            Bytes whole = Csv();
            DeleteFileW(output);
            const Bytes earlier = "01.01 00:00,1,1,\n";
            for (int n = 1;; n++) {
                WriteFileBytes(Cells, history);
                WriteFileBytes(Output, earlier);
                NamesOnlyState = NamesOnlyStateRecord();
                FailWriteNumber(n);
                ExportOutcome outcome = Run(namesOnly, true);
                int made = WritesMade();
                FailWriteNumber(0);
                std::string what = std::to_string(count) + " records, names only " +
                                   std::to_string(namesOnly) + ", write " + std::to_string(n);
                if (made < n) {
                    EXPECT_EQ(outcome, ExportWritten) << what;
                    EXPECT_EQ(ReadFileBytes(Cells), Bytes()) << what;
                    break;
                }
                if (outcome == ExportNotEmptied) {
                    // The emptying failed: the CSV is whole, and the history is either
                    // as it was or, once the next start has finished the side file, empty.
                    EXPECT_EQ(Csv(), whole) << what;
                    EXPECT_TRUE(FinishHistoryCut()) << what;
                    Bytes left = ReadFileBytes(Cells);
                    EXPECT_TRUE(left == history || left == Bytes()) << what;
                    EXPECT_FALSE(FileExists(TEXT("cells.cut"))) << what;
                    continue;
                }
                EXPECT_EQ(outcome, n == 1 ? ExportCannotCreate : ExportWriteFailed) << what;
                EXPECT_EQ(ReadFileBytes(Cells), history) << what;
                EXPECT_EQ(ReadFileBytes(Places), places) << what;
                EXPECT_EQ(Csv(), earlier) << what;
                EXPECT_FALSE(FileExists(TEXT("export.csv.new"))) << what;
            }
        }
    }
}

// A history whose lines fill several output blocks, over more cells than the run
// remembers at once, against lines made here one by one with the C library.
TEST_F(Export, ALongHistoryGivesEveryLine) {
    auto key = [](int cell, int lac) { return MakeCellKey((WORD)cell, (WORD)lac); };
    const CellKey named[] = {key(1, 10),    key(2, 10), key(3, 65535),
                             key(65535, 4), key(5, 0),  key(600, 77)};
    const char* names[] = {"\xC4\xEE\xEC",  "\xC4\xEE\xEC",     "abcdefghijklmnopqrstuvwxyz01234",
                           "\xCA\xE8?\xE2", "\xA8\xEB\xEA\xE0", "\xA8\xEB\xEA\xE0"};
    WriteFileBytes(Places, PlacesFile({{TEXT("Дом"), {named[0], named[1]}},
                                       {TEXT("abcdefghijklmnopqrstuvwxyz01234"), {named[2]}},
                                       {TEXT("Київ"), {named[3]}},
                                       {TEXT("Ёлка"), {named[4], named[5]}}}));
    // Stays of three records: a named place, then an unnamed cell of 900 or, now and
    // then, a record without a cell.
    std::vector<Rec> records;
    std::vector<std::string> recordNames;
    for (int i = 0; i < 9000; i++) {
        int stay = i / 3;
        CellKey k = named[stay / 2 % 6];
        const char* name = names[stay / 2 % 6];
        if (stay % 2 == 1) {
            k = stay % 50 == 1 ? 0 : key(100 + stay * 37 % 900, 300 + stay % 7);
            name = "";
        }
        records.push_back({(WORD)(i % 12 + 1), (WORD)(i % 31 + 1), (WORD)(i % 24), (WORD)(i % 60),
                           i % 2 == 1, (WORD)(k >> 16), (WORD)(k & 0xFFFF)});
        recordNames.push_back(name);
    }
    auto line = [](const Rec& r, const std::string& name, bool full) {
        char text[128] = "";
        if (r.lac != 0 || r.cellId != 0) {
            if (full) {
                snprintf(text, sizeof text, "%02u.%02u %02u:%02u,%u,%u,%s\n", r.day, r.month,
                         r.hour, r.minute, r.lac, r.cellId, name.c_str());
            } else {
                snprintf(text, sizeof text, "%02u.%02u %02u:%02u,%s\n", r.day, r.month, r.hour,
                         r.minute, name.c_str());
            }
        }
        return Bytes(text);
    };
    Bytes full, namesOnly;
    Rec lastRecord = {};
    std::string lastName;
    for (size_t i = 0; i < records.size(); i++) {
        full += line(records[i], recordNames[i], true);
        if (recordNames[i] != lastName) {
            namesOnly += line(lastRecord, lastName, false);
            namesOnly += line(records[i], recordNames[i], false);
            lastName = recordNames[i];
        }
        lastRecord = records[i];
    }
    ASSERT_GT(namesOnly.size(), 1u << 16);
    WriteFileBytes(Cells, History(records) + Bytes("\x01\x02\x03\x04\x05", 5));
    ASSERT_EQ(Run(false, false), ExportWritten);
    // Where the files part, rather than all of both.
    auto firstDifference = [](const Bytes& a, const Bytes& b) {
        return std::mismatch(a.begin(), a.begin() + (ptrdiff_t)std::min(a.size(), b.size()),
                             b.begin())
                   .first -
               a.begin();
    };
    Bytes csv = Csv();
    EXPECT_EQ(csv.size(), full.size());
    EXPECT_EQ(firstDifference(csv, full), (ptrdiff_t)std::min(csv.size(), full.size()));
    ASSERT_EQ(Run(true, false), ExportWritten);
    csv = Csv();
    EXPECT_EQ(csv.size(), namesOnly.size());
    EXPECT_EQ(firstDifference(csv, namesOnly), (ptrdiff_t)std::min(csv.size(), namesOnly.size()));
}

// More distinct cells than the export keeps (the rest looked up each time), met twice;
// two records with the same name are one stay in names-only mode, one whose name differs
// only in letter case is another.
TEST_F(Export, AHistoryOfMoreCellsThanTheCacheHolds) {
    const int cells = 110000;
    auto key = [](int cell) { return MakeCellKey((WORD)(cell % 50000 + 1), (WORD)(cell / 50000)); };
    WriteFileBytes(Places, PlacesFile({{TEXT("Дом"), {key(3), key(70000)}},
                                       {TEXT("Дом"), {key(4), key(109999)}},
                                       {TEXT("дом"), {key(5)}},
                                       {TEXT("Кафе \"Ромашка\""), {key(6), key(100000)}}}));
    auto nameOf = [&](CellKey k) -> std::string {
        if (k == key(3) || k == key(70000) || k == key(4) || k == key(109999)) {
            return "\xC4\xEE\xEC";
        }
        if (k == key(5)) {
            return "\xE4\xEE\xEC";
        }
        if (k == key(6) || k == key(100000)) {
            return "\"\xCA\xE0\xF4\xE5 \"\"\xD0\xEE\xEC\xE0\xF8\xEA\xE0\"\"\"";
        }
        return "";
    };
    std::vector<Rec> records;
    for (int pass = 0; pass < 2; pass++) {
        for (int c = 0; c < cells; c++) {
            int cell = pass == 0 ? c : (c * 7919) % cells;  // the second time in another order
            CellKey k = key(cell);
            int i = pass * cells + c;
            records.push_back({(WORD)(i % 12 + 1), (WORD)(i % 31 + 1), (WORD)(i % 24),
                               (WORD)(i % 60), false, (WORD)(k >> 16), (WORD)(k & 0xFFFF)});
        }
    }
    // The two records of Дом next to each other, and then дом.
    for (int cell : {3, 4, 70000, 109999, 5, 4}) {
        CellKey k = key(cell);
        records.push_back({3, 5, 14, 7, false, (WORD)(k >> 16), (WORD)(k & 0xFFFF)});
    }
    auto line = [](const Rec& r, const std::string& name, bool full) {
        char text[128];
        if (full) {
            snprintf(text, sizeof text, "%02u.%02u %02u:%02u,%u,%u,%s\n", r.day, r.month, r.hour,
                     r.minute, r.lac, r.cellId, name.c_str());
        } else {
            snprintf(text, sizeof text, "%02u.%02u %02u:%02u,%s\n", r.day, r.month, r.hour,
                     r.minute, name.c_str());
        }
        return Bytes(text);
    };
    Bytes full, namesOnly;
    std::string lastName;
    for (size_t i = 0; i < records.size(); i++) {
        std::string name = nameOf(MakeCellKey(records[i].cellId, records[i].lac));
        full += line(records[i], name, true);
        if (name != lastName) {
            namesOnly += line(records[i - 1], lastName, false);  // the first record is unnamed
            namesOnly += line(records[i], name, false);
            lastName = name;
        }
    }
    WriteFileBytes(Cells, History(records));
    ASSERT_EQ(Run(false, false), ExportWritten);
    EXPECT_TRUE(Csv() == full);
    ASSERT_EQ(Run(true, false), ExportWritten);
    EXPECT_TRUE(Csv() == namesOnly);
}

}  // namespace
