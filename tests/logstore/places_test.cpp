// The place table, through places.dat and the lookups the programs make.
#include <vector>

#include "databed.h"

namespace {

const WCHAR PlacesDat[] = TEXT("places.dat");

// A key has the cell id in its low 16 bits and the lac in its high 16 bits, so K1 is 0x56781234
// and K2 is 0x00010002.
const CellKey K1 = MakeCellKey(0x1234, 0x5678), K2 = MakeCellKey(2, 1), K3 = MakeCellKey(3, 1);

class PlaceFile : public DataFolderTest {};

// The result points into the table, so it is good only until the record is freed. Callers wrap it
// in WideText because comparing two bare pointers would compare addresses, not text.
const WCHAR* NameOf(WORD cellId, WORD lac) {
    PlaceRecord* place = FindPlaceByCell(cellId, lac);
    return place ? place->name : TEXT("(none)");
}

const WCHAR* NameOf(CellKey key) {
    return NameOf((WORD)(key & 0xFFFF), (WORD)(key >> 16));
}

// Replaces places.dat with the table in memory, so a test that still needs the old file must read
// it first.
Bytes Saved() {
    EXPECT_TRUE(SavePlaces());
    return ReadFileBytes(PlacesDat);
}

TEST_F(PlaceFile, EmptyTableFindsNothingAndSavesACountOfZero) {
    // Key 0 and the highest key are tried as well as ordinary ones.
    for (CellKey key : {K1, K2, 0xFFFFFFFFu, 0u}) {
        EXPECT_EQ(NameOf(key), WideText(TEXT("(none)"))) << key;
    }
    EXPECT_EQ(Saved(), LE32(0));
}

// Records stand in the order their names were first used. K3 joins Home's existing record in slot
// 1, although Work was named in between.
TEST_F(PlaceFile, SavedTableHoldsNamesAndSlotsInTableOrder) {
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Work"), K2));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K3));
    EXPECT_EQ(Saved(),
              LE32(2) + PlaceBytes(TEXT("Home"), {K1, K3}) + PlaceBytes(TEXT("Work"), {K2}));
    EXPECT_EQ(NameOf(0x1234, 0x5678), WideText(TEXT("Home")));
    EXPECT_EQ(NameOf(K2), WideText(TEXT("Work")));
}

TEST_F(PlaceFile, AGivenAwayCellLeavesItsPlaceOutOfTheFile) {
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Work"), K2));
    // Naming K1 for Work takes it from Home and puts it behind K2, in Work's first free slot.
    ASSERT_TRUE(AssignCellToPlace(TEXT("Work"), K1));
    EXPECT_EQ(NameOf(K1), WideText(TEXT("Work")));
    EXPECT_EQ(Places.count, 2);  // Home stays in the table, without cells
    EXPECT_EQ(Saved(), LE32(1) + PlaceBytes(TEXT("Work"), {K2, K1}));
    // The reload drops Home for good, since a place without cells is not written.
    ASSERT_TRUE(LoadPlaces());
    ASSERT_EQ(Places.count, 1);
    EXPECT_EQ(WideText(Places.places[0]->name), TEXT("Work"));
}

// A record has sixteen slots, so a name with more cells goes on in another record, which keeps the
// spelling that started it. Both records are saved under their own spelling.
TEST_F(PlaceFile, SeventeenthCellStartsASecondRecordAsTyped) {
    for (CellKey key = 1; key <= 16; ++key) {
        ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), key));
    }
    ASSERT_TRUE(AssignCellToPlace(TEXT("hOme"), 17));
    ASSERT_TRUE(AssignCellToPlace(TEXT("HOME"), 18));  // passes over the full record
    // Named again, a cell of the full record goes back to its own slot: the first free one.
    ASSERT_TRUE(AssignCellToPlace(TEXT("HOME"), 5));
    EXPECT_EQ(Saved(), LE32(2) +
                           PlaceBytes(TEXT("Home"),
                                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) +
                           PlaceBytes(TEXT("hOme"), {17, 18}));
    EXPECT_EQ(NameOf(16), WideText(TEXT("Home")));
    EXPECT_EQ(NameOf(18), WideText(TEXT("hOme")));
}

TEST_F(PlaceFile, NamingACellAgainTakesTheFirstFreeSlot) {
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K2));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K3));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Work"), K2));  // empties slot 1
    // K3 leaves slot 2 before a slot is looked for, and slot 1 is free since K2 went to Work. It
    // ends in slot 1, with slot 2 zero, and is not listed twice.
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K3));
    EXPECT_EQ(Saved(),
              LE32(2) + PlaceBytes(TEXT("Home"), {K1, K3}) + PlaceBytes(TEXT("Work"), {K2}));
}

