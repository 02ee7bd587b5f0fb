// The place table and places.dat.
#include "logstore.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fileio.h"
#include "littleendian.h"

PlaceTable Places;

static const WCHAR PlacesFile[] = TEXT("places.dat");
// The table is written here first and takes the place of places.dat once it is whole.
static const WCHAR NewPlacesFile[] = TEXT("places.new");

enum { PlaceBytes = 128, NameBytes = PlaceNameLength * 2 };

static bool HasCells(const PlaceRecord* record) {
    for (int slot = 0; slot < PlaceCellSlots; ++slot) {
        if (record->cells[slot] != 0) {
            return true;
        }
    }
    return false;
}

bool SamePlaceName(const WCHAR* a, const WCHAR* b) {
    return a && b && CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

void FreePlaces() {
    for (int32_t i = 0; i < Places.count; ++i) {
        free(Places.places[i]);
    }
    free(Places.places);
    Places.places = nullptr;
    Places.count = 0;
}

static void DecodePlace(const BYTE* bytes, PlaceRecord* record) {
    for (int i = 0; i < PlaceNameLength; ++i) {
        record->name[i] = (WCHAR)GetLE16(bytes + 2 * i);
    }
    for (int slot = 0; slot < PlaceCellSlots; ++slot) {
        record->cells[slot] = GetLE32(bytes + NameBytes + 4 * slot);
    }
    // A damaged file may leave a name unterminated; the text ends in the record.
    record->name[PlaceNameLength - 1] = 0;
}

static void EncodePlace(const PlaceRecord* record, BYTE* bytes) {
    for (int i = 0; i < PlaceNameLength; ++i) {
        PutLE16(bytes + 2 * i, (uint16_t)record->name[i]);
    }
    for (int slot = 0; slot < PlaceCellSlots; ++slot) {
        PutLE32(bytes + NameBytes + 4 * slot, record->cells[slot]);
    }
}

static bool ReadPlaces(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    long size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    BYTE head[4];
    if (fread(head, 1, sizeof head, file) != sizeof head) {
        return true;  // no whole count: nothing to load, as from an empty file
    }
    int32_t count = (int32_t)GetLE32(head);
    if (count < 0) {
        return false;
    }
    // A count beyond the file's bytes is damage: load the records the file reaches,
    // the last one zero-filled where it is cut short.
    long held = (size - 4 + PlaceBytes - 1) / PlaceBytes;
    if (held < count) {
        count = (int32_t)held;
    }
    if (count == 0) {
        return true;
    }
    if ((size_t)count > SIZE_MAX / sizeof(PlaceRecord*)) {
        return false;
    }
    Places.places = (PlaceRecord**)malloc((size_t)count * sizeof(PlaceRecord*));
    if (!Places.places) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        PlaceRecord* record = (PlaceRecord*)calloc(1, sizeof(PlaceRecord));
        if (!record) {
            return false;  // keeps the records loaded so far
        }
        BYTE bytes[PlaceBytes] = {};
        (void)fread(bytes, 1, sizeof bytes, file);  // what the file does not hold stays zero
        DecodePlace(bytes, record);
        Places.places[Places.count++] = record;
    }
    return true;
}

bool LoadPlaces() {
    FreePlaces();
    FILE* file = _wfopen(DataFilePath(PlacesFile), TEXT("rb"));
    if (!file) {
        return false;
    }
    bool loaded = ReadPlaces(file);
    fclose(file);
    return loaded;
}

static bool WritePlaces(FILE* file) {
    int32_t count = 0;
    for (int32_t i = 0; i < Places.count; ++i) {
        count += HasCells(Places.places[i]) ? 1 : 0;
    }
    BYTE head[4];
    PutLE32(head, (uint32_t)count);
    if (StoreWrite(head, 1, sizeof head, file) != sizeof head) {
        return false;
    }
    for (int32_t i = 0; i < Places.count; ++i) {
        if (!HasCells(Places.places[i])) {
            continue;  // a place whose cells all went elsewhere is not kept
        }
        BYTE bytes[PlaceBytes];
        EncodePlace(Places.places[i], bytes);
        if (StoreWrite(bytes, 1, NameBytes, file) != NameBytes ||
            StoreWrite(bytes + NameBytes, 1, PlaceBytes - NameBytes, file) !=
                PlaceBytes - NameBytes) {
            return false;
        }
    }
    return true;
}

bool SavePlaces() {
    // Both paths are needed at once, and DataFilePath has one buffer.
    WCHAR newPath[DataPathLength];
    lstrcpynW(newPath, DataFilePath(NewPlacesFile), DataPathLength);
    FILE* file = StoreCreate(newPath);
    if (!file) {
        return false;
    }
    bool whole = WritePlaces(file) && StoreCommit(file);
    whole = StoreClose(file) && whole;
    if (whole && StoreReplace(newPath, DataFilePath(PlacesFile))) {
        return true;
    }
    DeleteFileW(newPath);
    return false;
}

bool AddCellToPlace(PlaceRecord* record, CellKey key) {
    if (!record) {
        return false;
    }
    for (int slot = 0; slot < PlaceCellSlots; ++slot) {
        if (record->cells[slot] == 0 || record->cells[slot] == key) {
            record->cells[slot] = key;
            return true;
        }
    }
    return false;
}

// The name as a record holds it: at most 31 code units, the rest zero. A cut that
// would split a surrogate pair drops its first half too.
static void CutPlaceName(const WCHAR* name, WCHAR* stored) {
    memset(stored, 0, PlaceNameLength * sizeof(WCHAR));
    int length = 0;
    while (length < PlaceNameLength - 1 && name[length]) {
        stored[length] = name[length];
        ++length;
    }
    WCHAR last = length > 0 ? stored[length - 1] : 0;
    if (name[length] && last >= 0xD800 && last <= 0xDBFF) {
        stored[length - 1] = 0;
    }
}

bool AssignCellToPlace(const WCHAR* name, CellKey key) {
    if (!name || !name[0] || key == 0) {
        return false;
    }
    WCHAR stored[PlaceNameLength];
    CutPlaceName(name, stored);

    for (int32_t i = 0; i < Places.count; ++i) {
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            if (Places.places[i]->cells[slot] == key) {
                Places.places[i]->cells[slot] = 0;
            }
        }
    }
    for (int32_t i = 0; i < Places.count; ++i) {
        if (SamePlaceName(Places.places[i]->name, stored) &&
            AddCellToPlace(Places.places[i], key)) {
            return true;
        }
    }

    if (Places.count == INT32_MAX || (size_t)Places.count + 1 > SIZE_MAX / sizeof(PlaceRecord*)) {
        return false;
    }
    PlaceRecord** grown =
        (PlaceRecord**)realloc(Places.places, ((size_t)Places.count + 1) * sizeof(PlaceRecord*));
    if (!grown) {
        return false;
    }
    Places.places = grown;
    PlaceRecord* record = (PlaceRecord*)calloc(1, sizeof(PlaceRecord));
    if (!record) {
        return false;
    }
    memcpy(record->name, stored, sizeof stored);
    record->cells[0] = key;
    Places.places[Places.count++] = record;
    return true;
}

PlaceRecord* FindPlaceByCell(WORD cellId, WORD lac) {
    CellKey key = MakeCellKey(cellId, lac);
    if (key == 0) {
        return nullptr;  // 0 is no cell, not the empty slots
    }
    for (int32_t i = 0; i < Places.count; ++i) {
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            if (Places.places[i]->cells[slot] == key) {
                return Places.places[i];
            }
        }
    }
    return nullptr;
}
