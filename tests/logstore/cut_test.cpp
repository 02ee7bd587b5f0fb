// Emptying the front of cells.dat, killed at every step it takes and cut off by a
// power cut there, with a writer that knows nothing of it appending after each kill:
// what the next start finds, and finishes, is the history as it was or the later
// records alone, then every appended one, each once and in order.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "databed.h"

namespace {

const WCHAR Cells[] = TEXT("cells.dat");
const WCHAR Cut[] = TEXT("cells.cut");
const WCHAR CutNew[] = TEXT("cells.cut.new");

Bytes Records(int first, int count) {
    Bytes bytes;
    for (int i = first; i < first + count; i++) {
        bytes += LE32((uint32_t)i) + LE32(0x10000u + (uint32_t)i);
    }
    return bytes;
}

enum { StepStatus = 10 };

[[noreturn]] void Killed(StoreStepKind step) {
    _exit(StepStatus + step);
}

[[noreturn]] void PowerCut(StoreStepKind step) {
    DropUnflushedWrites();
    _exit(StepStatus + step);
}

const char* const StepNames[StepKinds] = {"create",  "write", "flush", "close",
                                          "replace", "cut",   "sync",  "delete"};

class HistoryCut : public DataFolderTest {};

// A writer that knows nothing of the emptying: records appended with fopen "ab".
void AppendForeign(const Bytes& records) {
    FILE* file = _wfopen(DataFilePath(Cells), TEXT("ab"));
    ASSERT_TRUE(file);
    ASSERT_EQ(fwrite(records.data(), 1, records.size(), file), records.size());
    fclose(file);
}

// The files of an emptying as a kill left them.
struct Left {
    Bytes cells, cut, cutNew;
    bool hasCut, hasNew;