// Letter case does not part names; the record keeps its name as first typed.
TEST_F(PlaceFile, NamesMatchWithoutRegardToCase) {
    // The pairs cover Latin, accented and Cyrillic letters. The last three must stay apart: a
    // trailing space, a shorter name, and two Cyrillic letters that differ by more than case.
    const struct {
        const WCHAR* first;
        const WCHAR* second;
        bool same;
    } cases[] = {
        {TEXT("Home"), TEXT("hOME"), true},
        {TEXT("\u0414\u043e\u043c"), TEXT("\u0434\u041e\u041c"), true},  // Cyrillic
        {TEXT("\u0401\u043b\u043a\u0430"), TEXT("\u0451\u041b\u041a\u0410"), true},
        {TEXT("Caf\u00e9"), TEXT("CAF\u00c9"), true},
        {TEXT("Home"), TEXT("Home "), false},
        {TEXT("Home"), TEXT("Hom"), false},
        {TEXT("\u0415\u043b\u043a\u0430"), TEXT("\u0401\u043b\u043a\u0430"), false},
    };
    for (const auto& c : cases) {
        // The cases share one test, so the table is emptied by hand between them.
        FreePlaces();
        ASSERT_TRUE(AssignCellToPlace(c.first, K1));
        ASSERT_TRUE(AssignCellToPlace(c.second, K2));
        EXPECT_EQ(SamePlaceName(c.first, c.second), c.same) << testing::PrintToString(c.second);
        EXPECT_EQ(Places.count, c.same ? 1 : 2) << testing::PrintToString(c.second);
        EXPECT_EQ(WideText(NameOf(K1)), c.first);
        // When the names match, the second cell is found under the first spelling.
        EXPECT_EQ(WideText(NameOf(K2)), c.same ? c.first : c.second);
    }
}

// A record holds 31 code units: a longer name is cut before it is compared or
// stored, and never between the halves of a surrogate pair.
TEST_F(PlaceFile, LongNamesAreCutToWhatARecordHolds) {
    // The trailing space is the 31st unit, so the two longer names below differ only in what is
    // cut off, and all three namings meet in one record.
    const WideText thirtyOne = TEXT("Central Station, platform nine ");
    ASSERT_EQ(thirtyOne.size(), 31u);
    ASSERT_TRUE(AssignCellToPlace((thirtyOne + TEXT("and three quarters")).c_str(), K1));
    ASSERT_TRUE(AssignCellToPlace((thirtyOne + TEXT("AND A HALF")).c_str(), K2));
    ASSERT_TRUE(AssignCellToPlace(thirtyOne.c_str(), K3));
    const WideText thirty = thirtyOne.substr(0, 30);
    // The emoji takes units 30 and 31, counted from 0. The cut at 31 units leaves its first half
    // alone, which is dropped too, so the name stored is the 30 units before it.
    ASSERT_TRUE(AssignCellToPlace((thirty + TEXT("\U0001F600")).c_str(), 4));
    // A name that ends in the first half of a pair is named without it, as it loads.
    ASSERT_TRUE(AssignCellToPlace((thirty + WCHAR(0xD83D)).c_str(), 5));
    // Without its lone half the name is empty, and an empty name is refused.
    EXPECT_FALSE(AssignCellToPlace(WideText(1, WCHAR(0xD83D)).c_str(), 6)) << "nothing left";
    EXPECT_EQ(Saved(), LE32(2) + PlaceBytes(thirtyOne, {K1, K2, K3}) + PlaceBytes(thirty, {4, 5}));
}

