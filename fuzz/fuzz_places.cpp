// places.dat of any bytes: loaded, looked up, named into and saved, then loaded
// again; the table must stay consistent and the saved file must hold the table.
#include <string.h>

#include <vector>

#include "datafolder.h"
#include "fileio.h"

static uint32_t LE32(const uint8_t* at) {
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
           ((uint32_t)at[3] << 24);
}

static void CheckTable(size_t fileSize) {
    FUZZ_CHECK(Places.count >= 0);
    FUZZ_CHECK(Places.count == 0 || Places.places);
    if (fileSize != (size_t)-1) {
        size_t held = fileSize < 4 ? 0 : (fileSize - 4 + 127) / 128;
        FUZZ_CHECK((size_t)Places.count <= held);
    }
    for (int32_t i = 0; i < Places.count; ++i) {
        FUZZ_CHECK(Places.places[i]);
        bool terminated = false;
        for (int k = 0; k < PlaceNameLength && !terminated; ++k) {
            terminated = Places.places[i]->name[k] == 0;
        }
        FUZZ_CHECK(terminated);
    }
}

// The first record in table order with a slot holding KEY, as the lookup must find.
static PlaceRecord* FirstHolder(CellKey key) {
    for (int32_t i = 0; i < Places.count; ++i) {
        for (CellKey slot : Places.places[i]->cells) {
            if (key != 0 && slot == key) {
                return Places.places[i];
            }
        }
    }
    return nullptr;
}

static int SlotsHolding(CellKey key) {
    int n = 0;
    for (int32_t i = 0; i < Places.count; ++i) {
        for (CellKey slot : Places.places[i]->cells) {
            n += slot == key ? 1 : 0;
        }
    }
    return n;
}

// The table that the input must load as, decoded here on its own: no more records
// than the bytes reach, a record cut short zero-filled, every name terminated and
// not ending in the first half of a surrogate pair.
static std::vector<PlaceRecord> DecodeInput(const uint8_t* data, size_t size) {
    std::vector<PlaceRecord> records;
    if (size < 4 || (int32_t)LE32(data) < 0) {
        return records;
    }
    size_t count = LE32(data);
    size_t held = (size - 4 + 127) / 128;
    for (size_t i = 0; i < count && i < held; ++i) {
        uint8_t bytes[128] = {};
        size_t at = 4 + 128 * i;
        memcpy(bytes, data + at, size - at < 128 ? size - at : 128);
        PlaceRecord record;
        for (int k = 0; k < PlaceNameLength; ++k) {
            record.name[k] = (WCHAR)(bytes[2 * k] | (bytes[2 * k + 1] << 8));
        }
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            record.cells[slot] = LE32(bytes + 64 + 4 * slot);
        }
        record.name[PlaceNameLength - 1] = 0;
        int length = 0;
        while (record.name[length]) {
            ++length;
        }
        while (length > 0 && record.name[length - 1] >= 0xD800 &&
               record.name[length - 1] <= 0xDBFF) {
            record.name[--length] = 0;
        }
        records.push_back(record);
    }
    return records;
}

// places.dat as SavePlaces must write the table: the records with cells.
static std::vector<uint8_t> SavedForm(const std::vector<PlaceRecord>& kept) {
    std::vector<uint8_t> bytes(4 + 128 * kept.size());
    uint32_t n = (uint32_t)kept.size();
    for (int k = 0; k < 4; ++k) {
        bytes[k] = (uint8_t)(n >> (8 * k));
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        uint8_t* at = bytes.data() + 4 + 128 * i;
        for (int k = 0; k < PlaceNameLength; ++k) {
            at[2 * k] = (uint8_t)(kept[i].name[k] & 0xFF);
            at[2 * k + 1] = (uint8_t)(kept[i].name[k] >> 8);
        }
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            for (int k = 0; k < 4; ++k) {
                at[64 + 4 * slot + k] = (uint8_t)(kept[i].cells[slot] >> (8 * k));
            }
        }
    }
    return bytes;
}

