// The place table and places.dat.
#include "logstore.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fileio.h"
#include "littleendian.h"
#include "utf16.h"

PlaceTable Places;

// Which record each cell belongs to, so that a lookup costs the same for any table:
// open addressing over the keys of the table's slots, the first record of the table
// holding a key taking it, as the scan of the table would. Built on the first lookup
// after the table changed; its size follows the table's, never the history's.
namespace {

struct IndexEntry {
    CellKey key;     // 0: an empty entry
    int32_t record;  // in table order
};

struct CellIndex {
    IndexEntry* entries;
    uint32_t mask;  // entries - 1, a power of two less one
    bool built;
    PlaceRecord** places;  // the table it was built for
    int32_t count;
};
CellIndex Index;

// 32 bits of hash: BuildIndex makes up to 2^32 slots.
enum { IndexHashShift = 32 };

inline uint32_t IndexSlot(CellKey key, uint32_t mask) {
    return CellKeyHash(key, IndexHashShift) & mask;
}

void ForgetIndex() {
    free(Index.entries);
    Index = CellIndex{};
}

// False when there is no memory for it: lookups then scan the table.
bool BuildIndex() {
    ForgetIndex();
    uint64_t keys = 0;
    for (int32_t i = 0; i < Places.count; ++i) {
        for (CellKey key : Places.places[i]->cells) {
            keys += key != 0 ? 1 : 0;
        }
    }
    // At most half full, so that a miss ends soon.
    uint64_t size = 16;
    while (size < 2 * keys) {
        size *= 2;
    }
    if (size > SIZE_MAX / sizeof(IndexEntry) || size > UINT32_MAX) {
        return false;
    }
    Index.entries = (IndexEntry*)calloc((size_t)size, sizeof(IndexEntry));
    if (!Index.entries) {
        return false;
    }
    Index.mask = (uint32_t)(size - 1);
    for (int32_t i = 0; i < Places.count; ++i) {
        for (CellKey key : Places.places[i]->cells) {
            if (key == 0) {
                continue;
            }
            uint32_t at = IndexSlot(key, Index.mask);
            while (Index.entries[at].key != 0 && Index.entries[at].key != key) {
                at = (at + 1) & Index.mask;
            }
            if (Index.entries[at].key == 0) {
                Index.entries[at] = {key, i};  // an earlier record keeps the key
            }
        }
    }
    Index.built = true;
    Index.places = Places.places;
    Index.count = Places.count;
    return true;
}

}  // namespace

static const WCHAR PlacesFile[] = TEXT("places.dat");
// The table is written here first and takes the place of places.dat once it is whole.
static const WCHAR NewPlacesFile[] = TEXT("places.new");

enum { NameBytes = PlaceNameLength * 2 };
// One entry of the table's array of record pointers.
static const size_t PlacePointerBytes = sizeof(PlaceRecord*);  // NOLINT(bugprone-sizeof-expression)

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

bool PlaceNameBesideCell(const PlaceRecord* place) {
    int length = 0;
    while (length < PlaceNameLength && place->name[length] != 0) {
        ++length;
    }
    return length <= ShortPlaceNameLength;
}

void FreePlaces() {
    ForgetIndex();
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
    // Nor may a name end in the first half of a pair whose second half is gone.
    int length = 0;
    while (record->name[length]) {
        ++length;
    }
    while (length > 0 && IsHighSurrogate(record->name[length - 1])) {
        record->name[--length] = 0;
    }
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
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return false;
    }
    int64_t size = _ftelli64(file);
    if (size < 0 || _fseeki64(file, 0, SEEK_SET) != 0) {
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
    int64_t held = (size - 4 + PlaceRecordBytes - 1) / PlaceRecordBytes;
    if (held < count) {
        count = (int32_t)held;
    }
    if (count == 0) {
        return true;
    }
    if ((size_t)count > SIZE_MAX / PlacePointerBytes) {
        return false;
    }
    Places.places = (PlaceRecord**)StoreCalloc((size_t)count, PlacePointerBytes);
    if (!Places.places) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        PlaceRecord* record = (PlaceRecord*)StoreCalloc(1, sizeof(PlaceRecord));
        if (!record) {
            return false;  // keeps the records loaded so far
        }
        BYTE bytes[PlaceRecordBytes] = {};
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
    ForgetIndex();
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
        BYTE bytes[PlaceRecordBytes];
        EncodePlace(Places.places[i], bytes);
        if (StoreWrite(bytes, 1, NameBytes, file) != NameBytes ||
            StoreWrite(bytes + NameBytes, 1, PlaceRecordBytes - NameBytes, file) !=
                PlaceRecordBytes - NameBytes) {
            return false;
        }
    }
    return true;
}

