// --merge-short over two histories: 2 * 10^5 records in one minute through 5,000 places
// (no excursion ever returns, so the look-ahead is always full) and a year of flapping
// between the cells of 20 places and of none. Prints the median time of `stays` and of
// `stays --merge-short 10` and their ratio, with its goal: the merge costs about as
// much on either shape.
//   mergeshort_bench [ROUNDS]    5 by default; files under $TMPDIR or /dev/shm
//   mergeshort_bench --files DIR  only writes the two folders, DIR/busy and DIR/flapping
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "benchrandom.h"
#include "cellstore.h"
#include "littleendian.h"

namespace {

CellKey KeyOf(int cell) {
    return MakeCellKey((WORD)(cell % 60000 + 1), (WORD)(7700 + cell / 60000));
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    bool written = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (file && fclose(file) == 0) && written;
}

// PLACES places "Place N" of CELLS cells each, place P's cells P * CELLS on.
std::string PlacesFile(int places, int cells) {
    std::string bytes(4, '\0');
    PutLE32((BYTE*)&bytes[0], (uint32_t)places);
    for (int p = 0; p < places; ++p) {
        std::string name = "Place " + std::to_string(p);
        for (size_t i = 0; i < PlaceNameLength; ++i) {
            bytes.push_back(i < name.size() ? name[i] : '\0');
            bytes.push_back('\0');
        }
        for (int slot = 0; slot < PlaceCellSlots; ++slot) {
            BYTE key[4];
            PutLE32(key, slot < cells ? KeyOf(p * cells + slot) : 0);
            bytes.append((const char*)key, 4);
        }
    }
    return bytes;
}

void PutRecord(std::string* bytes, uint32_t code, int cell) {
    BYTE record[8];
    PutLE32(record, code);
    PutLE32(record + 4, KeyOf(cell));
    bytes->append((const char*)record, 8);
}

bool WriteBusy(const std::string& folder) {
    std::string history;
    for (int i = 0; i < 200000; ++i) {
        PutRecord(&history, 12345, i % 5000);
    }
    return WriteAll(folder + "/places.dat", PlacesFile(5000, 1)) &&
           WriteAll(folder + "/cells.dat", history);
}

// A stay of a few to a hundred records in one place, now and then a minute or ten in a
// neighbouring cell of no place (cells 60 on), a record every few minutes.
bool WriteFlapping(const std::string& folder) {
    Random random = {0x9E3779B97F4A7C15ull};
    std::string history;
    uint32_t minute = 0;
    int place = 0;
    for (int i = 0; i < 1000000; ++i) {
        if (random.Below(40) == 0) {
            place = (int)random.Below(20);
        }
        int cell =
            random.Below(5) == 0 ? 60 + (int)random.Below(10) : place * 3 + (int)random.Below(3);
        minute = (minute + 1 + random.Below(6)) % 1071360;
        PutRecord(&history, minute, cell);
    }
    return WriteAll(folder + "/places.dat", PlacesFile(20, 3)) &&
           WriteAll(folder + "/cells.dat", history);
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds of cellstore with ARGS over FOLDER, its output thrown away; negative if it failed.
double Time(const std::string& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"cellstore", "-d", folder});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    NamesOnlyState = {};  // as in a process of its own
    FILE* out = fopen("/dev/null", "w");
    double start = Now();
    int status = RunCellstore((int)argv.size(), argv.data(), out, out);
    double seconds = Now() - start;
    fclose(out);
    return status == StatusDone ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--files") == 0) {
        std::string root = argv[2];
        std::error_code error;
        std::filesystem::create_directories(root + "/busy", error);
        std::filesystem::create_directories(root + "/flapping", error);
        return WriteBusy(root + "/busy") && WriteFlapping(root + "/flapping") ? 0 : 1;
    }
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    rounds = rounds > 0 ? rounds : 5;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp                           ? tmp
                       : std::filesystem::exists("/dev/shm") ? "/dev/shm"
                                                             : "/tmp";
    std::string pattern = base + "/mergeshort-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        return 1;
    }
    std::string root = pattern;
    struct {
        const char* what;
        bool (*write)(const std::string&);
    } shapes[] = {
        {"busy: 2*10^5 in a minute", WriteBusy},
        {"flapping: 10^6 records", WriteFlapping},
    };
    const double goal = 3.0;  // merged / apart
    int over = 0;
    printf("%d rounds, the two in turn; medians, ratio of the rounds\n", rounds);
    printf("%-26s %10s %10s %8s %6s\n", "history", "stays ms", "merged ms", "ratio", "goal");
    for (const auto& shape : shapes) {
        std::string folder = root + "/history";
        std::filesystem::create_directory(folder);
        if (!shape.write(folder)) {
            printf("cannot write the files\n");
            return 1;
        }
        std::vector<double> apart, merged, ratios;
        for (int round = 0; round < rounds; ++round) {
            double plain = Time(folder, {"stays"});
            double merging = Time(folder, {"stays", "--merge-short", "10"});
            if (plain < 0 || merging < 0) {
                printf("cellstore stays failed\n");
                return 1;
            }
            apart.push_back(plain);
            merged.push_back(merging);
            ratios.push_back(merging / plain);
        }
        double ratio = Median(ratios);
        over += ratio <= goal ? 0 : 1;
        printf("%-26s %10.1f %10.1f %7.2fx %5.1fx  %s\n", shape.what, Median(apart) * 1000,
               Median(merged) * 1000, ratio, goal, ratio <= goal ? "ok" : "OVER");
        fflush(stdout);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    printf("\n%s\n", over == 0 ? "every figure within its goal" : "some figures over their goals");
    return over == 0 ? 0 : 1;
}