    static Left Now() {
        return {ReadFileBytes(Cells), ReadFileBytes(Cut), ReadFileBytes(CutNew), FileExists(Cut),
                FileExists(CutNew)};
    }
    void Restore() const {
        WriteFileBytes(Cells, cells);
        DeleteFileW(DataFilePath(Cut));
        DeleteFileW(DataFilePath(CutNew));
        if (hasCut) {
            WriteFileBytes(Cut, cut);
        }
        if (hasNew) {
            WriteFileBytes(CutNew, cutNew);
        }
    }
};

// Runs WORK in a child killed (or cut off by a power cut) at step N; the step it
// landed on, or -1 when it ran to its end.
int KilledAt(int n, bool power, bool torn, bool (*work)(uint64_t), uint64_t exported) {
    pid_t child = fork();
    if (child == 0) {
        SkipDiskSync(true);  // the watch keeps what a sync put down; the disk's wait is time
        WatchForPowerCuts(power);
        KillAtWriteNumber(n, power ? PowerCut : Killed, torn);
        _exit(work(exported) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -2;
    }
    int code = WEXITSTATUS(status);
    return code == 0 ? -1 : code >= StepStatus ? code - StepStatus : -2;
}

bool Finish(uint64_t) {
    return FinishHistoryCut();
}

// The later records fill more than one piece of the move, so that a kill can fall
// between two of them. After each kill a writer that knows nothing of the side file
// appends; the next start is killed at each of its steps in turn, with another
// append after each kill; and what the last start leaves is the history as it was or
// the later records alone, followed by every appended record, each once, in order.
TEST_F(HistoryCut, AKillOrAPowerCutAtAnyStepLosesNothingAnyWriterAppends) {
    const Bytes exported = Records(0, 5);
    const Bytes later = Records(5, 9000);
    const Bytes appended = Records(9005, 3);
    const Bytes again = Records(9008, 2);
    for (bool power : {false, true}) {
        for (bool torn : {false, true}) {
            int landed[StepKinds] = {};
            int kills = 0, nested = 0;
            for (int n = 1;; n++) {
                std::string what = std::string(power ? "power cut" : "kill") +
                                   (torn ? " in the middle of" : " before") + " step " +
                                   std::to_string(n);
                WriteFileBytes(Cells, exported + later);
                DeleteFileW(DataFilePath(Cut));
                int step = KilledAt(n, power, torn, CutHistoryFront, exported.size());
                ASSERT_GE(step, -1) << what;
                if (step == -1) {
                    EXPECT_EQ(ReadFileBytes(Cells), later) << what;
                    EXPECT_FALSE(FileExists(Cut)) << what;
                    EXPECT_FALSE(FileExists(CutNew)) << what;
                    break;
                }
                landed[step]++;
                kills++;
                // A side file in place is a plan that will be carried out.
                Bytes base = FileExists(Cut) ? later : exported + later;
                AppendForeign(appended);
                Left left = Left::Now();
                // The next start, killed at each of its steps, a writer appending after.
                for (int m = 1;; m++) {
                    left.Restore();
                    int again_step = KilledAt(m, power, torn, Finish, 0);
                    ASSERT_GE(again_step, -1) << what << ", then at step " << m;
                    if (again_step == -1) {
                        EXPECT_EQ(ReadFileBytes(Cells), base + appended) << what;
                        break;
                    }
                    nested++;
                    AppendForeign(again);
                    ASSERT_TRUE(FinishHistoryCut()) << what << ", then at step " << m;
                    EXPECT_EQ(ReadFileBytes(Cells), base + appended + again)
                        << what << ", then at step " << m;
                    EXPECT_FALSE(FileExists(Cut)) << what;
                    EXPECT_FALSE(FileExists(CutNew)) << what;
                }
                // And the plain case: the next start runs through, the writer after it.
                left.Restore();
                ASSERT_TRUE(FinishHistoryCut()) << what;
                EXPECT_EQ(ReadFileBytes(Cells), base + appended) << what;
                AppendForeign(again);
                EXPECT_TRUE(FinishHistoryCut());
                EXPECT_EQ(ReadFileBytes(Cells), base + appended + again) << what;
            }
            std::string tally;
            for (int k = 0; k < StepKinds; k++) {
                if (landed[k]) {
                    tally += " " + std::string(StepNames[k]) + " " + std::to_string(landed[k]);
                }
            }
            printf("%s%s: %d kills:%s; %d kills of the next start\n", power ? "power cut" : "kill",
                   torn ? ", writes torn" : "", kills, tally.c_str(), nested);
            EXPECT_GT(kills, 8);
        }
    }
}

// A side file that a kill left unfinished (cells.dat not touched yet) is dropped; one
// that is whole is finished whatever state cells.dat was left in.
TEST_F(HistoryCut, TheNextStartFinishesOrDropsTheSideFile) {
    const Bytes exported = Records(0, 3);
    const Bytes later = Records(3, 2);
    const Bytes header =
        LE32((uint32_t)later.size()) + LE32(0) + LE32(~(uint32_t)later.size()) + LE32(0xFFFFFFFFu);
    struct Case {
        const char* what;
        Bytes cells, cut, after;
    } cases[] = {
        {"header cut short", exported + later, header.substr(0, 9), exported + later},
        {"records cut short", exported + later, header + later.substr(0, 12), exported + later},
        {"a damaged header", exported + later, Bytes(16, '\x55') + later, exported + later},
        {"whole, nothing moved", exported + later, header + later, later},
        {"whole, half moved", later.substr(0, 8) + exported.substr(8) + later, header + later,
         later},
        {"whole, moved and cut", later, header + later, later},
        {"whole, nothing kept, nothing since", Bytes(), LE32(0) + LE32(0) + LE32(~0u) + LE32(~0u),
         Bytes()},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Cells, c.cells);
        WriteFileBytes(Cut, c.cut);
        EXPECT_TRUE(FinishHistoryCut()) << c.what;
        EXPECT_EQ(ReadFileBytes(Cells), c.after) << c.what;
        EXPECT_FALSE(FileExists(Cut)) << c.what;
    }
}

Bytes LE64(uint64_t value) {
    return LE32((uint32_t)value) + LE32((uint32_t)(value >> 32));
}

// The plan that an emptying of HISTORY after EXPORTED bytes puts down.
Bytes PlanOf(const Bytes& history, size_t exported) {
    uint64_t kept = history.size() - exported, length = history.size();
    uint32_t mark = exported < 64 ? (uint32_t)exported : 64u;
    return LE32(0x32545543u) + LE32(mark) + LE64(kept) + LE64(length) +
           LE64(~(kept ^ (length * 3) ^ ((uint64_t)mark << 40))) + history.substr(kept, mark) +
           history.substr(exported);
}

Bytes EarlierPlanOf(const Bytes& kept) {
    return LE64(kept.size()) + LE64(~(uint64_t)kept.size()) + kept;
}

// A plan left from an earlier history (a kill after its cut, a test, another day)
// beside a cells.dat that was since replaced, emptied or begun again: that file's
// records all stay, whatever its length and however its first bytes match the plan's.
TEST_F(HistoryCut, APlanOfAnotherHistoryCutsNoneOfItsRecords) {
    const Bytes day = Records(0, 20) + Records(20, 2);  // 20 exported, 2 kept
    const size_t exported = 160;
    const Bytes plan = PlanOf(day, exported);
    struct Case {
        const char* what;
        Bytes cut, cells;
    } cases[] = {
        {"another history, longer", plan, Records(100, 30)},
        {"begun again, shorter than the kept records", plan, Records(100, 1)},
        {"shorter than the noted length", plan, Records(100, 21)},
        {"the same first records, then others", plan, day.substr(0, 80) + Records(200, 12)},
        {"the same first records, then others, a piece of one", plan,
         day.substr(0, 80) + Records(200, 14) + Bytes(3, '\x07')},
        {"cut already, then appended", plan, day.substr(exported) + Records(300, 25)},
        {"everything exported, begun again", PlanOf(Records(0, 3), 24), Records(100, 5)},
        {"earlier form, another history", EarlierPlanOf(Records(20, 2)), Records(100, 30)},
        {"earlier form, shorter than the kept records", EarlierPlanOf(Records(20, 2)),
         Records(100, 1)},
        {"earlier form, nothing kept, a history since", EarlierPlanOf(Bytes()), Records(100, 3)},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Cells, c.cells);
        WriteFileBytes(Cut, c.cut);
        EXPECT_TRUE(FinishHistoryCut()) << c.what;
        EXPECT_EQ(ReadFileBytes(Cells), c.cells) << c.what;
        EXPECT_FALSE(FileExists(Cut)) << c.what;
        // And the next append goes after them.
        AppendForeign(Records(500, 1));
        EXPECT_TRUE(FinishHistoryCut()) << c.what;
        EXPECT_EQ(ReadFileBytes(Cells), c.cells + Records(500, 1)) << c.what;
    }
    // A plan half made beside the file is no plan at all.
    WriteFileBytes(Cells, Records(100, 4));
    WriteFileBytes(CutNew, plan.substr(0, 40));
    EXPECT_TRUE(FinishHistoryCut());
    EXPECT_EQ(ReadFileBytes(Cells), Records(100, 4));
    EXPECT_FALSE(FileExists(CutNew));
    // While the plan that does belong is still carried out, the appends kept.
    WriteFileBytes(Cells, day + Records(400, 3));
    WriteFileBytes(Cut, plan);
    EXPECT_TRUE(FinishHistoryCut());
    EXPECT_EQ(ReadFileBytes(Cells), day.substr(exported) + Records(400, 3));
}

