// cells.dat of any bytes, read record by record as the history list and the
// export read it; then one record appended and read back.
#include <string.h>

#include "datafolder.h"

static uint32_t LE32(const uint8_t* at) {
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
           ((uint32_t)at[3] << 24);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFuzzDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WCHAR* cells = TEXT("cells.dat");
    WriteDataFile(cells, data, size);

    FILE* file = _wfopen(DataFilePath(cells), TEXT("rb"));
    FUZZ_CHECK(file);
    CellEntry entry;
    memset(&entry, 0xA5, sizeof entry);
    size_t records = 0;
    while (ReadHistoryRecord(&entry, file)) {
        const uint8_t* record = data + 8 * records;
        uint32_t code = LE32(record);
        FUZZ_CHECK(entry.time.wMinute == code % 60);
        FUZZ_CHECK(entry.time.wHour < 24);
        FUZZ_CHECK(entry.time.wDay >= 1 && entry.time.wDay <= 31);
        FUZZ_CHECK(entry.time.wMonth >= 1 && entry.time.wMonth <= 12);
        FUZZ_CHECK(entry.time.wDayOfWeek == (code >= 535680 ? 1 : 0));
        FUZZ_CHECK(MakeCellKey(entry.cellId, entry.lac) == LE32(record + 4));
        FUZZ_CHECK(entry.time.wYear == 0xA5A5 && entry.time.wSecond == 0xA5A5);
        ++records;
    }
    FUZZ_CHECK(records == size / 8);
    CellEntry after = entry;
    FUZZ_CHECK(!ReadHistoryRecord(&after, file));
    FUZZ_CHECK(memcmp(&after, &entry, sizeof entry) == 0);
    fclose(file);

    // A valid stamp from the input survives the trip through the file.
    if (size >= 6) {
        CellEntry written = {};
        written.time.wMonth = data[0] % 12 + 1;
        written.time.wDayOfWeek = data[1] % 7;
        written.time.wDay = data[2] % 31 + 1;
        written.time.wHour = data[3] % 24;
        written.time.wMinute = data[4] % 60;
        written.cellId = (WORD)(data[5] * 257);
        written.lac = (WORD)(data[size - 1] * 3);
        file = _wfopen(DataFilePath(cells), TEXT("ab"));
        FUZZ_CHECK(file);
        FUZZ_CHECK(WriteHistoryRecord(&written, file));
        fclose(file);
        file = _wfopen(DataFilePath(cells), TEXT("rb"));
        FUZZ_CHECK(file);
        FUZZ_CHECK(fseek(file, (long)(8 * records), SEEK_SET) == 0);
        CellEntry read = {};
        FUZZ_CHECK(ReadHistoryRecord(&read, file));
        FUZZ_CHECK(!ReadHistoryRecord(&entry, file));
        fclose(file);
        FUZZ_CHECK(read.time.wMonth == written.time.wMonth && read.time.wDay == written.time.wDay);
        FUZZ_CHECK(read.time.wHour == written.time.wHour);
        FUZZ_CHECK(read.time.wMinute == written.time.wMinute);
        FUZZ_CHECK(read.time.wDayOfWeek ==
                   (written.time.wDayOfWeek == 0 || written.time.wDayOfWeek == 6 ? 1 : 0));
        FUZZ_CHECK(read.cellId == written.cellId && read.lac == written.lac);
    }
    return 0;
}
