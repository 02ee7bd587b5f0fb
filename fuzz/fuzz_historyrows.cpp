// The history list's reading of cells.dat of any bytes, from any scroll position,
// page and room: the top lands inside the history (or at its end for a page of no
// rows), the rows are the records from
// there on, whole, as many as there are room for, and the end is reached exactly
// when no record follows them.
//
// Input: 4 bytes of scroll position, a byte of page rows, a byte of room, a byte of
// flags (following the end, an editor open), then cells.dat.
#include <string.h>

#include <algorithm>

#include "datafolder.h"
#include "historyrows.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFuzzDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) {
        return 0;
    }
    uint32_t top = GetLE32(data);
    // Positions near the history's end are the ones that matter.
    if (data[6] & 4) {
        top %= 64;
    }
    const uint32_t page = data[4] % 20, before = top;
    const int room = data[5] % 129;
    uint8_t follows = data[6] & 1;
    const bool editorOpen = (data[6] & 2) != 0;
    data += 7;
    size -= 7;
    WriteDataFile(TEXT("cells.dat"), data, size);
    FILE* file = _wfopen(DataFilePath(TEXT("cells.dat")), TEXT("rb"));
    FUZZ_CHECK(file);
    CellEntry rows[129];
    HistoryRowsRead read = ReadHistoryRows(file, page, editorOpen, room, &top, &follows, rows);
    fclose(file);

    const uint32_t count = (uint32_t)(size / 8);
    FUZZ_CHECK(read.length == size && read.count == (int32_t)count);
    // A page of no rows (a screen too small for one) ends at the history's end.
    FUZZ_CHECK(top < count || top == (page == 0 ? count : 0));
    if (before < count) {
        // Moved only to follow new records, and never while an editor is open.
        FUZZ_CHECK(top == before || (!editorOpen && top >= before));
    }
    FUZZ_CHECK(read.rows == (int)std::min<uint32_t>((uint32_t)room, count - top));
    FUZZ_CHECK(read.endReached == (count - top <= (uint32_t)room));
    for (int i = 0; i < read.rows; i++) {
        CellEntry entry = {};
        DecodeHistoryRecord(data + 8 * (top + (uint32_t)i), &entry);
        FUZZ_CHECK(memcmp(&entry, &rows[i], sizeof entry) == 0);
    }
    return 0;
}
