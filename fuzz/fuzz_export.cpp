// An export run over any places.dat and cells.dat: no crash, and an output of
// well-formed lines, each the line of its record as decoded here with the place the
// log store finds for it; the history emptied only when asked and the output is
// whole, and the records the monitor appended between the export and the emptying
// are what is left.
//
// Input: one byte of options, two bytes of places.dat length, places.dat, cells.dat;
// the top two bits of the options take up to three records from the end of cells.dat
// to be appended after the export.
#include <string.h>

#include <algorithm>
#include <string>

#include "datafolder.h"
#include "exportcore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFuzzDataFolder();
    return 0;
}

static std::string ReadAll(const WCHAR* path) {
    return ReadAndClose(_wfopen(path, TEXT("rb")), "(missing)");
}

static bool Digits(const std::string& line, size_t at, size_t count, int low, int high) {
    if (at + count > line.size()) {
        return false;
    }
    int value = 0;
    for (size_t i = 0; i < count; i++) {
        if (line[at + i] < '0' || line[at + i] > '9') {
            return false;
        }
        value = value * 10 + (line[at + i] - '0');
    }
    return value >= low && value <= high;
}

// A number 0 to 65535 without leading zeros, then a comma; AT moves past both.
static bool Number(const std::string& line, size_t* at) {
    size_t start = *at;
    long value = 0;
    while (*at < line.size() && line[*at] >= '0' && line[*at] <= '9' && *at - start < 6) {
        value = value * 10 + (line[(*at)++] - '0');
    }
    size_t length = *at - start;
    bool ok = length > 0 && (length == 1 || line[start] != '0') && value <= 65535 &&
              *at < line.size() && line[*at] == ',';
    ++*at;
    return ok;
}

// "DD.MM HH:MM," then in full mode "LAC,CELL,", then the name.
static void CheckLine(const std::string& line, bool full, const CsvFormat& format) {
    FUZZ_CHECK(line.size() >= 12);
    FUZZ_CHECK(Digits(line, 0, 2, 1, 31) && line[2] == '.' && Digits(line, 3, 2, 1, 12));
    FUZZ_CHECK(line[5] == ' ' && Digits(line, 6, 2, 0, 23) && line[8] == ':');
    FUZZ_CHECK(Digits(line, 9, 2, 0, 59) && line[11] == ',');
    size_t at = 12;
    if (full) {
        FUZZ_CHECK(Number(line, &at) && Number(line, &at));
        FUZZ_CHECK(line.compare(12, 4, "0,0,") != 0);
    }
    std::string name = line.substr(at);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
    if (format.quoteNames && !name.empty() && name[0] == '"') {
        // A quoted name: closed, inner quotes doubled; its bound is the name's own.
        FUZZ_CHECK(name.size() >= 2 && name.back() == '"');
        std::string inner;
        for (size_t i = 1; i + 1 < name.size(); ++i) {
            inner += name[i];
            if (name[i] == '"') {
                FUZZ_CHECK(name[++i] == '"' && i + 1 < name.size());
            }
        }
        FUZZ_CHECK(inner.find_first_of(",\"\r\n") != std::string::npos);
        name = inner;
    } else if (format.quoteNames) {
        FUZZ_CHECK(name.find_first_of(",\"\r\n") == std::string::npos);
    }
    if (format.encoding == CsvWindows1251) {
        FUZZ_CHECK(name.size() <= PlaceNameLength);
    } else {
        FUZZ_CHECK(name.size() < CsvFieldBytes);
    }
}