// A naming that cannot get the memory it needs changes nothing: the cell keeps
// its place, in memory and in what is saved next.
TEST_F(PlaceFile, ANamingThatCannotAllocateLeavesTheCellWhereItWas) {
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
    ASSERT_TRUE(AssignCellToPlace(TEXT("Work"), K2));
    const Bytes before = Saved();
    int n = 1;
    // Fails allocation 1, then 2. In round 3 nothing is left to fail, so the naming succeeds and n
    // stays at 3.
    for (; n < 10; ++n) {
        FailAllocationNumber(n);
        bool assigned = AssignCellToPlace(TEXT("Office"), K1);
        FailAllocationNumber(0);
        if (assigned) {
            break;
        }
        EXPECT_EQ(Places.count, 2) << "allocation " << n;
        EXPECT_EQ(NameOf(K1), WideText(TEXT("Home"))) << "allocation " << n;
        // The injected failure is off again here, so this save tests the table alone.
        EXPECT_EQ(Saved(), before) << "allocation " << n;
    }
    EXPECT_EQ(n, 3) << "the record and the grown table";
    EXPECT_EQ(NameOf(K1), WideText(TEXT("Office")));
    // K1 was Home's only cell, so Home is missing from the file while its record stays in memory.
    EXPECT_EQ(Saved(), LE32(2) + PlaceBytes(TEXT("Work"), {K2}) + PlaceBytes(TEXT("Office"), {K1}));

    // A place with room needs no memory.
    FailAllocationNumber(1);
    // Home's empty record is still in the table and matches "home", so the cell moves there with
    // the very first allocation set to fail.
    EXPECT_TRUE(AssignCellToPlace(TEXT("home"), K1));
    FailAllocationNumber(0);
    EXPECT_EQ(NameOf(K1), WideText(TEXT("Home")));
}

// Zero marks an empty slot, so a lookup of key 0 that simply compared slots would find Home.
// Refused namings must leave the saved table as it was.
TEST_F(PlaceFile, KeyZeroIsNoCell) {
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));  // fifteen empty slots
    EXPECT_EQ(FindPlaceByCell(0, 0), nullptr);
    EXPECT_FALSE(AssignCellToPlace(TEXT("Home"), 0));
    EXPECT_FALSE(AssignCellToPlace(TEXT(""), K2));
    EXPECT_EQ(Saved(), LE32(1) + PlaceBytes(TEXT("Home"), {K1}));
}

TEST_F(PlaceFile, LoadingStartsFromAnEmptyTable) {
    EXPECT_FALSE(LoadPlaces());  // no file yet
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
    // The load fails for want of a file, yet the unsaved Home is gone: the table is emptied
    // whether or not the load succeeds.
    EXPECT_FALSE(LoadPlaces());
    EXPECT_EQ(Places.count, 0);
    EXPECT_EQ(FindPlaceByCell(0x1234, 0x5678), nullptr);
    WriteFileBytes(PlacesDat, LE32(1) + PlaceBytes(TEXT("Work"), {K2}));
    // Adds a cell in memory that the file lacks, to show that a successful load replaces the table
    // and does not merge into it.
    ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
    EXPECT_TRUE(LoadPlaces());
    EXPECT_EQ(Places.count, 1);
    EXPECT_EQ(NameOf(K1), WideText(TEXT("(none)")));
    EXPECT_EQ(NameOf(K2), WideText(TEXT("Work")));
}

// A table of thousands of records whose cells crowd together and recur: every lookup
// gives the first record holding the cell, as a scan of the table in order does, also
// after namings have moved cells about.
TEST_F(PlaceFile, LookupsOfABigTableFindTheFirstRecordHoldingTheCell) {
    // The third key of each record repeats every 192 records, the common period of 64 and 3, so
    // many cells have fifteen or more holders and the first one matters. Cell ids end at 2999 * 7
    // + 11 = 21004.
    const int records = 3000;
    Bytes file = LE32(records);
    for (int r = 0; r < records; ++r) {
        // Neighbouring records share keys; holes stay between used slots.
        file += PlaceBytes(TEXT("P"),
                           {MakeCellKey((WORD)(r * 7), 1), 0, MakeCellKey((WORD)(r * 7 + 11), 1),
                            MakeCellKey((WORD)(r % 64), (WORD)(r % 3))});
    }
    WriteFileBytes(PlacesDat, file);
    // The plain scan is the reference answer. Key 0 is left out of it, since it would match the
    // first empty slot.
    auto scan = [](CellKey key) -> const PlaceRecord* {
        for (int32_t i = 0; key != 0 && i < Places.count; ++i) {
            for (CellKey slot : Places.places[i]->cells) {
                if (slot == key) {
                    return Places.places[i];
                }
            }
        }
        return nullptr;
    };
    auto checkAll = [&](const char* when) {
        // Runs past the highest cell id in the file, so keys that no record holds are looked up
        // too.
        for (uint32_t cell = 0; cell < 22000; cell += 1) {
            for (WORD lac : {0, 1, 2}) {
                CellKey key = MakeCellKey((WORD)cell, lac);
                // A failed ASSERT leaves only the lambda, which keeps one wrong lookup from being
                // reported thousands of times.
                ASSERT_EQ(FindPlaceByCell((WORD)cell, lac), scan(key)) << when << ", key " << key;
            }
        }
    };
    ASSERT_TRUE(LoadPlaces());
    checkAll("loaded");
    // Cell 700 with lac 1 is held by record 100 alone, and a new name takes it to a record at the
    // end of the table.
    ASSERT_TRUE(AssignCellToPlace(TEXT("Moved"), MakeCellKey(7 * 100, 1)));
    // Cell 5 with lac 0 is first held by record 69 and again every 192 records. The name "p"
    // matches the loaded records, so the cell moves among them and its first holder may change.
    ASSERT_TRUE(AssignCellToPlace(TEXT("p"), MakeCellKey(5, 0)));
    EXPECT_EQ(NameOf(MakeCellKey(7 * 100, 1)), WideText(TEXT("Moved")));
    checkAll("after namings");
    FreePlaces();
    // Cell 7 with lac 1 was in record 1; after the table is freed, a lookup must not lead to the
    // old record.
    EXPECT_EQ(FindPlaceByCell(7, 1), nullptr);
}

