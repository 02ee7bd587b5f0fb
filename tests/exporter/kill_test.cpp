// The real skarn.exe, driven through its window, exporting into one CSV and emptying
// the history while a plain writer, which knows nothing of either program, appends
// numbered records to cells.dat with fopen "ab"; skarn is killed at random moments,
// right after its side file appears, while its plan or its CSV is being made, or
// left to finish. After every kill the path holds the earlier CSV or a whole new
// one; after the last restart every record is in a CSV or in cells.dat, none twice
// within cells.dat, in order.
//
// skarn_kill_test [--kills=N] (default 24; the trial by hand runs about 100).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device.h"

namespace {

int Kills = 24;

const std::wstring OutputPath = L"C:\\killtrial.csv";

std::wstring InData(const WCHAR* name) {
    return DataFolderPath() + name;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Record N: a weekday minute, area 1 + N / 65536, cell N % 65536 (never cell 0 of
// area 0, which is never exported).
Bytes RecordOf(uint32_t n) {
    Bytes bytes;
    PutWord(&bytes, n % 535680);
    PutWord(&bytes, (n & 0xFFFF) | ((1 + (n >> 16)) << 16));
    return bytes;
}

// Appends records 0, 1, 2, ... a few at a time, one open, write and close each, as
// fast as the file lets it in (the first time a long history at once, so that a run
// takes a while); records count once their close succeeded.
class PlainWriter {
public:
    ~PlainWriter() {
        if (worker.joinable()) {
            Stop();
        }
    }
    void Start() {
        worker = std::thread([this] {
            std::wstring path = InData(L"cells.dat");
            while (!stop) {
                FILE* file = _wfopen(path.c_str(), L"ab");
                if (file == nullptr) {
                    Sleep(1);  // held by the emptying: the same records again
                    continue;
                }
                uint32_t first = next, count = first == 0 ? 200000 : 1 + first % 8;
                Bytes records;
                for (uint32_t n = first; n < first + count; n++) {
                    Bytes record = RecordOf(n);
                    records.insert(records.end(), record.begin(), record.end());
                }
                bool put = fwrite(records.data(), 1, records.size(), file) == records.size();
                if (fclose(file) == 0 && put) {
                    next = first + count;
                }
                Sleep(1);
            }
        });
    }
    uint32_t Stop() {
        stop = true;
        worker.join();
        return next;
    }

private:
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> next{0};
};

// The record numbers of a CSV that skarn wrote, in its order; false when it is not
// whole: a line cut short, a line skarn does not write, or numbers not one after
// the other (skarn exports cells.dat from its start).
bool CsvRecords(const Bytes& bytes, std::vector<uint32_t>* numbers) {
    numbers->clear();
    std::string csv(bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < csv.size()) {
        size_t end = csv.find('\n', at);
        if (end == std::string::npos) {
            return false;
        }
        std::string line = csv.substr(at, end - at);
        unsigned day, month, hour, minute, lac, cell;
        char rest[8] = "";
        if (sscanf(line.c_str(), "%2u.%2u %2u:%2u,%u,%u,%7s", &day, &month, &hour, &minute, &lac,
                   &cell, rest) != 6 ||
            line.back() != ',' || lac == 0) {
            return false;
        }
        uint32_t n = (lac - 1) << 16 | cell;
        Bytes record = RecordOf(n);
        uint32_t code = WordAt(record, 0);
        if (day != code / 1440 % 31 + 1 || hour != code / 60 % 24 || minute != code % 60 ||
            (!numbers->empty() && n != numbers->back() + 1)) {
            return false;
        }
        numbers->push_back(n);
        at = end + 1;
    }
    return true;
}

class SkarnKills : public testing::Test {
protected:
    void SetUp() override {
        ClearDataFolder();
        DeleteFileW(OutputPath.c_str());
        DeleteFileW((OutputPath + L".new").c_str());
        WriteFileBytes(InData(L"places.dat"), Bytes(4, 0));  // no place named
    }
    void TearDown() override {
        if (skarn != nullptr) {
            TerminateProcess(skarn, 1);
            WaitForSingleObject(skarn, 5000);
            CloseHandle(skarn);
        }
        DeleteFileW(OutputPath.c_str());
        DeleteFileW((OutputPath + L".new").c_str());
    }
    // skarn started and its window found, its path typed and "empty the history" ticked.
    HWND StartSkarn() {
        skarn = StartProgram(L"\"" + OwnFolder() + L"skarn.exe\"");
        if (skarn == nullptr) {
            return nullptr;
        }
        // The window is found while it makes its controls: they are waited for too.
        HWND window = nullptr, edit = nullptr, empty = nullptr;
        WaitUntil(
            [&] {
                window = FindWindowW(L"SKARN", L"skarn");
                edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
                empty = FindWindowExW(window, nullptr, L"Button", L"Удалить исходные данные");
                exportButton = FindWindowExW(window, nullptr, L"Button", L"Экспорт");
                return window && edit && empty && exportButton && IsWindowVisible(window);
            },
            20000);
        if (!window || !edit || !empty || !exportButton) {
            return nullptr;
        }
        SendMessageW(edit, WM_SETTEXT, 0, (LPARAM)OutputPath.c_str());
        SendMessageW(empty, BM_SETCHECK, BST_CHECKED, 0);
        return window;
    }
    void Kill() {
        TerminateProcess(skarn, 1);
        WaitForSingleObject(skarn, 10000);
        CloseHandle(skarn);
        skarn = nullptr;
    }
    // Ends skarn as a user does, once its run is over.
    bool Close(HWND window) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        bool ended = WaitForSingleObject(skarn, 20000) == WAIT_OBJECT_0;
        CloseHandle(skarn);
        skarn = nullptr;
        return ended;
    }

    HANDLE skarn = nullptr;
    HWND exportButton = nullptr;
};

TEST_F(SkarnKills, NoRecordIsLostDoubledOrOutOfOrderAndTheCsvIsWhole) {
    std::mt19937 random(20240506);
    PlainWriter writer;
    writer.Start();
    std::set<uint32_t> exported;  // the records of every CSV that stood at the path
    Bytes lastCsv;
    std::map<std::string, int> landed;
    int kills = 0, finished = 0;
    for (int round = 0; kills < Kills; round++) {
        HWND window = StartSkarn();
        ASSERT_NE(window, nullptr) << "round " << round;
        // Some history first, so that the run has something to move.
        Sleep(20 + random() % 60);
        PostMessageW(exportButton, BM_CLICK, 0, 0);
        int how = round % 5;
        bool seen = true;
        if (how == 0) {
            Sleep(random() % 40);  // a random moment
        } else if (how == 1 || how == 2 || how == 3) {
            // Right after the side file, the plan beside it, or the new CSV appears.
            std::wstring watched = how == 1   ? InData(L"cells.cut")
                                   : how == 2 ? InData(L"cells.cut.new")
                                              : OutputPath + L".new";
            // Looked for without a pause: the file may stand for a millisecond only.
            DWORD begun = GetTickCount();
            while (!(seen = Exists(watched)) && GetTickCount() - begun < 3000) {
            }
        }
        if (how == 4) {
            // Left to finish: the history emptied of what it exported.
            Sleep(300);
            ASSERT_TRUE(Close(window)) << "round " << round;
            finished++;
        } else {
            Kill();
            kills++;
            std::string where = how == 0   ? "at a random moment"
                                : how == 1 ? "right after cells.cut appeared"
                                : how == 2 ? "while its plan was made"
                                           : "while the CSV was written";
            if (!seen) {
                where += " (not seen: the run was over)";
            }
            where += Exists(InData(L"cells.cut")) ? ", a plan left" : "";
            landed[where]++;
        }
        Bytes csv = ReadFileBytes(OutputPath);
        if (!csv.empty() || Exists(OutputPath)) {
            std::vector<uint32_t> numbers;
            ASSERT_TRUE(csv == lastCsv || CsvRecords(csv, &numbers))
                << "round " << round << ": the CSV at the path is neither the earlier one nor "
                << "a whole new one (" << csv.size() << " bytes)";
            exported.insert(numbers.begin(), numbers.end());
            lastCsv = csv;
        }
    }
    uint32_t written = writer.Stop();
    // The restart finishes what the last kill left.
    HWND window = StartSkarn();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Close(window));
    EXPECT_FALSE(Exists(InData(L"cells.cut")));
    Bytes history = ReadFileBytes(InData(L"cells.dat"));
    ASSERT_EQ(history.size() % 8, 0u);
    std::vector<uint32_t> kept;
    for (size_t at = 0; at < history.size(); at += 8) {
        uint32_t key = WordAt(history, at + 4);
        kept.push_back(((key >> 16) - 1) << 16 | (key & 0xFFFF));
        ASSERT_EQ(Bytes(history.begin() + at, history.begin() + at + 8), RecordOf(kept.back()))
            << "record " << at / 8;
    }
    for (size_t i = 1; i < kept.size(); i++) {
        ASSERT_GT(kept[i], kept[i - 1])
            << "cells.dat holds a record twice or out of order at " << i;
    }
    std::set<uint32_t> keptSet(kept.begin(), kept.end());
    uint32_t lost = 0, firstLost = 0;
    for (uint32_t n = 0; n < written; n++) {
        if (!keptSet.count(n) && !exported.count(n)) {
            if (lost++ == 0) {
                firstLost = n;
            }
        }
    }
    EXPECT_EQ(lost, 0u) << "records neither in a CSV nor in cells.dat, the first " << firstLost;
    EXPECT_GT(exported.size(), 0u) << "no export ever stood at the path";
    printf("%d kills, %d runs left to finish; %u records written, %zu exported, %zu kept\n", kills,
           finished, written, exported.size(), kept.size());
    for (const auto& where : landed) {
        printf("  %3d killed %s\n", where.second, where.first.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--kills=", 8) == 0) {
            Kills = atoi(argv[i] + 8);
        }
    }
    return RUN_ALL_TESTS();
}
