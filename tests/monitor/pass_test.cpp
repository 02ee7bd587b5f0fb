// The poll pass in this process: what it appends to cells.dat, which place
// shortcuts it opens, and how it stays apart from replies on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Harnel.h"
#include "device.h"

namespace {

// Field order matters: the tests build cells as {cellId, lac}, the same order as the arguments of
// MakeCellKey.
struct Cell {
    WORD cellId, lac;
    CellKey key() const { return MakeCellKey(cellId, lac); }
};

// A valid reply for CELL, as the radio layer's thread gives it.
void Report(Cell cell) {
    // The first word is the size of the block in bytes, 8 words of 4. The area code goes in with
    // its two bytes swapped, 0x5678 as 0x7856, and the tests expect it back in normal order in
    // cells.dat.
    DWORD words[8] = {32,
                      RIL_PARAM_CTI_LOCATIONAREACODE | RIL_PARAM_CTI_CELLID,
                      0,
                      0,
                      (DWORD)(((cell.lac & 0xFF) << 8) | (cell.lac >> 8)),
                      cell.cellId,
                      0,
                      0};
    RadioResultCallback(RIL_RESULT_OK, 1, words, sizeof words, 0);
}

// Callers take this before and after a pass and accept either value, since the clock may step on
// while the pass runs.
TimeCode Now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return EncodeTimeCode(now);
}

std::wstring CellsPath() {
    return DataFolderPath() + L"cells.dat";
}

// Only looks: the update region stays pending until ValidateRect clears it, so a test must
// validate before it can check that a later pass asks for no repaint.
bool Repaints() {
    return GetUpdateRect(MainWindow, nullptr, FALSE) != FALSE;
}

// The window and the silent radio are shared by the whole suite, while files, places and the
// monitor's globals are reset before each test. Tests drive the monitor by calling Report and then
// PollRadio, both on the test's thread unless a test starts its own.
class Pass : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Requests go unanswered: every reply here comes from the test.
        SetRadio("silent");
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"monitor_pass_test";
        RegisterClassW(&wc);
        // The window has to be visible, because Windows keeps no update region for a hidden one
        // and Repaints would then never be true.
        MainWindow = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8,
                                     nullptr, nullptr, wc.hInstance, nullptr);
    }
    static void TearDownTestSuite() {
        DestroyWindow(MainWindow);
        DeleteFileW(L"C:\\windows\\ce\\radio.txt");
        ClearDataFolder();
        FreePlaces();
    }
    void SetUp() override {
        ClearDataFolder();
        ClearMarks();
        FreePlaces();
        Reset();
    }
    // Puts the globals back as for a new run but leaves the files alone, so a test can restart the
    // monitor on an existing history. Call it after changing cells.dat by hand, or the next pass
    // takes that change for one made elsewhere. The validation comes last to drop any repaint
    // asked for until then.
    void Reset() {
        CellState = {};
        PendingCount = 0;
        AnyCellLogged = false;
        LastLoggedCell = 0;
        CurrentPlace = nullptr;
        TopRecordIndex = 0;
        HistoryEndReached = 0;
        HistoryFollowsEnd = 0;
        HistoryChangedElsewhere();  // the list has seen the file as it is
        ValidateRect(MainWindow, nullptr);
    }
};

