// A full-mode export of 1,000,000 records with 20 places against its floor: reading
// the same cells.dat and writing a file of the CSV's size through the same kind of
// buffered streams, in this process. Then the peak memory of exports of 10^3 and of
// 10^6 records. Works on the data folder and puts its files back afterwards.
#include <windows.h>

#include <psapi.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exportcore.h"
#include "testsupport.h"

static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static std::wstring InData(const WCHAR* name) {
    return DataFilePath(name);
}

// 20 places of 8 cells each; the records walk through those cells and 40 unnamed ones.
static bool WriteData(int records, const WCHAR* cellsName) {
    Bytes places;
    PutWord(&places, 20);
    for (int p = 0; p < 20; p++) {
        WCHAR name[32] = {};
        swprintf(name, 32, L"Район номер %d", p + 1);
        for (int i = 0; i < 32; i++) {
            places.push_back((unsigned char)(name[i] & 0xFF));
            places.push_back((unsigned char)(name[i] >> 8));
        }
        for (int slot = 0; slot < 16; slot++) {
            PutWord(&places, slot < 8 ? (DWORD)(p * 8 + slot + 1) | 500u << 16 : 0);
        }
    }
    if (!WriteFileBytes(InData(L"places.dat"), places)) {
        return false;
    }
    FILE* file = _wfopen(InData(cellsName).c_str(), L"wb");
    if (!file) {
        return false;
    }
    Bytes bytes;
    for (int i = 0; i < records; i++) {
        PutWord(&bytes, (DWORD)((unsigned)i * 7u % 1071360u));
        PutWord(&bytes, (DWORD)(i % 200 + 1) | 500u << 16);
        if (bytes.size() >= 65536 || i + 1 == records) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            bytes.clear();
        }
    }
    return fclose(file) == 0;
}

// The floor: every record read as the export reads it, and as many bytes written in
// pieces of the lines' length, through 64 KiB stream buffers.
static double Floor(const std::wstring& out, long long csvBytes, int records) {
    static char inBuffer[1 << 16], outBuffer[1 << 16];
    double start = Seconds();
    FILE* in = _wfopen(InData(L"cells.dat").c_str(), L"rb");
    FILE* to = _wfopen(out.c_str(), L"wb");
    setvbuf(in, inBuffer, _IOFBF, sizeof inBuffer);
    setvbuf(to, outBuffer, _IOFBF, sizeof outBuffer);
    char record[8];
    char line[64];
    memset(line, 'x', sizeof line);
    long long written = 0;
    int n = 0;
    while (fread(record, sizeof record, 1, in) == 1) {
        long long piece = (csvBytes * (n + 1)) / records - written;
        fwrite(line, 1, (size_t)piece, to);
        written += piece;
        n++;
    }
    fflush(to);
    fclose(to);
    fclose(in);
    return Seconds() - start;
}

static SIZE_T PeakCommit() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

static long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

int wmain() {
    std::wstring folder = InData(L"");
    CreateDirectoryW(folder.c_str(), nullptr);
    const WCHAR* kept[] = {L"cells.dat", L"places.dat"};
    bool had[2];
    for (int i = 0; i < 2; i++) {
        had[i] = MoveFileW(InData(kept[i]).c_str(), (InData(kept[i]) + L".bench-saved").c_str());
    }
    std::wstring csv = folder + L"bench-export.csv", floorFile = folder + L"bench-floor.bin";

    // Memory first. Both histories are made before, so that making them counts in
    // neither.
    const int records = 1000000;
    std::wstring cells = InData(L"cells.dat"), smallCells = InData(L"cells.small");
    WriteData(1000, L"cells.small");
    WriteData(records, L"cells.dat");
    MoveFileExW(cells.c_str(), InData(L"cells.large").c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileExW(smallCells.c_str(), cells.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Small, large, small again: the first runs set up what the process needs once
    // (its heap, the runtime's file tables); the peak after the second small run is then
    // what any run needs, and the last large run adds nothing to it.
    RunExport(csv.c_str(), false, false, DeviceCsvFormat);
    SIZE_T first = PeakCommit();
    MoveFileExW(cells.c_str(), smallCells.c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileExW(InData(L"cells.large").c_str(), cells.c_str(), MOVEFILE_REPLACE_EXISTING);
    RunExport(csv.c_str(), false, false, DeviceCsvFormat);
    SIZE_T firstLarge = PeakCommit();
    MoveFileExW(cells.c_str(), InData(L"cells.large").c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileExW(smallCells.c_str(), cells.c_str(), MOVEFILE_REPLACE_EXISTING);
    SIZE_T before = PeakCommit();
    RunExport(csv.c_str(), false, false, DeviceCsvFormat);
    SIZE_T small = PeakCommit();
    MoveFileExW(InData(L"cells.large").c_str(), cells.c_str(), MOVEFILE_REPLACE_EXISTING);
    RunExport(csv.c_str(), false, false, DeviceCsvFormat);
    SIZE_T large = PeakCommit();
    printf(
        "peak commit: %zu KiB after a first run of 10^3 records, %zu KiB after one of 10^6; "
        "then %zu KiB before and %zu KiB after a run of 10^3, %zu KiB after one of 10^6\n",
        first / 1024, firstLarge / 1024, before / 1024, small / 1024, large / 1024);

    std::vector<double> exports, floors;
    long long csvBytes = FileSize(csv);
    for (int round = 0; round < 5; round++) {
        double start = Seconds();
        if (RunExport(csv.c_str(), false, false, DeviceCsvFormat) != ExportWritten) {
            printf("the export failed\n");
            return 1;
        }
        exports.push_back(Seconds() - start);
        floors.push_back(Floor(floorFile, csvBytes, records));
    }
    double e = Median(exports), f = Median(floors);
    printf(
        "full export of %d records, 20 places: %.0f ms; floor (read, write %lld bytes): "
        "%.0f ms; ratio %.2f\n",
        records, e * 1000, csvBytes, f * 1000, e / f);

    DeleteFileW(csv.c_str());
    DeleteFileW(floorFile.c_str());
    for (int i = 0; i < 2; i++) {
        DeleteFileW(InData(kept[i]).c_str());
        if (had[i]) {
            MoveFileW((InData(kept[i]) + L".bench-saved").c_str(), InData(kept[i]).c_str());
        }
    }
    return 0;
}