static std::vector<uint8_t> ReadDataFile(const WCHAR* name) {
    std::string bytes = ReadAndClose(_wfopen(DataFilePath(name), TEXT("rb")));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFuzzDataFolder();
    // The files are thrown away: waiting for the disk would be most of each run.
    SkipDiskSync(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteDataFile(TEXT("places.dat"), data, size);
    bool loaded = LoadPlaces();
    CheckTable(size);
    std::vector<PlaceRecord> decoded = DecodeInput(data, size);
    FUZZ_CHECK((size_t)Places.count == decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        FUZZ_CHECK(memcmp(Places.places[i], &decoded[i], sizeof decoded[i]) == 0);
    }
    if (size >= 4 && (int32_t)LE32(data) < 0) {
        FUZZ_CHECK(!loaded && Places.count == 0);
    } else {
        FUZZ_CHECK(loaded);
    }

    // Lookups of keys taken from the input.
    for (size_t at = 0; at + 4 <= size && at < 64 * 4; at += 4) {
        CellKey key = LE32(data + at);
        PlaceRecord* found = FindPlaceByCell((WORD)(key & 0xFFFF), (WORD)(key >> 16));
        FUZZ_CHECK(found == FirstHolder(key));
    }

    // Namings: names and keys from the input, also the names of loaded records in
    // other letter case, and names longer than a record holds.
    for (size_t at = 0; at + 6 <= size && at < 48 * 6; at += 6) {
        CellKey key = LE32(data + at);
        WCHAR name[48] = {};
        uint8_t pick = data[at + 4];
        if (pick % 4 == 0 && Places.count > 0) {
            const WCHAR* source = Places.places[data[at + 5] % Places.count]->name;
            for (int k = 0; source[k]; ++k) {
                WCHAR c = source[k];
                name[k] = (c >= 'a' && c <= 'z') ? (WCHAR)(c - 32) : c;
            }
        } else {
            size_t length = (size_t)(pick % 47) + 1;
            for (size_t k = 0; k < length; ++k) {
                name[k] = (WCHAR)('a' + data[(at + 5 + k) % size] % 26);
                if (pick & 0x80) {
                    name[k] = (WCHAR)(0xD800 + data[(at + k) % size]);  // odd code units
                }
            }
        }
        // What a record holds of the name: 31 units, no first half of a pair at the end.
        WCHAR cut[PlaceNameLength];
        memcpy(cut, name, sizeof cut);
        cut[PlaceNameLength - 1] = 0;
        int length = 0;
        while (cut[length]) {
            ++length;
        }
        while (length > 0 && cut[length - 1] >= 0xD800 && cut[length - 1] <= 0xDBFF) {
            cut[--length] = 0;
        }
        bool assigned = AssignCellToPlace(name, key);
        CheckTable((size_t)-1);
        if (cut[0] == 0 || key == 0) {
            FUZZ_CHECK(!assigned);
            continue;
        }
        FUZZ_CHECK(assigned);
        FUZZ_CHECK(SlotsHolding(key) == 1);
        PlaceRecord* found = FindPlaceByCell((WORD)(key & 0xFFFF), (WORD)(key >> 16));
        FUZZ_CHECK(found);
        FUZZ_CHECK(SamePlaceName(found->name, cut));
    }

    // The saved file holds the records with cells, byte for byte, and loads again.
    std::vector<PlaceRecord> kept;
    for (int32_t i = 0; i < Places.count; ++i) {
        bool any = false;
        for (CellKey slot : Places.places[i]->cells) {
            any = any || slot != 0;
        }
        if (any) {
            kept.push_back(*Places.places[i]);
        }
    }
    // A save made to fail at a write number from the input leaves the old file or
    // the new one, never a mixture and never the temporary.
    std::vector<uint8_t> saved = SavedForm(kept);
    FailWriteNumber(size > 0 ? data[size - 1] % 24 : 0);
    bool whole = SavePlaces();
    FailWriteNumber(0);
    std::vector<uint8_t> now = ReadDataFile(TEXT("places.dat"));
    if (whole) {
        FUZZ_CHECK(now == saved);
    } else {
        FUZZ_CHECK(now == std::vector<uint8_t>(data, data + size));
    }
    FUZZ_CHECK(GetFileAttributesW(DataFilePath(TEXT("places.new"))) == INVALID_FILE_ATTRIBUTES);
    FUZZ_CHECK(SavePlaces());
    FUZZ_CHECK(ReadDataFile(TEXT("places.dat")) == saved);
    FUZZ_CHECK(LoadPlaces());
    CheckTable((size_t)-1);
    FUZZ_CHECK((size_t)Places.count == kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        FUZZ_CHECK(memcmp(Places.places[i], &kept[i], sizeof kept[i]) == 0);
    }
    FreePlaces();
    FUZZ_CHECK(Places.count == 0 && Places.places == nullptr);
    return 0;
}