// The lines of the records of CELLS as the run should write them, from the log
// store's decoding and place lookup of each record (the table loaded).
static std::string ExpectedLines(const std::string& cells, bool namesOnly,
                                 const CsvFormat& format) {
    std::string lines;
    char line[64 + CsvFieldBytes];
    auto add = [&](const CellEntry& r, const char* name, bool full) {
        if (r.lac == 0 && r.cellId == 0) {
            return;
        }
        const SYSTEMTIME& t = r.time;
        if (full) {
            snprintf(line, sizeof line, "%02u.%02u %02u:%02u,%u,%u,%s\n", t.wDay, t.wMonth, t.wHour,
                     t.wMinute, r.lac, r.cellId, name);
        } else {
            snprintf(line, sizeof line, "%02u.%02u %02u:%02u,%s\n", t.wDay, t.wMonth, t.wHour,
                     t.wMinute, name);
        }
        lines += line;
    };
    CellEntry last = {};
    std::string lastName;
    for (size_t at = 0; at + 8 <= cells.size(); at += 8) {
        CellEntry entry = {};
        DecodeHistoryRecord((const BYTE*)cells.data() + at, &entry);
        char name[CsvFieldBytes];
        CsvNameField(FindPlaceByCell(entry.cellId, entry.lac), format, name);
        if (!namesOnly) {
            add(entry, name, true);
        } else {
            if (lastName != name) {
                add(last, lastName.c_str(), false);
                add(entry, name, false);
                lastName = name;
            }
            last = entry;
        }
    }
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    uint8_t options = data[0];
    size_t placesSize = (size_t)(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    placesSize = placesSize < size ? placesSize : size;
    std::string places((const char*)data, placesSize);
    std::string cells((const char*)data + placesSize, size - placesSize);
    size_t laterRecords = std::min((size_t)(options >> 6), cells.size() / 8);
    std::string later = cells.substr(cells.size() - 8 * laterRecords);
    cells.erase(cells.size() - later.size());
    // Names hold no control characters: the editor cannot type them, and a line feed
    // in a name is written as it is.
    for (size_t record = 4; record + 64 <= places.size(); record += 128) {
        for (size_t unit = record; unit < record + 64; unit += 2) {
            if (places[unit + 1] == 0 && places[unit] > 0 && places[unit] < 0x20) {
                places[unit] = ' ';
            }
        }
    }
    bool namesOnly = options & 1, deleteSource = options & 2;
    // Each input is a program of its own: a names-only run goes on from the previous
    // run's last name, which another input may have written in the other encoding.
    NamesOnlyState = NamesOnlyStateRecord();
    CsvFormat format = {(options & 4) ? CsvUtf8Bom : CsvWindows1251, (options & 8) != 0, false};

    WCHAR output[DataPathLength];
    memcpy(output, DataFilePath(TEXT("out.csv")), sizeof output);
    DeleteFileW(output);
    DeleteFileW(DataFilePath(TEXT("places.dat")));
    DeleteFileW(DataFilePath(TEXT("cells.dat")));
    if (!(options & 16)) {
        WriteDataFile(TEXT("places.dat"), (const uint8_t*)places.data(), places.size());
    }
    if (!(options & 32)) {
        WriteDataFile(TEXT("cells.dat"), (const uint8_t*)cells.data(), cells.size());
    }
    // The run without its emptying, the monitor's appends, then the emptying of what
    // the run exported, as RunExport does it.
    ExportOutcome outcome = RunExport(output, namesOnly, false, format);
    uint64_t exported = cells.size() / 8 * 8;
    bool appended = outcome == ExportWritten && !later.empty();
    std::string written;
    if (appended) {
        FILE* history = _wfopen(DataFilePath(TEXT("cells.dat")), TEXT("ab"));
        FUZZ_CHECK(history != nullptr);
        for (size_t at = 0; at < later.size(); at += 8) {
            CellEntry entry = {};
            DecodeHistoryRecord((const BYTE*)later.data() + at, &entry);
            // Decoded entries carry the weekend flag where an encoding reads the day.
            entry.time.wDayOfWeek = entry.time.wDayOfWeek ? 0 : 3;
            FUZZ_CHECK(WriteHistoryRecord(&entry, history));
            // A stored minute past the calendar comes back inside it.
            BYTE record[8];
            PutLE32(record, EncodeTimeCode(entry.time));
            PutLE32(record + 4, MakeCellKey(entry.cellId, entry.lac));
            written.append((const char*)record, 8);
        }
        fclose(history);
    }
    if (outcome == ExportWritten && deleteSource) {
        FUZZ_CHECK(CutHistoryFront(exported));
    }
    std::string out = ReadAll(output);
    std::string left = ReadAll(DataFilePath(TEXT("cells.dat")));
    FUZZ_CHECK(Places.count == 0 && Places.places == nullptr);
    FUZZ_CHECK(ReadAll(DataFilePath(HistoryCutFile)) == "(missing)");
    if (outcome != ExportWritten) {
        FUZZ_CHECK(outcome == ExportNoPlaces || outcome == ExportNoHistory ||
                   outcome == ExportNothing);
        FUZZ_CHECK(outcome != ExportNothing || cells.size() < 8);
        FUZZ_CHECK(out == "(missing)");
        FUZZ_CHECK(left == ((options & 32) ? "(missing)" : cells));
        return 0;
    }
    // An append first cuts off a piece of a record left at the end.
    std::string kept = appended ? cells.substr(0, exported) + written : cells;
    // The emptying keeps whole records only.
    size_t after = (kept.size() - exported) / 8 * 8;
    FUZZ_CHECK(left == (deleteSource ? kept.substr(exported, after) : kept));
    if (format.encoding == CsvUtf8Bom) {
        FUZZ_CHECK(out.compare(0, 3, "\xEF\xBB\xBF") == 0);
        out.erase(0, 3);
    }
    FUZZ_CHECK(out.empty() || out.back() == '\n');
    size_t lines = 0;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        CheckLine(out.substr(at, end - at), !namesOnly, format);
        ++lines;
        at = end + 1;
    }
    if (!namesOnly) {
        size_t records = 0;
        for (size_t at = 0; at + 8 <= cells.size(); at += 8) {
            records += memcmp(cells.data() + at + 4, "\0\0\0\0", 4) != 0;
        }
        FUZZ_CHECK(lines == records);
    }
    // Every line against its own record's decoding and place.
    LoadPlaces();
    FUZZ_CHECK(out == ExpectedLines(cells, namesOnly, format));
    FreePlaces();
    return 0;
}