bool SavePlaces() {
    // Both paths are needed at once, and DataFilePath has one buffer.
    WCHAR newPath[DataPathLength];
    lstrcpynW(newPath, DataFilePath(NewPlacesFile), DataPathLength);
    return SavePlacesAs(DataFilePath(PlacesFile), newPath);
}

bool SavePlacesAs(const WCHAR* path, const WCHAR* beside) {
    FILE* file = StoreCreate(beside);
    if (!file) {
        return false;
    }
    bool whole = WritePlaces(file) && StoreCommit(file);
    whole = StoreClose(file) && whole;
    if (whole && StoreReplace(beside, path)) {
        return true;
    }
    DeleteFileW(beside);
    return false;
}

bool AddCellToPlace(PlaceRecord* record, CellKey key) {
    if (!record) {
        return false;
    }
    for (int slot = 0; slot < PlaceCellSlots; ++slot) {
        if (record->cells[slot] == 0 || record->cells[slot] == key) {
            record->cells[slot] = key;
            ForgetIndex();
            return true;
        }
    }
    return false;
}

// The name as a record holds it: at most 31 code units, the rest zero, and never
// ending in the first half of a surrogate pair (a cut there drops that half, as
// loading does).
static void CutPlaceName(const WCHAR* name, WCHAR* stored) {
    memset(stored, 0, PlaceNameLength * sizeof(WCHAR));
    int length = 0;
    while (length < PlaceNameLength - 1 && name[length]) {
        stored[length] = name[length];
        ++length;
    }
    while (length > 0 && IsHighSurrogate(stored[length - 1])) {
        stored[--length] = 0;
    }
}

// The first record of NAME that can take KEY: one with an empty slot, or with the
// key already in it (taken out first, its slot is then the free one).
static PlaceRecord* RecordTaking(const WCHAR* name, CellKey key) {
    for (int32_t i = 0; i < Places.count; ++i) {
        PlaceRecord* record = Places.places[i];
        if (!SamePlaceName(record->name, name)) {
            continue;
        }
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            if (record->cells[slot] == 0 || record->cells[slot] == key) {
                return record;
            }
        }
    }
    return nullptr;
}

bool NamesAPlace(const WCHAR* name) {
    for (int i = 0; name && name[i] != 0; i++) {
        if (name[i] != TEXT(' ')) {
            return true;
        }
    }
    return false;
}

bool AssignCellToPlace(const WCHAR* name, CellKey key) {
    if (!name || !name[0] || key == 0) {
        return false;
    }
    WCHAR stored[PlaceNameLength];
    CutPlaceName(name, stored);
    if (!stored[0]) {
        return false;  // nothing of the name is left to name a place by
    }

    // All or nothing: whatever a new record needs is had before the key is taken
    // from its old place, so that a failure leaves the cell where it was.
    PlaceRecord* target = RecordTaking(stored, key);
    PlaceRecord* added = nullptr;
    if (!target) {
        if (Places.count == INT32_MAX || (size_t)Places.count + 1 > SIZE_MAX / PlacePointerBytes) {
            return false;
        }
        added = (PlaceRecord*)StoreCalloc(1, sizeof(PlaceRecord));
        if (!added) {
            return false;
        }
        PlaceRecord** grown = (PlaceRecord**)StoreRealloc(
            Places.places, ((size_t)Places.count + 1) * PlacePointerBytes);
        if (!grown) {
            free(added);
            return false;
        }
        Places.places = grown;
    }

    ForgetIndex();
    for (int32_t i = 0; i < Places.count; ++i) {
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            if (Places.places[i]->cells[slot] == key) {
                Places.places[i]->cells[slot] = 0;
            }
        }
    }
    if (target) {
        return AddCellToPlace(target, key);
    }
    memcpy(added->name, stored, sizeof stored);
    added->cells[0] = key;
    Places.places[Places.count++] = added;
    return true;
}

int32_t FindPlaceIndexByCell(CellKey key) {
    if (key == 0) {
        return -1;  // 0 is no cell, not the empty slots
    }
    if (!Index.built || Index.places != Places.places || Index.count != Places.count) {
        if (!BuildIndex()) {
            for (int32_t i = 0; i < Places.count; ++i) {
                for (CellKey slot : Places.places[i]->cells) {
                    if (slot == key) {
                        return i;
                    }
                }
            }
            return -1;
        }
    }
    for (uint32_t at = IndexSlot(key, Index.mask);; at = (at + 1) & Index.mask) {
        const IndexEntry& entry = Index.entries[at];
        if (entry.key == key) {
            return entry.record;
        }
        if (entry.key == 0) {
            return -1;
        }
    }
}

PlaceRecord* FindPlaceByCell(WORD cellId, WORD lac) {
    int32_t record = FindPlaceIndexByCell(MakeCellKey(cellId, lac));
    return record < 0 ? nullptr : Places.places[record];
}
