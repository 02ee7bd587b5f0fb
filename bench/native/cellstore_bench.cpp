// cellstore over histories of 10^7 records against a plain C export of the same files
// (bench/peer), in this process, the two in turn (ours, the peer's, ours, ...), in the
// shapes that histories have: few cells, a year of commuting, and a history that
// never settles. Prints each ratio (ours / the peer's, the median of the pairs) with
// its goal, then the peak memory of each command over 10^5 and 10^8 records.
//   cellstore_bench [ROUNDS [COMMAND]]   5 pairs by default; files under $TMPDIR or
//   /dev/shm. With COMMAND, only the commands whose name holds it, and no memory.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "benchrandom.h"
#include "cellstore.h"
#include "littleendian.h"
#include "peer_calendar.h"
#include "peer_export.h"

namespace {

std::string Root, Folder;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Shape {
    const char* what;
    int places;
    int cells;       // distinct cells of the history
    int placeCells;  // of them in places, the same number in each place
};

void PutName(std::string* bytes, int place) {
    // Russian names, some with a comma and quotes, every tenth 31 letters long.
    std::u16string name = u"Район ";
    for (char c : std::to_string(place)) {
        name += (char16_t)c;
    }
    if (place % 7 == 3) {
        name += u", \"у реки\"";
    }
    while (place % 10 == 9 && name.size() < PlaceNameLength - 1) {
        name += u'я';
    }
    for (size_t i = 0; i < PlaceNameLength; ++i) {
        char16_t unit = i < name.size() ? name[i] : 0;
        bytes->push_back((char)(unit & 0xFF));
        bytes->push_back((char)(unit >> 8));
    }
}

CellKey KeyOf(int cell) {
    return MakeCellKey((WORD)(cell % 60000 + 1), (WORD)(7700 + cell / 60000));
}

bool WriteFiles(const Shape& shape, uint64_t records) {
    std::string places;
    places.resize(4);
    PutLE32((BYTE*)&places[0], (uint32_t)shape.places);
    int perPlace = shape.placeCells / shape.places;
    for (int p = 0; p < shape.places; ++p) {
        PutName(&places, p);
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            BYTE key[4];
            PutLE32(key, slot < perPlace ? KeyOf(p * perPlace + slot) : 0);
            places.append((const char*)key, 4);
        }
    }
    FILE* file = fopen((Folder + "/places.dat").c_str(), "wb");
    if (!file || fwrite(places.data(), 1, places.size(), file) != places.size()) {
        return false;
    }
    fclose(file);

    // Stays: a few records among the cells of one place, or of no place, then the next.
    // The cells of no place are all visited; the history repeats after 2^20 records.
    Random random = {0x9E3779B97F4A7C15ull};
    const uint64_t period = std::min<uint64_t>(records, 1 << 20);
    std::vector<BYTE> block(period * 8);
    int unnamed = shape.cells - shape.placeCells;
    int group = -1, cell = 0;
    uint32_t minute = 0;
    for (uint64_t i = 0; i < period; ++i) {
        if (random.Below(4) == 0) {
            group = (int)random.Below((uint32_t)shape.places + 1) - 1;  // -1: no place
        }
        int next;
        do {
            next = group >= 0 ? group * perPlace + (int)random.Below((uint32_t)perPlace)
                              : shape.placeCells + (int)random.Below((uint32_t)unnamed);
        } while (next == cell && (group >= 0 ? perPlace : unnamed) > 1);
        cell = next;
        minute = (minute + 1 + random.Below(20)) % 1071360;
        PutLE32(&block[8 * i], minute);
        PutLE32(&block[8 * i + 4], KeyOf(cell));
    }
    file = fopen((Folder + "/cells.dat").c_str(), "wb");
    if (!file) {
        return false;
    }
    for (uint64_t done = 0; done < records; done += period) {
        size_t n = (size_t)std::min<uint64_t>(period, records - done);
        if (fwrite(block.data(), 8, n, file) != n) {
            return false;
        }
    }
    return fclose(file) == 0;
}

