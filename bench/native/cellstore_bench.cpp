// cellstore export of a long history against copying the history's bytes in and out:
// 10^7 records (80 MB, a change every few seconds for years) should export within
// 3 times the copy. The counter "ratio" is that figure; "ratio_same_bytes" compares
// with reading the history and writing as many bytes as the CSV has (about 3 times
// the history's).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cellstore.h"
#include "littleendian.h"

namespace {

std::string Folder;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A history that goes round 160 cells, half of them in 10 named places.
void MakeFiles(int64_t records) {
    UseDataFolderAt(nullptr);
    FreePlaces();
    WCHAR name[] = TEXT("Место A");
    for (int p = 0; p < 10; ++p) {
        name[6] = (WCHAR)(TEXT('A') + p);
        for (int c = 0; c < 8; ++c) {
            AssignCellToPlace(name, MakeCellKey((WORD)(p * 16 + c + 1), 7702));
        }
    }
    SavePlaces();
    FreePlaces();
    FILE* file = _wfopen(DataFilePath(TEXT("cells.dat")), TEXT("wb"));
    std::vector<BYTE> block(8 << 16);
    for (int64_t i = 0; i < records;) {
        size_t n = 0;
        for (; n < block.size() / 8 && i < records; ++n, ++i) {
            uint32_t minute = (uint32_t)(i * 7 % 1071360);
            PutLE32(&block[8 * n], minute);
            PutLE32(&block[8 * n + 4], MakeCellKey((WORD)(i % 160 + 1), 7702));
        }
        fwrite(block.data(), 8, n, file);
    }
    fclose(file);
}

// Reads cells.dat and writes its bytes to TO, over and over until OUTBYTES are written
// (0: once, a plain copy).
double CopyHistory(const std::string& to, uint64_t outBytes = 0) {
    auto start = std::chrono::steady_clock::now();
    FILE* in = fopen((Folder + "/cells.dat").c_str(), "rb");
    FILE* out = fopen(to.c_str(), "wb");
    static char chunk[1 << 16];
    size_t got;
    uint64_t written = 0;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) {
        fwrite(chunk, 1, got, out);
        written += got;
    }
    while (written < outBytes) {
        size_t more = (size_t)std::min<uint64_t>(sizeof chunk, outBytes - written);
        fwrite(chunk, 1, more, out);
        written += more;
    }
    fclose(in);
    fclose(out);
    return Seconds(start);
}

void BM_ExportAgainstCopy(benchmark::State& state) {
    MakeFiles(state.range(0));
    std::string csv = Folder + "/../out.csv", copy = Folder + "/../copy.dat";
    std::string program = "cellstore", d = "-d", command = "export", o = "-o";
    char* argv[] = {program.data(), d.data(), Folder.data(), command.data(), o.data(), csv.data()};
    FILE* quiet = fopen("/dev/null", "w");
    // The fastest of each: the machine's other work only ever adds time.
    double copied = 1e9, exported = 1e9;
    for (auto _ : state) {
        copied = std::min(copied, CopyHistory(copy));
        auto start = std::chrono::steady_clock::now();
        if (RunCellstore(6, argv, quiet, quiet) != StatusDone) {
            state.SkipWithError("export failed");
            break;
        }
        double took = Seconds(start);
        exported = std::min(exported, took);
        state.SetIterationTime(took);
    }
    fclose(quiet);
    // Also against moving as many bytes as the export does: the history in, the CSV out.
    uint64_t csvBytes = std::filesystem::file_size(csv);
    double moved = 1e9;
    for (int i = 0; i < 3; ++i) {
        moved = std::min(moved, CopyHistory(copy, csvBytes));
    }
    state.counters["export_s"] = exported;
    state.counters["copy_s"] = copied;
    state.counters["ratio"] = exported / copied;
    state.counters["ratio_same_bytes"] = exported / moved;
    state.counters["csv_MB"] = (double)csvBytes / 1e6;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportAgainstCopy)
    ->Arg(10000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // TMPDIR=/dev/shm keeps the disk's write-back out of the figures.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cellstore-bench-XXXXXX";
    char* root = pattern.data();
    if (!mkdtemp(root)) {
        return 1;
    }
    setenv("LOGSTORE_APPDATA", root, 1);
    Folder = std::string(root) + "/Brindlow";
    CreateDirectoryW(DataFilePath(TEXT("")), nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