// Adds no terminator or padding, so a case can fill all 32 units of a name, or stop after any of
// them.
Bytes Units(const WideText& text) {
    Bytes bytes;
    for (WCHAR c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    return bytes;
}

// The names are the whole table expected after loading, in order; an index in found points into
// that table, and -1 means that the cell must not be found.
struct Loaded {
    const char* what;
    Bytes file;
    bool loaded;
    std::vector<WideText> names;
    std::vector<std::pair<CellKey, int>> found;  // key, record index or -1
};

// Damaged files load only what they hold; the table stays consistent.
TEST_F(PlaceFile, LoadsWhatTheFileHolds) {
    const Bytes home = PlaceBytes(TEXT("Home"), {K1});
    // K3 sits in slot 2 behind a hole, so it is lost when a case cuts the record after slot 0.
    const Bytes work = PlaceBytes(TEXT("Work"), {K2, 0, K3});
    const WideText a32(32, 'A');
    // A negative count fails the load. A count larger than the file is no failure: the records
    // present are loaded. Bytes missing from a cut record count as zero, so 6 bytes of "Work" load
    // as the name "Wor" without cells. A full 32-unit name loses its last unit, and first halves
    // of pairs at the end are dropped one after another.
    const Loaded cases[] = {
        {"empty file", "", true, {}, {{K1, -1}}},
        {"count of zero", LE32(0) + home, true, {}, {{K1, -1}}},
        {"count cut short", Bytes("\x01\x00", 2), true, {}, {}},
        {"negative count", LE32(0xFFFFFFFF) + home, false, {}, {{K1, -1}}},
        {"most negative count", LE32(0x80000000) + home, false, {}, {}},
        {"two records",
         LE32(2) + home + work,
         true,
         {TEXT("Home"), TEXT("Work")},
         {{K1, 0}, {K2, 1}, {K3, 1}, {0, -1}}},
        {"count beyond the file", LE32(0x7FFFFFFF) + home, true, {TEXT("Home")}, {{K1, 0}}},
        {"count beyond memory",
         LE32(0x40000000) + home + work,
         true,
         {TEXT("Home"), TEXT("Work")},
         {{K3, 1}}},
        {"last record cut in its slots",
         LE32(2) + home + work.substr(0, 64 + 4),
         true,
         {TEXT("Home"), TEXT("Work")},
         {{K1, 0}, {K2, 1}, {K3, -1}}},
        {"record cut in its name",
         LE32(3) + home + work.substr(0, 6),
         true,
         {TEXT("Home"), TEXT("Wor")},
         {{K2, -1}}},
        {"unterminated name",
         LE32(1) + Units(a32) + LE32(K1),
         true,
         {a32.substr(0, 31)},
         {{K1, 0}}},
        // U+1F600 in units 30 and 31: the cut leaves its first half, which goes too.
        {"unterminated name ending in a pair",
         LE32(1) + Units(a32.substr(0, 30) + TEXT("\U0001F600")) + LE32(K1),
         true,
         {a32.substr(0, 30)},
         {{K1, 0}}},
        {"name ending in first halves",
         LE32(1) + Units(WideText(TEXT("Home")) + WCHAR(0xD83D) + WCHAR(0xDBFF)) +
             Bytes(64 - 12, '\0') + LE32(K1),
         true,
         {TEXT("Home")},
         {{K1, 0}}},
        {"bytes after the last record", LE32(1) + home + work, true, {TEXT("Home")}, {{K2, -1}}},
        {"key in two records",
         LE32(2) + home + PlaceBytes(TEXT("Work"), {K2, K1}),
         true,
         {TEXT("Home"), TEXT("Work")},
         {{K1, 0}, {K2, 1}}},
        {"record without cells",
         LE32(2) + PlaceBytes(TEXT("Gone")) + work,
         true,
         {TEXT("Gone"), TEXT("Work")},
         {{K2, 1}}},
    };
    for (const Loaded& c : cases) {
        WriteFileBytes(PlacesDat, c.file);
        EXPECT_EQ(LoadPlaces(), c.loaded) << c.what;
        // Has to stop the test on a mismatch, because the loops below index the table and the
        // names by each other.
        ASSERT_EQ(Places.count, (int32_t)c.names.size()) << c.what;
        int withCells = 0;
        for (int32_t i = 0; i < Places.count; ++i) {
            const PlaceRecord* record = Places.places[i];
            size_t length = 0;
            // Bounded by the array, since the terminator is the thing being checked; only after
            // the ASSERT may the name be read as a string.
            while (length < PlaceNameLength && record->name[length]) {
                ++length;
            }
            ASSERT_LT(length, (size_t)PlaceNameLength) << c.what;
            EXPECT_EQ(WideText(record->name), c.names[i]) << c.what;
            bool any = false;
            for (CellKey key : record->cells) {
                any = any || key != 0;
            }
            // Counts the records that a save must write. For "record without cells" it is 1
            // although two were loaded.
            withCells += any ? 1 : 0;
        }
        for (const auto& f : c.found) {
            const PlaceRecord* expected = f.second < 0 ? nullptr : Places.places[f.second];
            EXPECT_EQ(FindPlaceByCell((WORD)(f.first & 0xFFFF), (WORD)(f.first >> 16)), expected)
                << c.what << ", key " << f.first;
        }
        // What is saved again is a whole file of the records with cells.
        Bytes saved = Saved();
        EXPECT_EQ(saved.substr(0, 4), LE32(withCells)) << c.what;
        // With two such records the file is 4 + 256 = 260 bytes, whatever length the damaged file
        // had.
        EXPECT_EQ(saved.size(), 4u + 128u * withCells) << c.what;
    }
}

// Whichever write of a save fails, places.dat is the old table or, once every
// write passes, the new one; never a mix, never lost.
TEST_F(PlaceFile, AFailedSaveKeepsTheOldFile) {
    const Bytes newTable =
        LE32(2) + PlaceBytes(TEXT("Home"), {K1, K3}) + PlaceBytes(TEXT("Work"), {K2});
    // Run once with an older places.dat to preserve and once with none, where a failed save must
    // not leave a new one behind.
    for (bool hadFile : {true, false}) {
        FreePlaces();
        DeleteFileW(DataFilePath(PlacesDat));
        ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K1));
        Bytes oldTable;
        if (hadFile) {
            // Without a file oldTable stays empty, which is also what ReadFileBytes gives for a
            // missing file; the FileExists check below tells missing from empty.
            oldTable = Saved();
        }
        ASSERT_TRUE(AssignCellToPlace(TEXT("Work"), K2));
        ASSERT_TRUE(AssignCellToPlace(TEXT("Home"), K3));
        int n = 1;
        // The same table in memory is saved again in each round, so a failed save must leave it
        // intact too: the round without a failure has to write all three cells.
        for (; n < 100; ++n) {
            FailWriteNumber(n);
            bool saved = SavePlaces();
            int made = WritesMade();
            FailWriteNumber(0);
            // Holds after success and failure alike: the side file must not outlive the save.
            EXPECT_FALSE(FileExists(TEXT("places.new"))) << "write " << n;
            if (made < n) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(ReadFileBytes(PlacesDat), newTable);
                break;
            }
            EXPECT_FALSE(saved) << "write " << n << " failed";
            EXPECT_EQ(FileExists(PlacesDat), hadFile) << "write " << n << " failed";
            EXPECT_EQ(ReadFileBytes(PlacesDat), oldTable) << "write " << n << " failed";
        }
        // Ending at 7 or later means that at least six writes failed in turn before a save went
        // through.
        EXPECT_GT(n, 6) << "each write of the save failed once";
    }
}

}  // namespace
