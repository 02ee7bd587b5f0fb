// cells.dat and the data folder path, through the bytes in the file.
#include <vector>

#include "databed.h"

namespace {

const WCHAR Cells[] = TEXT("cells.dat");

class HistoryFile : public DataFolderTest {};

// The weekday is taken as given, not worked out from the date, so one date can stand for a workday
// and a weekend. Year, seconds and milliseconds are fixed at values that the read-back test looks
// for again.
SYSTEMTIME Time(WORD month, WORD dayOfWeek, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME t = {};
    t.wYear = 2024;
    t.wMonth = month;
    t.wDayOfWeek = dayOfWeek;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = 33;
    t.wMilliseconds = 444;
    return t;
}

// Opens and closes the file around a single record, so the bytes are out of the stream's buffer
// when a test reads the file by name.
bool Append(const CellEntry& entry) {
    FILE* file = _wfopen(DataFilePath(Cells), TEXT("ab"));
    if (!file) {
        return false;
    }
    bool written = WriteHistoryRecord(&entry, file);
    fclose(file);
    return written;
}

// The expected code counts minutes with 31 days to every month: (((month - 1) * 31 + day - 1) * 24
// + hour) * 60 + minute. Saturday and Sunday add 12 * 31 * 1440 = 535680. For 15 March 14:07 that
// is 76 days and 847 minutes, 110287, or 645967 on a Saturday.
struct Stamp {
    const char* what;
    SYSTEMTIME time;
    WORD cellId, lac;
    uint32_t code;
    WORD weekend;
};

// The two ends of the range are here: 0 for the first minute of a workday January and 1071359 for
// the last minute of a weekend December. 31 April is no real date, but 31-day months leave it a
// code of its own.
const Stamp Stamps[] = {
    {"Wednesday 15 March 14:07", Time(3, 3, 15, 14, 7), 0x1234, 0x5678, 110287, 0},
    {"Saturday 15 March 14:07", Time(3, 6, 15, 14, 7), 1, 2, 645967, 1},
    {"1 January 00:00 on a Monday", Time(1, 1, 1, 0, 0), 0xFFFF, 0, 0, 0},
    {"31 December 23:59 on a Sunday", Time(12, 0, 31, 23, 59), 0, 0xFFFF, 1071359, 1},
    {"29 February on a Friday", Time(2, 5, 29, 6, 30), 7, 8, ((1 * 31 + 28) * 24 + 6) * 60 + 30, 0},
    {"31 April on a Tuesday", Time(4, 2, 31, 23, 0), 9, 10, ((3 * 31 + 30) * 24 + 23) * 60, 0},
};

TEST_F(HistoryFile, EachChangeAppendsTimeCodeAndCellKey) {
    Bytes expected;
    for (const Stamp& s : Stamps) {
        CellEntry entry = {s.time, s.cellId, s.lac};
        EXPECT_TRUE(Append(entry)) << s.what;
        expected += LE32(s.code) + LE32(s.cellId | (uint32_t)s.lac << 16);
    }
    Bytes file = ReadFileBytes(Cells);
    EXPECT_EQ(file, expected);
    // Spelled out by hand, so the layout does not rest on LE32 alone: 110287 is 0x0001AECF, lowest
    // byte first, then cell id 0x1234 and lac 0x5678. The length 8 is needed because a zero byte
    // would end the literal early.
    EXPECT_EQ(file.substr(0, 8), Bytes("\xCF\xAE\x01\x00\x34\x12\x78\x56", 8));
}

TEST_F(HistoryFile, RecordsReadBackWithTheWeekendFlag) {
    for (const Stamp& s : Stamps) {
        CellEntry entry = {s.time, s.cellId, s.lac};
        ASSERT_TRUE(Append(entry));
    }
    FILE* file = _wfopen(DataFilePath(Cells), TEXT("rb"));
    ASSERT_NE(file, nullptr);
    for (const Stamp& s : Stamps) {
        // Weekday 9 and the zeros are values that no stamp expects back, so a field the reader
        // failed to set would show.
        CellEntry entry = {Time(0, 9, 0, 0, 0), 0, 0};
        ASSERT_TRUE(ReadHistoryRecord(&entry, file)) << s.what;
        EXPECT_EQ(entry.time.wMonth, s.time.wMonth) << s.what;
        EXPECT_EQ(entry.time.wDay, s.time.wDay) << s.what;
        EXPECT_EQ(entry.time.wHour, s.time.wHour) << s.what;
        EXPECT_EQ(entry.time.wMinute, s.time.wMinute) << s.what;
        // The file keeps one flag, not the weekday: Wednesday (3) comes back as 0 and Sunday (0)
        // as 1.
        EXPECT_EQ(entry.time.wDayOfWeek, s.weekend) << s.what;
        EXPECT_EQ(entry.cellId, s.cellId) << s.what;
        EXPECT_EQ(entry.lac, s.lac) << s.what;
        // Not in the file: what the entry held stays.
        EXPECT_EQ(entry.time.wYear, 2024) << s.what;
        EXPECT_EQ(entry.time.wSecond, 33) << s.what;
        EXPECT_EQ(entry.time.wMilliseconds, 444) << s.what;
    }
    fclose(file);
}

struct Decoded {
    uint32_t code;
    WORD month, day, hour, minute, weekend;
};

// Codes no monitor writes still decode, the months counted on past the weekend run.
TEST_F(HistoryFile, AnyCodeDecodes) {
    // The weekend flag holds from 535680 upwards, while the month wraps after twelve: 1071360 /
    // 44640 is 24, which is January again. For 0xFFFFFFFF the division gives 96213, remainder
    // 18975; 96213 modulo 12 is 9, so October, and 18975 minutes are 13 days, 4 hours and 15
    // minutes, so the 14th at 04:15.
    const Decoded cases[] = {
        {110287, 3, 15, 14, 7, 0},       {645967, 3, 15, 14, 7, 1},
        {535679, 12, 31, 23, 59, 0},     {535680, 1, 1, 0, 0, 1},
        {1071360, 1, 1, 0, 0, 1},        {1071360 + 5 * 44640 + 30 * 1440 + 61, 6, 31, 1, 1, 1},
        {0xFFFFFFFFu, 10, 14, 4, 15, 1},
    };
    Bytes bytes;
    for (const Decoded& c : cases) {
        // Cell id 1 under lac 0xFFFF shows halves that are swapped or run into each other.
        bytes += LE32(c.code) + LE32(0xFFFF0001u);
    }
    WriteFileBytes(Cells, bytes);
    FILE* file = _wfopen(DataFilePath(Cells), TEXT("rb"));
    ASSERT_NE(file, nullptr);
    for (const Decoded& c : cases) {
        CellEntry entry = {};
        ASSERT_TRUE(ReadHistoryRecord(&entry, file)) << c.code;
        EXPECT_EQ(entry.time.wMonth, c.month) << c.code;
        EXPECT_EQ(entry.time.wDay, c.day) << c.code;
        EXPECT_EQ(entry.time.wHour, c.hour) << c.code;
        EXPECT_EQ(entry.time.wMinute, c.minute) << c.code;
        EXPECT_EQ(entry.time.wDayOfWeek, c.weekend) << c.code;
        EXPECT_EQ(entry.cellId, 1) << c.code;
        EXPECT_EQ(entry.lac, 0xFFFF) << c.code;
    }
    fclose(file);
}

// A trailing part of a record is never decoded and leaves the entry alone.
TEST_F(HistoryFile, ReadingStopsBeforeAPartRecord) {
    // At 20 bytes the time code of the third record is complete and its cell key is missing; that
    // still counts as no record.
    const struct {
        size_t size;
        int records;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {20, 2}, {24, 3}};
    Bytes three = LE32(110287) + LE32(0x56781234) + LE32(645967) + LE32(2) + LE32(1) + LE32(3);
    for (const auto& c : cases) {
        WriteFileBytes(Cells, three.substr(0, c.size));
        FILE* file = _wfopen(DataFilePath(Cells), TEXT("rb"));
        ASSERT_NE(file, nullptr);
        CellEntry entry = {};
        int read = 0;
        while (ReadHistoryRecord(&entry, file)) {
            ++read;
        }
        EXPECT_EQ(read, c.records) << c.size << " bytes";
        // The loop has already met the end once. One more read must fail too and leave all bytes
        // of the entry as they are.
        CellEntry untouched = entry;
        EXPECT_FALSE(ReadHistoryRecord(&entry, file)) << c.size << " bytes";
        EXPECT_EQ(memcmp(&entry, &untouched, sizeof entry), 0) << c.size << " bytes";
        fclose(file);
    }
}

// Whichever write fails, the file holds the whole records it had and no part of
// the new one; once the writes pass, the record is appended on a record boundary.
TEST_F(HistoryFile, AFailedWriteLeavesOnlyWholeRecords) {
    const Bytes whole = LE32(110287) + LE32(0x56781234) + LE32(645967) + LE32(0x00020001);
    const Bytes record = LE32(110287) + LE32(0x56781234);
    const CellEntry entry = {Time(3, 3, 15, 14, 7), 0x1234, 0x5678};
    const struct {
        const char* what;
        // An empty start means that the file is not there at all; opening it for append then
        // creates it.
        Bytes start, kept;
    } cases[] = {
        {"no file", "", ""},
        {"two records", whole, whole},
        {"two records and a part of one", whole + "\x01\x02\x03", whole},
    };
    for (const auto& c : cases) {
        int n = 1;
        // Makes write 1 fail, then write 2, and so on from a fresh file each time. The round in
        // which fewer than n writes were made had no failure, so it checks the successful result
        // and ends the loop.
        for (; n < 100; ++n) {
            DeleteFileW(DataFilePath(Cells));
            if (!c.start.empty()) {
                WriteFileBytes(Cells, c.start);
            }
            FILE* file = _wfopen(DataFilePath(Cells), TEXT("ab"));
            ASSERT_NE(file, nullptr);
            FailWriteNumber(n);
            bool written = WriteHistoryRecord(&entry, file);
            // Taken before FailWriteNumber is called again, so that the count belongs to this
            // append.
            int made = WritesMade();
            FailWriteNumber(0);
            fclose(file);
            if (made < n) {
                EXPECT_TRUE(written) << c.what;
                EXPECT_EQ(ReadFileBytes(Cells), c.kept + record) << c.what;
                break;
            }
            EXPECT_FALSE(written) << c.what << ", write " << n << " failed";
            EXPECT_EQ(ReadFileBytes(Cells), c.kept) << c.what << ", write " << n << " failed";
        }
        // Ending at 3 or later means that at least two different writes were seen to fail.
        EXPECT_GT(n, 2) << "both halves of a record are writes that can fail";
    }
}

// A history past 2 GiB and past 4 GiB (sparse files): the record lands at the
// true end, a part of a record there is cut at its true offset, and a failed
// write cuts back to it, never to a length wrapped to 32 bits.
TEST_F(HistoryFile, AppendsPastTwoAndFourGiB) {
    const Bytes last = LE32(645967) + LE32(0x00020001);  // the record before the end
    const Bytes record = LE32(110287) + LE32(0x56781234);
    const CellEntry entry = {Time(3, 3, 15, 14, 7), 0x1234, 0x5678};
    // The first size no longer fits a signed 32-bit offset. The second would wrap to 19, and its
    // last 3 bytes are a part record that has to go before the append.
    const struct {
        const char* what;
        int64_t size, whole;
    } cases[] = {
        {"2^31 + 16 bytes", (1LL << 31) + 16, (1LL << 31) + 16},
        {"2^32 + 19 bytes", (1LL << 32) + 19, (1LL << 32) + 16},
    };
    for (const auto& c : cases) {
        // 0 lets both writes pass; 1 and 2 fail one half of the record each.
        for (int failing : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", write " << failing << " failing");
            FILE* file = _wfopen(DataFilePath(Cells), TEXT("wb"));
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(_chsize_s(_fileno(file), c.size), 0);
            // Puts a known record right before the last whole boundary, so a cut made too early
            // would damage it.
            ASSERT_EQ(_fseeki64(file, c.whole - 8, SEEK_SET), 0);
            ASSERT_EQ(fwrite(last.data(), 1, 8, file), 8u);
            fclose(file);

            file = _wfopen(DataFilePath(Cells), TEXT("ab"));
            ASSERT_NE(file, nullptr);
            FailWriteNumber(failing);
            EXPECT_EQ(WriteHistoryRecord(&entry, file), failing == 0);
            FailWriteNumber(0);
            fclose(file);

            file = _wfopen(DataFilePath(Cells), TEXT("rb"));
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(_fseeki64(file, 0, SEEK_END), 0);
            // For the second size a successful append ends at 2^32 + 24, and a failed one at 2^32
            // + 16, without the 3 stray bytes.
            EXPECT_EQ(_ftelli64(file), c.whole + (failing == 0 ? 8 : 0));
            ASSERT_EQ(_fseeki64(file, c.whole - 8, SEEK_SET), 0);
            char tail[17] = {};
            // Asks for two records from the marker on: 16 bytes come back after a success and 8
            // after a failure, so a leftover part would make the tail too long.
            size_t got = fread(tail, 1, 16, file);
            fclose(file);
            EXPECT_EQ(Bytes(tail, got), failing == 0 ? last + record : last);
        }
    }
    DeleteFileW(DataFilePath(Cells));
}

