// What grows with the user's data: lookups in a large place table (every history
// row painted, every cell change) and reading a long history (every export).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "logstore.h"

namespace {

void FillPlaces(int places) {
    FreePlaces();
    WCHAR name[16] = TEXT("Place ");
    for (int p = 0; p < places; ++p) {
        name[6] = (WCHAR)('A' + p % 26);
        name[7] = (WCHAR)('A' + p / 26 % 26);
        name[8] = (WCHAR)('A' + p / 676 % 26);
        for (int c = 0; c < PlaceCellSlots; ++c) {
            AssignCellToPlace(name, MakeCellKey((WORD)(p * PlaceCellSlots + c + 1), 7));
        }
    }
}

// The worst lookup: a cell that belongs to no place, so every slot is compared.
void BM_FindUnnamedCell(benchmark::State& state) {
    FillPlaces((int)state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindPlaceByCell(0xFFFF, 0xFFFF));
    }
    FreePlaces();
}
BENCHMARK(BM_FindUnnamedCell)->Arg(16)->Arg(256)->Arg(4096);

void BM_SaveAndLoadPlaces(benchmark::State& state) {
    FillPlaces((int)state.range(0));
    for (auto _ : state) {
        SavePlaces();
        LoadPlaces();
    }
    FreePlaces();
}
BENCHMARK(BM_SaveAndLoadPlaces)->Arg(16)->Arg(256);

// A year of changes every few minutes is about 100,000 records.
void BM_ReadWholeHistory(benchmark::State& state) {
    const WCHAR* cells = TEXT("cells.dat");
    FILE* file = _wfopen(DataFilePath(cells), TEXT("wb"));
    CellEntry entry = {};
    entry.time.wMonth = 5;
    entry.time.wDay = 12;
    for (int64_t i = 0; i < state.range(0); ++i) {
        entry.cellId = (WORD)i;
        WriteHistoryRecord(&entry, file);
    }
    fclose(file);
    for (auto _ : state) {
        file = _wfopen(DataFilePath(cells), TEXT("rb"));
        int64_t records = 0;
        while (ReadHistoryRecord(&entry, file)) {
            ++records;
        }
        fclose(file);
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWholeHistory)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/logstore-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        return 1;
    }
    setenv("LOGSTORE_APPDATA", folder, 1);
    CreateDirectoryW(DataFilePath(TEXT("")), nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