TEST_F(Pass, AppendsOneRecordForEachChange) {
    // Runs the same steps with the list at its end and scrolled back; only HistoryFollowsEnd may
    // differ between the two.
    for (BYTE endReached : {0, 1}) {
        SCOPED_TRACE(endReached ? "list at the end" : "list scrolled back");
        ClearDataFolder();
        Reset();
        TopRecordIndex = 3;
        HistoryEndReached = endReached;

        Report({0x1234, 0x5678});
        TimeCode before = Now();
        PollRadio();
        TimeCode after = Now();
        Bytes bytes = ReadFileBytes(CellsPath());
        ASSERT_EQ(bytes.size(), 8u);
        EXPECT_TRUE(WordAt(bytes, 0) == before || WordAt(bytes, 0) == after) << WordAt(bytes, 0);
        // A record is 8 bytes: 4 for the time, then cell id and area code, each low byte first. So
        // 0x1234 and 0x5678 read 34 12 78 56.
        EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.end()), (Bytes{0x34, 0x12, 0x78, 0x56}));
        // The list follows at its next paint, which knows how many rows it shows.
        EXPECT_EQ(TopRecordIndex, 3u);
        EXPECT_EQ(HistoryFollowsEnd, endReached);
        EXPECT_EQ(CellState.changed, 0);
        EXPECT_TRUE(Repaints());

        // The same cell reported again, or no answer at all: nothing more.
        ValidateRect(MainWindow, nullptr);
        Report({0x1234, 0x5678});
        PollRadio();
        PollRadio();
        EXPECT_EQ(ReadFileBytes(CellsPath()).size(), 8u);
        EXPECT_FALSE(Repaints());

        // Only the area code differs here, by one; that alone makes it another cell and adds a
        // second record.
        Report({0x1234, 0x5679});
        PollRadio();
        bytes = ReadFileBytes(CellsPath());
        ASSERT_EQ(bytes.size(), 16u);
        EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), (Bytes{0x34, 0x12, 0x79, 0x56}));
        EXPECT_EQ(TopRecordIndex, 3u);
    }
}

// The cells of cells.dat, in order.
std::vector<CellKey> LoggedCells() {
    Bytes bytes = ReadFileBytes(CellsPath());
    std::vector<CellKey> keys;
    // Steps over whole records of 8 bytes, with the key in the second half; an incomplete record
    // at the end is not counted.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        keys.push_back(WordAt(bytes, at + 4));
    }
    return keys;
}

struct ReplyCase {
    const char* what;
    const char* events;  // a letter: a reply for that cell; '.': a pass
    const char* logged;  // the cells of cells.dat afterwards
};

