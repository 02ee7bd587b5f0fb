// skarn's export of 1,000,000 records (the export run, from its start to the closed
// file) against the plain C export of bench/peer built for Win32, run as a program of
// its own under the same Wine on the same files, its own start not counted: the two
// in turn, seven pairs, in three shapes of history, each into a new file. Then the
// peak memory of exports of 10^3 and of 10^6 records. Works on the data folder and
// puts its files back afterwards.
//   bench_export PEER.EXE
#include <windows.h>

#include <psapi.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exportcore.h"
#include "testsupport.h"

enum { Pairs = 7 };

static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static std::wstring InData(const WCHAR* name) {
    return DataFilePath(name);
}

struct Shape {
    const char* what;
    int places, cells, placeCells;  // places.dat's places; the cells, of them in places
};
static const Shape Shapes[] = {
    {"20 places, 200 cells", 20, 200, 160},
    {"200 places, 2400 cells", 200, 2400, 1600},
    {"1000 places, 65536 cells", 1000, 65536, 16000},
};

static DWORD KeyOf(int cell) {
    return (DWORD)(cell % 60000 + 1) | (DWORD)(500 + cell / 60000) << 16;
}

// Stays of a few records among the cells of one place, or of no place, then the next.
static bool WriteData(int records, const WCHAR* cellsName, const Shape& shape = Shapes[0]) {
    Bytes places;
    PutWord(&places, (DWORD)shape.places);
    int perPlace = shape.placeCells / shape.places;
    for (int p = 0; p < shape.places; p++) {
        WCHAR name[32] = {};
        swprintf(name, 32, p % 7 == 3 ? L"Район номер %d, \"у реки\"" : L"Район номер %d", p + 1);
        for (int i = 0; i < 32; i++) {
            places.push_back((unsigned char)(name[i] & 0xFF));
            places.push_back((unsigned char)(name[i] >> 8));
        }
        for (int slot = 0; slot < 16; slot++) {
            PutWord(&places, slot < perPlace ? KeyOf(p * perPlace + slot) : 0);
        }
    }
    if (!WriteFileBytes(InData(L"places.dat"), places)) {
        return false;
    }
    FILE* file = _wfopen(InData(cellsName).c_str(), L"wb");
    if (!file) {
        return false;
    }
    unsigned long long random = 0x9E3779B97F4A7C15ull;
    auto below = [&random](unsigned n) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        return (unsigned)(((random >> 32) * n) >> 32);
    };
    int unnamed = shape.cells - shape.placeCells, group = -1, cell = 0;
    unsigned minute = 0;
    Bytes bytes;
    for (int i = 0; i < records; i++) {
        if (below(4) == 0) {
            group = (int)below((unsigned)shape.places + 1) - 1;  // -1: no place
        }
        cell = group >= 0 ? group * perPlace + (int)below((unsigned)perPlace)
                          : shape.placeCells + (int)below((unsigned)unnamed);
        minute = (minute + 1 + below(20)) % 1071360u;
        PutWord(&bytes, minute);
        PutWord(&bytes, KeyOf(cell));
        if (bytes.size() >= 65536 || i + 1 == records) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            bytes.clear();
        }
    }
    return fclose(file) == 0;
}

// The peer over the data folder into OUT, as a program of its own; the milliseconds it
// took from its start to its closed file, or a negative number.
static double Peer(const std::wstring& peer, const std::wstring& out) {
    std::wstring folder = InData(L"");
    folder.resize(folder.size() - 1);  // without its final backslash
    std::wstring times = InData(L"bench-peer.txt");
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE said = CreateFileW(times.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring line = L"\"" + peer + L"\" \"" + folder + L"\" \"" + out + L"\"";
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = said;
    start.hStdError = said;
    PROCESS_INFORMATION process = {};
    bool ran =
        said != INVALID_HANDLE_VALUE && CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0,
                                                       nullptr, nullptr, &start, &process);
    DWORD status = 1;
    if (ran) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (said != INVALID_HANDLE_VALUE) {
        CloseHandle(said);
    }
    double ms = -1;
    FILE* file = _wfopen(times.c_str(), L"rb");
    if (file) {
        if (status != 0 || fscanf(file, "%lf", &ms) != 1) {
            ms = -1;
        }
        fclose(file);
    }
    DeleteFileW(times.c_str());
    return ms;
}

static bool SameFiles(const std::wstring& a, const std::wstring& b) {
    Bytes x = ReadFileBytes(a);
    return !x.empty() && x == ReadFileBytes(b);
}

static SIZE_T PeakCommit() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

int wmain(int argc, WCHAR** argv) {
    if (argc < 2) {
        printf("usage: bench_export PEER.EXE\n");
        return 2;
    }
    std::wstring peer = argv[1];
    std::wstring folder = InData(L"");
    CreateDirectoryW(folder.c_str(), nullptr);
    const WCHAR* kept[] = {L"cells.dat", L"places.dat"};
    bool had[2];
    for (int i = 0; i < 2; i++) {
        had[i] = MoveFileW(InData(kept[i]).c_str(), (InData(kept[i]) + L".bench-saved").c_str());
    }
    std::wstring csv = folder + L"bench-export.csv", peerFile = folder + L"bench-peer.csv";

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

    int over = 0;
    printf(
        "full export of %d records, %d pairs, skarn's run and the peer's program in turn; "
        "medians, ratio of the pairs; goal 0.5x\n",
        records, (int)Pairs);
    for (const Shape& shape : Shapes) {
        WriteData(records, L"cells.dat", shape);
        std::vector<double> exports, peers, ratios;
        bool same = true;
        for (int round = 0; round < Pairs; round++) {
            // Each into a new file, as skarn's dated default name is: replacing one
            // would add the release of its old pages to both.
            DeleteFileW(csv.c_str());
            DeleteFileW(peerFile.c_str());
            double start = Seconds();
            if (RunExport(csv.c_str(), false, false, DeviceCsvFormat) != ExportWritten) {
                printf("the export failed\n");
                return 1;
            }
            double e = (Seconds() - start) * 1000;
            double p = Peer(peer, peerFile);
            if (p <= 0) {
                printf("the peer failed\n");
                return 1;
            }
            same = same && (round > 0 || SameFiles(csv, peerFile));
            exports.push_back(e);
            peers.push_back(p);
            ratios.push_back(e / p);
        }
        double ratio = Median(ratios);
        over += ratio <= 0.5 && same ? 0 : 1;
        printf("%-26s skarn %6.0f ms, peer %6.0f ms: %.2fx %s%s\n", shape.what, Median(exports),
               Median(peers), ratio, ratio <= 0.5 ? "ok" : "OVER",
               same ? "" : " (the files differ!)");
    }

    DeleteFileW(peerFile.c_str());
    DeleteFileW(csv.c_str());
    for (int i = 0; i < 2; i++) {
        DeleteFileW(InData(kept[i]).c_str());
        if (had[i]) {
            MoveFileW((InData(kept[i]) + L".bench-saved").c_str(), InData(kept[i]).c_str());
        }
    }
    return over == 0 ? 0 : 1;
}