// cellstore with ARGS over the folder, its output to OUTPUT.
bool Cellstore(std::vector<std::string> args, const std::string& output) {
    args.insert(args.begin(), {"cellstore", "-d", Folder});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    NamesOnlyState = {};  // as in a process of its own
    FILE* out = fopen(output.c_str(), "wb");
    FILE* quiet = fopen("/dev/null", "w");
    int status = RunCellstore((int)argv.size(), argv.data(), out, quiet);
    fclose(out);
    fclose(quiet);
    return status == StatusDone;
}

struct Case {
    const char* what;
    std::vector<std::string> args;  // of cellstore; an export's output is added
    bool namesOnly, utf8;           // the peer's export to compare with
    double goal;                    // 0: none
    bool sameBytes;                 // ours and the peer's files are the same
};

bool SameFiles(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::file_size(a, error) != std::filesystem::file_size(b, error)) {
        return false;
    }
    FILE* x = fopen(a.c_str(), "rb");
    FILE* y = fopen(b.c_str(), "rb");
    static char one[1 << 16], two[1 << 16];
    bool same = x && y;
    size_t got;
    while (same && (got = fread(one, 1, sizeof one, x)) > 0) {
        same = fread(two, 1, got, y) == got && memcmp(one, two, got) == 0;
    }
    if (x)
        fclose(x);
    if (y)
        fclose(y);
    return same;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int over = 0;
const char* Only = nullptr;

void Measure(const Shape& shape, const std::vector<Case>& cases, int rounds) {
    std::string ours = Root + "/ours.out", peer = Root + "/peer.csv";
    for (const Case& c : cases) {
        if (Only && !strstr(c.what, Only)) {
            continue;
        }
        std::vector<std::string> args = c.args;
        if (args[0] == "export") {
            args.insert(args.end(), {"-o", ours});
        }
        std::vector<double> ourTimes, peerTimes, ratios;
        for (int round = 0; round < rounds; ++round) {
            double start = Now();
            if (!Cellstore(args, ours)) {
                printf("cellstore %s failed\n", c.what);
                ++over;
                return;
            }
            double mine = Now() - start;
            start = Now();
            // A calendar's peer is the direct writer of the same events.
            bool calendar = strstr(c.what, "peer: calendar") != nullptr;
            if (calendar ? !PeerCalendar(Folder.c_str(), peer.c_str(), 2024)
                         : !PeerExport(Folder.c_str(), peer.c_str(), c.namesOnly, c.utf8)) {
                printf("the peer failed\n");
                ++over;
                return;
            }
            double theirs = Now() - start;
            ourTimes.push_back(mine);
            peerTimes.push_back(theirs);
            ratios.push_back(mine / theirs);
        }
        double ratio = Median(ratios);
        bool within = c.goal == 0 || ratio <= c.goal;
        over += within ? 0 : 1;
        char goal[16] = "-";
        if (c.goal > 0) {
            snprintf(goal, sizeof goal, "%.1fx", c.goal);
        }
        printf("%-26s %-24s %8.0f %8.0f %7.2fx %6s  %s%s\n", shape.what, c.what,
               Median(ourTimes) * 1000, Median(peerTimes) * 1000, ratio, goal,
               c.goal == 0 ? ""
               : within    ? "ok"
                           : "OVER",
               c.sameBytes && !SameFiles(ours, peer) ? "  (the files differ!)" : "");
        if (c.sameBytes && !SameFiles(ours, peer)) {
            ++over;
        }
        fflush(stdout);
    }
}