// Two starts finishing the same plan at one moment (the monitor and skarn), with a
// writer appending all the while: a plain one that retries an append the held file
// refused, or the monitor, which finishes a plan before each append. Holding
// cells.dat alone keeps them apart; every record stays, once and in order.
TEST_F(HistoryCut, TwoFinishersAndAWriterAtOnceLoseNothing) {
    const Bytes day = Records(0, 300) + Records(300, 40);
    const size_t exported = 300 * 8;
    const int appends = 30;
    for (int round = 0; round < 12; round++) {
        bool monitor = round % 2 == 1;
        WriteFileBytes(Cells, day);
        WriteFileBytes(Cut, PlanOf(day, exported));
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t children[3];
        for (int c = 0; c < 3; c++) {
            children[c] = fork();
            if (children[c] == 0) {
                close(go[1]);
                char byte;
                (void)!read(go[0], &byte, 1);  // all start at once, when the pipe closes
                bool done = true;
                if (c < 2) {
                    int tries = 0;
                    while (!FinishHistoryCut() && ++tries < 100) {
                    }
                    done = tries < 100;
                }
                for (int i = 0; c == 2 && i < appends; i++) {
                    Bytes record = Records(1000 + i, 1);
                    for (int tries = 0;; tries++) {
                        if (monitor) {
                            FinishHistoryCut();
                        }
                        FILE* file = _wfopen(DataFilePath(Cells), TEXT("ab"));
                        if (file != nullptr) {
                            bool put = fwrite(record.data(), 1, 8, file) == 8;
                            fclose(file);
                            if (put) {
                                break;
                            }
                        }
                        if (tries == 100000) {
                            _exit(2);
                        }
                    }
                }
                _exit(done ? 0 : 1);
            }
        }
        close(go[0]);
        close(go[1]);
        for (pid_t child : children) {
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        ASSERT_TRUE(FinishHistoryCut()) << "round " << round;
        EXPECT_EQ(ReadFileBytes(Cells), day.substr(exported) + Records(1000, appends))
            << (monitor ? "the monitor" : "a plain writer") << ", round " << round;
        EXPECT_FALSE(FileExists(Cut)) << "round " << round;
        EXPECT_FALSE(FileExists(CutNew)) << "round " << round;
    }
}

}  // namespace
