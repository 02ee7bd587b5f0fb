// Emptying the front of cells.dat, killed at every step it takes and cut off by a
// power cut there: what the next start finds, and finishes, is the history as it was
// or the later records alone, each once and in order.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "databed.h"

namespace {

const WCHAR Cells[] = TEXT("cells.dat");
const WCHAR Cut[] = TEXT("cells.cut");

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

// The later records fill more than one piece of the move, so that a kill can fall
// between two of them.
TEST_F(HistoryCut, AKillOrAPowerCutAtAnyStepLosesNothing) {
    const Bytes exported = Records(0, 5);
    const Bytes later = Records(5, 9000);
    const Bytes appended = Records(9005, 1);
    for (bool power : {false, true}) {
        for (bool torn : {false, true}) {
            int landed[StepKinds] = {};
            int kills = 0;
            for (int n = 1;; n++) {
                std::string what = std::string(power ? "power cut" : "kill") +
                                   (torn ? " in the middle of" : " before") + " step " +
                                   std::to_string(n);
                WriteFileBytes(Cells, exported + later);
                pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    WatchForPowerCuts(power);
                    KillAtWriteNumber(n, power ? PowerCut : Killed, torn);
                    _exit(CutHistoryFront(exported.size()) ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status)) << what;
                int code = WEXITSTATUS(status);
                if (code == 0) {
                    EXPECT_EQ(ReadFileBytes(Cells), later) << what;
                    EXPECT_FALSE(FileExists(Cut)) << what;
                    break;
                }
                ASSERT_GE(code, StepStatus) << what;
                landed[code - StepStatus]++;
                kills++;
                // A side file that is whole holds what the history is to become.
                bool committed = ReadFileBytes(Cut).size() == 16 + later.size();
                // The next start, and the monitor's next append after it.
                ASSERT_TRUE(FinishHistoryCut()) << what;
                Bytes found = ReadFileBytes(Cells);
                EXPECT_FALSE(FileExists(Cut)) << what;
                if (committed) {
                    EXPECT_EQ(found, later) << what;
                } else {
                    EXPECT_TRUE(found == exported + later || found == later) << what;
                }
                FILE* file = _wfopen(DataFilePath(Cells), TEXT("ab"));
                ASSERT_TRUE(file);
                ASSERT_EQ(fwrite(appended.data(), 1, appended.size(), file), appended.size());
                fclose(file);
                EXPECT_EQ(ReadFileBytes(Cells), found + appended) << what;
                EXPECT_TRUE(FinishHistoryCut());
                EXPECT_EQ(ReadFileBytes(Cells), found + appended) << what;
            }
            std::string tally;
            for (int k = 0; k < StepKinds; k++) {
                if (landed[k]) {
                    tally += " " + std::string(StepNames[k]) + " " + std::to_string(landed[k]);
                }
            }
            printf("%s%s: %d kills:%s\n", power ? "power cut" : "kill", torn ? ", writes torn" : "",
                   kills, tally.c_str());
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
        {"whole, nothing kept", exported, LE32(0) + LE32(0) + LE32(~0u) + LE32(~0u), Bytes()},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Cells, c.cells);
        WriteFileBytes(Cut, c.cut);
        EXPECT_TRUE(FinishHistoryCut()) << c.what;
        EXPECT_EQ(ReadFileBytes(Cells), c.after) << c.what;
        EXPECT_FALSE(FileExists(Cut)) << c.what;
    }
}

}  // namespace