// A pass sees only the latest reply and compares it with the cell logged last. In "A.BA." the
// reply for B is replaced by A before the second pass, so nothing is added; in "A.BABAC." that
// pass finds C and logs it once.
TEST_F(Pass, LogsEveryChangeOnceWhateverTheRepliesBetweenPasses) {
    const ReplyCase cases[] = {
        {"one change", "A.", "A"},
        {"two replies for the new cell before a pass", "A.BB.", "AB"},
        {"two outstanding replies, then passes", "A.B.B..", "AB"},
        {"a reply equal to the cell logged last", "A.A.", "A"},
        {"away and back between two passes", "A.BA.", "A"},
        {"away and back, then away for good", "A.BA.B.", "AB"},
        {"flapping over passes", "A.B.A.B.", "ABAB"},
        {"quick flapping ending elsewhere", "A.BABAC.", "AC"},
        {"no reply at all", "...", ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearDataFolder();
        Reset();
        for (const char* e = c.events; *e; e++) {
            if (*e == '.') {
                PollRadio();
            } else {
                // Letters become cell ids from 1 up, A as 1 and B as 2, all in one area; the
                // expected keys below use the same rule.
                Report({(WORD)(*e - 'A' + 1), 0x0100});
            }
        }
        std::vector<CellKey> want;
        for (const char* l = c.logged; *l; l++) {
            want.push_back(MakeCellKey((WORD)(*l - 'A' + 1), 0x0100));
        }
        EXPECT_EQ(LoggedCells(), want);
    }
}

// The cell logged last is remembered in memory, not read from cells.dat. After Reset the same cell
// therefore counts as new, and the history ends with two equal keys.
TEST_F(Pass, TheFirstChangeOfARunIsLoggedEvenIfTheHistoryEndsWithIt) {
    Report({0x0101, 0x0A0A});
    PollRadio();
    // A new run of the monitor, on the same cell.
    Reset();
    Report({0x0101, 0x0A0A});
    PollRadio();
    EXPECT_EQ(LoggedCells(), (std::vector<CellKey>(2, MakeCellKey(0x0101, 0x0A0A))));
}

// The exporter emptied the history: the next pass draws the list again, once.
TEST_F(Pass, AHistoryEmptiedElsewhereIsDrawnAgain) {
    // Sixteen bytes make two records. Reset then takes this size as already seen, so the first
    // pass has nothing to redraw.
    WriteFileBytes(CellsPath(), Bytes(16, 1));
    Reset();
    PollRadio();
    EXPECT_FALSE(Repaints());
    WriteFileBytes(CellsPath(), Bytes());
    PollRadio();
    EXPECT_TRUE(Repaints());
    ValidateRect(MainWindow, nullptr);
    PollRadio();
    EXPECT_FALSE(Repaints());
}

TEST_F(Pass, WithoutAChangeLeavesTheDataFolderAlone) {
    WritePlaces({{L"Home", {MakeCellKey(0x1234, 0x5678)}}});
    LoadPlaces();
    MakeMarkShortcut(L"in_Home");
    MakeMarkShortcut(L"out_Home");
    std::vector<std::wstring> before = DataFolderNames();
    // Reset left AnyCellLogged at 0, so a change flagged by mistake would be logged at once. The
    // test thus checks that a reply equal to CellState raises no flag.
    CellState = {0x1234, 0x5678, 0};  // logged by an earlier pass
    for (int i = 0; i < 20; i++) {
        // Odd rounds bring the same cell again and even rounds no reply, so both kinds of idle
        // pass are covered.
        if (i % 2) {
            Report({0x1234, 0x5678});
        }
        PollRadio();
    }
    // An append would have made cells.dat; a place action would have started a program.
    EXPECT_EQ(DataFolderNames(), before);
    EXPECT_FALSE(Repaints());
    ASSERT_TRUE(WaitForStartedPrograms(15000));
    EXPECT_TRUE(Marks().empty());
}

TEST_F(Pass, AChangeThatCannotBeWrittenIsAppendedByTheNextPassThatCan) {
    Cell home = {0x0101, 0x0A0A}, work = {0x0202, 0x0A0A};
    // A folder with the file's name makes each append fail until it is removed, while the rest of
    // the data folder stays writable.
    ASSERT_TRUE(CreateDirectoryW(CellsPath().c_str(), nullptr));  // cannot be opened "ab"
    WritePlaces({{L"Home", {home.key()}}});
    LoadPlaces();
    ASSERT_TRUE(MakeMarkShortcut(L"in_Home"));
    TopRecordIndex = 5;
    HistoryEndReached = 1;

    Report(home);
    TimeCode before = Now();
    PollRadio();
    TimeCode after = Now();
    ASSERT_EQ(PendingCount, 1);
    // The waiting change carries the time it was detected; the record written later must show this
    // time, not the time of writing.
    TimeCode detected = EncodeTimeCode(PendingChanges[0].time);
    EXPECT_TRUE(detected == before || detected == after) << detected;
    // The list was at its end, but nothing has been appended that it could follow. The flag is set
    // only once the records are in the file.
    EXPECT_EQ(HistoryFollowsEnd, 0);
    // The change now waits in PendingChanges, so its flag is cleared even though the write failed;
    // otherwise the next pass would queue it twice.
    EXPECT_EQ(CellState.changed, 0);
    EXPECT_TRUE(Repaints());
    // The place actions run when the change is seen, not when it is written.
    ASSERT_NE(CurrentPlace, nullptr);
    EXPECT_STREQ(CurrentPlace->name, L"Home");
    ASSERT_TRUE(WaitForStartedPrograms(15000));
    EXPECT_EQ(Marks(), std::vector<std::string>{"in_Home"});

    Report(work);
    PollRadio();
    EXPECT_EQ(PendingCount, 2);
    EXPECT_EQ(CurrentPlace, nullptr);

    // Writable again: the next pass, with no new change, appends both in order
    // with the times they were seen, and the list follows them.
    ASSERT_TRUE(RemoveDirectoryW(CellsPath().c_str()));
    ValidateRect(MainWindow, nullptr);
    PollRadio();
    EXPECT_EQ(PendingCount, 0);
    Bytes bytes = ReadFileBytes(CellsPath());
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(WordAt(bytes, 0), detected);
    // Offsets 4 and 12 are the keys of the first and second record, so these lines also check the
    // order.
    EXPECT_EQ(WordAt(bytes, 4), home.key());
    EXPECT_EQ(WordAt(bytes, 12), work.key());
    EXPECT_EQ(HistoryFollowsEnd, 1);
    EXPECT_TRUE(Repaints());
    ASSERT_TRUE(WaitForStartedPrograms(15000));
    EXPECT_EQ(Marks(), std::vector<std::string>{"in_Home"}) << "no second run of the actions";
}

TEST_F(Pass, AHistoryHeldOpenByAnotherProgramGetsTheChangeAfterwards) {
    // The exporter empties cells.dat holding it alone for a moment.
    Report({0x0303, 0x0B0B});
    PollRadio();
    // Share mode 0 makes every other open fail while this handle lives, so the pass below has to
    // keep its change waiting.
    HANDLE held = CreateFileW(CellsPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Report({0x0404, 0x0B0B});
    PollRadio();
    EXPECT_EQ(PendingCount, 1);
    // A newly opened handle stands at offset 0, so this cuts the file to nothing. The record of
    // 0x0303 is lost, and only the waiting 0x0404 appears afterwards.
    SetEndOfFile(held);  // emptied
    CloseHandle(held);
    PollRadio();
    EXPECT_EQ(PendingCount, 0);
    EXPECT_EQ(LoggedCells(), std::vector<CellKey>{MakeCellKey(0x0404, 0x0B0B)});
}

TEST_F(Pass, AMissingDataFolderIsMadeAgain) {
    ClearDataFolder();
    std::wstring folder = DataFolderPath();
    // The path is passed without its trailing backslash.
    ASSERT_TRUE(RemoveDirectoryW(folder.substr(0, folder.size() - 1).c_str()));
    Report({0x0505, 0x0C0C});
    PollRadio();
    // Checked before LoggedCells, which makes the folder itself through CellsPath. An empty queue
    // shows that the pass had already restored the folder and written its record.
    EXPECT_EQ(PendingCount, 0);
    EXPECT_EQ(LoggedCells(), std::vector<CellKey>{MakeCellKey(0x0505, 0x0C0C)});
}

TEST_F(Pass, KeepsTheNewestChangesWhileNothingCanBeWritten) {
    ASSERT_TRUE(CreateDirectoryW(CellsPath().c_str(), nullptr));
    // Eight changes more than the queue holds, so the eight oldest must give way.
    const int changes = PendingSlots + 8;
    for (int i = 1; i <= changes; i++) {
        Report({(WORD)i, 0x0D0D});
        PollRadio();
    }
    EXPECT_EQ(PendingCount, PendingSlots);
    ASSERT_TRUE(RemoveDirectoryW(CellsPath().c_str()));
    PollRadio();
    std::vector<CellKey> want;
    // The first cell kept is changes - PendingSlots + 1, which is 9; from there on all are
    // expected in the order seen.
    for (int i = changes - PendingSlots + 1; i <= changes; i++) {
        want.push_back(MakeCellKey((WORD)i, 0x0D0D));
    }
    EXPECT_EQ(LoggedCells(), want);
}

// A walk through cells with one pass after each, the marks expected from it in starting order, and
// the place it ends in.
struct Journey {
    const char* what;
    std::vector<Cell> cells;
    std::vector<std::string> marks;
    const WCHAR* endsIn;  // null: in no place
};

TEST_F(Pass, OpensTheShortcutsOfPlacesLeftAndEntered) {
    const Cell home1 = {1, 100}, home2 = {2, 100}, work = {3, 100}, otherHome = {4, 100},
               shop = {5, 100}, nowhere = {6, 100};
    // Home has two cells in one record and a third in a record spelled "home". Moving between
    // these three must open nothing, as the names are compared without regard to case.
    WritePlaces({{L"Home", {home1.key(), home2.key()}},
                 {L"Work", {work.key()}},
                 {L"home", {otherHome.key()}},  // more of Home, in another letter case
                 {L"Shop", {shop.key()}}});     // no shortcuts
    LoadPlaces();
    for (const WCHAR* name : {L"in_Home", L"out_Home", L"in_Work", L"out_Work"}) {
        ASSERT_TRUE(MakeMarkShortcut(name));
    }
    const Journey journeys[] = {
        {"into a place", {home1}, {"in_Home"}, L"Home"},
        {"place to place", {home1, work}, {"in_Home", "out_Home", "in_Work"}, L"Work"},
        {"cells and records of one place", {home1, home2, otherHome, home1}, {"in_Home"}, L"Home"},
        {"out of every place", {work, nowhere}, {"in_Work", "out_Work"}, nullptr},
        {"a place without shortcuts", {shop, work, shop}, {"in_Work", "out_Work"}, L"Shop"},
        {"in no place at all", {nowhere}, {}, nullptr},
    };
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.what);
        Reset();
        ClearMarks();
        for (Cell cell : journey.cells) {
            Report(cell);
            PollRadio();
        }
        // Besides completing the marks, this keeps a late program from writing into the next
        // journey after ClearMarks.
        ASSERT_TRUE(WaitForStartedPrograms(15000));
        EXPECT_EQ(Marks(), journey.marks);
        if (journey.endsIn == nullptr) {
            EXPECT_EQ(CurrentPlace, nullptr);
        } else {
            ASSERT_NE(CurrentPlace, nullptr);
            EXPECT_STREQ(CurrentPlace->name, journey.endsIn);
        }
    }
    // Moving within a place keeps the record it was entered by.
    Reset();
    for (Cell cell : {home2, otherHome}) {
        Report(cell);
        PollRadio();
    }
    // The cell of otherHome belongs to the "home" record, yet CurrentPlace must still point at the
    // "Home" record that home2 led to.
    EXPECT_EQ(CurrentPlace, FindPlaceByCell(home2.cellId, home2.lac));
    WaitForStartedPrograms(15000);
}