// The peak memory of cellstore with ARGS in a process of its own, its output thrown away.
long PeakKiB(std::vector<std::string> args) {
    pid_t child = fork();
    if (child == 0) {
        _exit(Cellstore(args, "/dev/null") ? 0 : 1);
    }
    int status = 0;
    struct rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    rounds = rounds > 0 ? rounds : 5;
    Only = argc > 2 ? argv[2] : nullptr;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp                           ? tmp
                       : std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                                             : "/tmp";
    std::string pattern = base + "/cellstore-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        return 1;
    }
    Root = pattern;
    Folder = Root + "/Brindlow";
    std::filesystem::create_directory(Folder);

    const Shape shapes[] = {
        {"20 places, 200 cells", 20, 200, 160},
        {"200 places, 2400 cells", 200, 2400, 1600},
        {"1000 places, 65536 cells", 1000, 65536, 16000},
    };
    const std::vector<Case> cases = {
        {"export", {"export"}, false, false, 1.0, true},
        {"export --names-only", {"export", "--names-only"}, true, false, 1.2, true},
        {"export utf8-bom", {"export", "--encoding", "utf8-bom"}, false, true, 1.2, true},
        {"show (peer: export)", {"show"}, false, false, 2.0, false},
        {"stays (peer: export)", {"stays"}, false, false, 3.0, false},
        {"actions (peer: export)", {"actions"}, false, false, 0, false},
        {"report (peer: export)", {"report", "--year", "2024"}, false, false, 2.0, false},
        {"calendar (peer: calendar)", {"calendar", "--year", "2024"}, false, false, 2.0, true},
        {"calendar (peer: export)", {"calendar", "--year", "2024"}, false, false, 0, false},
        // The random weekend marks fit no year: the year is given.
        {"hours (peer: export)", {"hours", "--year", "2000"}, false, false, 2.0, false},
        {"--spreadsheet (peer: utf8)",
         {"export", "--spreadsheet", "--year", "2000"},
         false,
         true,
         1.5,
         false},
    };
    // Many places, 10^6 records: what is per place must not grow with the records, and
    // the report's time does not grow with the places.
    const Shape crowded[] = {
        {"8000 places, 24000 cells", 8000, 24000, 16000},
        {"65536 places, 70000 cells", 65536, 70000, 65536},
    };
    const std::vector<Case> placeCases = {
        {"hours (peer: export)", {"hours", "--year", "2000"}, false, false, 2.0, false},
        {"report (peer: export)", {"report", "--year", "2024"}, false, false, 2.0, false},
    };
    const uint64_t records = 10000000;
    printf("10^7 records; %d pairs, ours and the peer's in turn; medians, ratio of the pairs\n",
           rounds);
    printf("%-26s %-24s %8s %8s %8s %6s\n", "history", "command", "ours ms", "peer ms", "ratio",
           "goal");
    for (const Shape& shape : shapes) {
        if (!WriteFiles(shape, records)) {
            printf("cannot write the files\n");
            return 1;
        }
        Measure(shape, cases, rounds);
    }
    printf("10^6 records\n");
    for (const Shape& shape : crowded) {
        if (!WriteFiles(shape, records / 10)) {
            printf("cannot write the files\n");
            return 1;
        }
        Measure(shape, placeCases, rounds);
    }
    std::filesystem::remove(Root + "/ours.out");
    std::filesystem::remove(Root + "/peer.csv");
    if (Only) {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
        return over == 0 ? 0 : 1;
    }

    // Memory: the same commands over 10^5 and 10^8 records (800 MB) of the widest shape.
    printf("\npeak memory, KiB (a process each, output thrown away), %s\n", shapes[2].what);
    printf("%-24s %10s %10s\n", "command", "10^5", "10^8");
    std::vector<std::vector<long>> peaks(cases.size());
    for (uint64_t n : {100000ull, 100000000ull}) {
        if (!WriteFiles(shapes[2], n)) {
            printf("cannot write the files\n");
            return 1;
        }
        for (size_t c = 0; c < cases.size(); ++c) {
            peaks[c].push_back(PeakKiB(cases[c].args));
        }
    }
    for (size_t c = 0; c < cases.size(); ++c) {
        bool same = peaks[c][0] > 0 && peaks[c][1] > 0 && peaks[c][1] <= peaks[c][0] + 1024;
        over += same ? 0 : 1;
        printf("%-24s %10ld %10ld  %s\n",
               cases[c].args.size() > 1 ? cases[c].what : cases[c].args[0].c_str(), peaks[c][0],
               peaks[c][1], same ? "ok" : "GROWS");
    }
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
    printf("\n%s\n", over == 0 ? "every figure within its goal" : "some figures over their goals");
    return over == 0 ? 0 : 1;
}