TEST_F(HistoryFile, PathIsInTheDataFolder) {
    WCHAR folder[MAX_PATH];
    // TRUE has the shell create the folder if it is missing.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, TRUE));
    EXPECT_EQ(WideText(DataFilePath(Cells)), WideText(folder) + TEXT("\\Brindlow\\cells.dat"));
}

// Without the Application Data folder the path opens nothing, also where the
// path of an earlier call would have opened a file.
TEST_F(HistoryFile, WithoutTheFolderNothingOpens) {
    // Both files are written while the lookup works, so there is an earlier good path that could
    // wrongly be used again.
    WriteFileBytes(Cells, LE32(110287) + LE32(0x56781234));
    WriteFileBytes(TEXT("places.dat"), LE32(1) + PlaceBytes(TEXT("Home"), {1}));
    {
        // The inner block ends the broken state before the checks below, which need the real
        // folder to read the files.
        FolderLookupBroken broken;
        // If "wb" did open the old path, it would empty cells.dat, and the comparison after the
        // block would show it.
        for (const WCHAR* mode : {TEXT("rb"), TEXT("ab"), TEXT("wb")}) {
            FILE* file = _wfopen(DataFilePath(Cells), mode);
            EXPECT_EQ(file, nullptr);
            if (file) {
                fclose(file);
            }
        }
        EXPECT_FALSE(LoadPlaces());
        EXPECT_EQ(Places.count, 0);
        // Naming a cell works in memory and needs no folder; saving is what fails.
        EXPECT_TRUE(AssignCellToPlace(TEXT("Work"), 2));
        EXPECT_FALSE(SavePlaces());
    }
    EXPECT_EQ(ReadFileBytes(Cells), LE32(110287) + LE32(0x56781234));
    EXPECT_EQ(ReadFileBytes(TEXT("places.dat")), LE32(1) + PlaceBytes(TEXT("Home"), {1}));
    EXPECT_FALSE(FileExists(TEXT("places.new")));
}

}  // namespace