TEST_F(Pass, RepliesOnAnotherThreadNeverMixTwoCells) {
    const Cell cells[2] = {{0x1111, 0x2222}, {0x3333, 0x4444}};
    const WCHAR* names[2] = {L"Alpha", L"Beta"};
    WritePlaces({{names[0], {cells[0].key()}}, {names[1], {cells[1].key()}}});
    LoadPlaces();

    std::atomic<bool> stop(false);
    int last = -1;
    std::thread radio([&] {
        for (int i = 0; !stop; i = 1 - i) {
            Report(cells[i]);
            last = i;
        }
    });
    auto placeOf = [&](CellKey key) { return key == cells[0].key() ? names[0] : names[1]; };
    size_t records = 0;
    // Passes until enough changes were logged: how many passes that takes depends on how
    // often the radio's thread gets a core.
    DWORD begun = GetTickCount();
    while (records <= 50 && GetTickCount() - begun < 20000 * WaitScale() && !HasFailure()) {
        PollRadio();
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(CellsPath().c_str(), GetFileExInfoStandard, &data) ||
            data.nFileSizeLow / 8 == records) {
            continue;
        }
        Bytes bytes = ReadFileBytes(CellsPath());
        ASSERT_EQ(bytes.size(), 8 * (records + 1)) << "one record per pass";
        records++;
        CellKey key = WordAt(bytes, bytes.size() - 4);
        ASSERT_TRUE(key == cells[0].key() || key == cells[1].key()) << std::hex << key;
        ASSERT_NE(CurrentPlace, nullptr);
        EXPECT_STREQ(CurrentPlace->name, placeOf(key)) << "after record " << records;
    }
    stop = true;
    radio.join();
    EXPECT_GT(records, 50u);

    // The last reply is the newest record, logged now or already.
    PollRadio();
    Bytes bytes = ReadFileBytes(CellsPath());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(WordAt(bytes, bytes.size() - 4), cells[last].key());
    ASSERT_NE(CurrentPlace, nullptr);
    EXPECT_STREQ(CurrentPlace->name, names[last]);
}

}  // namespace
