// The replay's trace reader over a day with a line per poll (7,200 lines, 12 s apart),
// the most a trace holds in practice: the replay waits for it before anything starts,
// and should not wait for more than a second (the bash reader took 36 s).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "trace.h"

namespace {

std::string DayOfPolls() {
    std::string text = "\xEF\xBB\xBFstart 2024-05-06 00:00\r\n";
    char line[64];
    for (int i = 0; i < 7200; ++i) {
        snprintf(line, sizeof line, "%d:%02d:%02d 0x%X %d  # poll\r\n", i * 12 / 3600,
                 i * 12 / 60 % 60, i * 12 % 60, 7702 + i % 3, i % 5000);
        text += line;
    }
    return text;
}

void ReadDayOfPolls(benchmark::State& state) {
    std::string text = DayOfPolls();
    for (auto _ : state) {
        Trace trace;
        std::vector<std::string> errors;
        bool good = ParseTrace(text, &trace, &errors);
        benchmark::DoNotOptimize(good);
        benchmark::DoNotOptimize(trace.lines.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(ReadDayOfPolls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
