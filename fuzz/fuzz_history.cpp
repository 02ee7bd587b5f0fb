// cells.dat of any bytes, read record by record as the history list and the
// export read it; then one record appended and read back.
#include <string.h>

#include <vector>

#include "datafolder.h"
#include "fileio.h"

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
        // The decoding formula, term by term, for any code (also those never written).
        FUZZ_CHECK(entry.time.wMinute == code % 60);
        FUZZ_CHECK(entry.time.wHour == (code / 60) % 24);
        FUZZ_CHECK(entry.time.wDay == (code / 1440) % 31 + 1);
        FUZZ_CHECK(entry.time.wMonth == (code / 44640) % 12 + 1);
        FUZZ_CHECK(entry.time.wDayOfWeek == (code / 535680 != 0 ? 1 : 0));
        FUZZ_CHECK(MakeCellKey(entry.cellId, entry.lac) == LE32(record + 4));
        FUZZ_CHECK(entry.time.wYear == 0xA5A5 && entry.time.wSecond == 0xA5A5);
        ++records;
    }
    FUZZ_CHECK(records == size / 8);
    CellEntry after = entry;
    FUZZ_CHECK(!ReadHistoryRecord(&after, file));
    FUZZ_CHECK(memcmp(&after, &entry, sizeof entry) == 0);
    fclose(file);

    // A valid stamp from the input survives the trip through the file, and the
    // records before it stay as they were; a write made to fail at a number taken
    // from the input leaves exactly those records.
    if (size >= 6) {
        CellEntry written = {};
        written.time.wMonth = data[0] % 12 + 1;
        written.time.wDayOfWeek = data[1] % 7;
        written.time.wDay = data[2] % 31 + 1;
        written.time.wHour = data[3] % 24;
        written.time.wMinute = data[4] % 60;
        written.cellId = (WORD)(data[5] * 257);
        written.lac = (WORD)(data[size - 1] * 3);
        // Write 1 to 3 fails (a half, the other half, the flush), else none.
        int failing = data[size - 2] % 8;
        failing = failing <= 3 ? failing : 0;
        FailWriteNumber(failing);
        file = _wfopen(DataFilePath(cells), TEXT("ab"));
        FUZZ_CHECK(file);
        bool appended = WriteHistoryRecord(&written, file);
        fclose(file);
        FailWriteNumber(0);
        FUZZ_CHECK(appended == (failing == 0));
        file = _wfopen(DataFilePath(cells), TEXT("rb"));
        FUZZ_CHECK(file);
        std::vector<uint8_t> kept(8 * records);
        FUZZ_CHECK(fread(kept.data(), 1, kept.size(), file) == kept.size());
        FUZZ_CHECK(kept.empty() || memcmp(kept.data(), data, kept.size()) == 0);
        FUZZ_CHECK(fseek(file, 0, SEEK_END) == 0);
        FUZZ_CHECK((size_t)ftell(file) == 8 * records + (appended ? 8 : 0));
        if (!appended) {
            fclose(file);
            return 0;
        }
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
