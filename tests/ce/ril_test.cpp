// ril.dll: ordinal-only exports, and the simulated radio's answers to each state of
// the radio feed, as the monitor's result callback receives them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "ril.h"

namespace {

std::wstring FeedPath() {
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring folder = std::wstring(windows) + L"\\ce";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\radio.txt";
}

// Passing nullptr removes the feed file, and a failure to remove one that is not there is ignored.
// The text goes out without its terminating zero, and CREATE_ALWAYS truncates first, so a short
// feed never keeps the tail of a longer one. The ASSERT here ends only this function; the calling
// test runs on with the failure recorded.
void SetFeed(const char* text) {
    std::wstring path = FeedPath();
    if (text == nullptr) {
        DeleteFileW(path.c_str());
        return;
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(h, text, (DWORD)strlen(text), &written, nullptr);
    CloseHandle(h);
}

// What one result callback saw.
struct Answer {
    DWORD code;
    HRESULT commandId;
    DWORD size;
    DWORD param;
    DWORD threadId;
    BYTE data[64];
};

// The callbacks record into this, guarded, and signal each answer.
CRITICAL_SECTION AnswerLock;
// Auto-reset: one successful wait clears it, and several answers before a wait leave just one
// signal, so tests check AnswerCount as well.
HANDLE AnswerEvent;
Answer Answers[16];
int AnswerCount;
volatile LONG DeinitReturned;
volatile LONG AnswersAfterDeinit;
HRIL CloseFromCallback;

void CALLBACK OnResult(DWORD code, HRESULT commandId, const void* data, DWORD size, DWORD param) {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of the flag. It comes before
    // the lock, so time spent waiting for the lock cannot make a callback that began in time look
    // late.
    if (InterlockedCompareExchange(&DeinitReturned, 0, 0)) {
        InterlockedIncrement(&AnswersAfterDeinit);
    }
    EnterCriticalSection(&AnswerLock);
    if (AnswerCount < 16) {
        Answer& a = Answers[AnswerCount++];
        a.code = code;
        a.commandId = commandId;
        a.size = size;
        a.param = param;
        a.threadId = GetCurrentThreadId();
        // Slots are reused when a test resets AnswerCount, so the old bytes go first; a short or
        // null answer then reads as zeros past its end.
        memset(a.data, 0, sizeof a.data);
        if (data != nullptr) {
            memcpy(a.data, data, size < sizeof a.data ? size : sizeof a.data);
        }
    }
    LeaveCriticalSection(&AnswerLock);
    // Closing happens outside AnswerLock and before the signal, so a test woken by this answer
    // finds the session already closed.
    if (CloseFromCallback != 0) {
        RIL_Deinitialize(CloseFromCallback);
    }
    SetEvent(AnswerEvent);
}

void CALLBACK OnNotify(DWORD, const void*, DWORD, DWORD) {}

DWORD Word(const Answer& a, int offset) {
    DWORD w;
    memcpy(&w, a.data + offset, 4);
    return w;
}

class Radio : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeCriticalSection(&AnswerLock);
        AnswerEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        AnswerCount = 0;
        DeinitReturned = 0;
        AnswersAfterDeinit = 0;
        CloseFromCallback = 0;
    }
    void TearDown() override {
        SetFeed(nullptr);
        CloseHandle(AnswerEvent);
        // Sessions must be closed by now: a callback after this would use a deleted lock.
        DeleteCriticalSection(&AnswerLock);
    }
    // The answer to one request, or none within the wait.
    bool AwaitAnswer(DWORD ms) { return WaitForSingleObject(AnswerEvent, ms) == WAIT_OBJECT_0; }
};

TEST(RilExports, OrdinalsOnly) {
    HMODULE ril = LoadLibraryW(L"ril.dll");
    ASSERT_NE(ril, nullptr);
    for (const char* name : {"RIL_Initialize", "RIL_GetCellTowerInfo", "RIL_Deinitialize"}) {
        EXPECT_EQ(GetProcAddress(ril, name), nullptr) << name;
    }
    for (int ordinal : {1, 3, 105}) {
        EXPECT_NE(GetProcAddress(ril, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    }
    // A gap between exported ordinals must stay empty, which also shows that the lookups above do
    // not succeed for just any number.
    EXPECT_EQ(GetProcAddress(ril, MAKEINTRESOURCEA(2)), nullptr);
    FreeLibrary(ril);
}

struct FeedCase {
    const char* feed;  // nullptr: no feed file
    bool valid;        // both validity bits 0xC
    // The low two bytes arrive swapped: 4660 is 0x1234 and is expected as 0x3412, 171 is 0x00AB
    // and becomes 0xAB00. The cell keeps its order, 9029 being 0x2345.
    DWORD area;        // word at offset 16
    DWORD cell;        // word at offset 20
};

TEST_F(Radio, AnswersEachFeedStateOnItsOwnThread) {
    const FeedCase cases[] = {
        {"4660 9029\n", true, 0x3412, 0x2345},
        {"  171 74565", true, 0xAB00, 0x12345},
        {"65535 4294967295\r\n", true, 0xFFFF, 0xFFFFFFFF},
        {"0 0", true, 0, 0},
        {"none\n", false, 0, 0},
        {nullptr, false, 0, 0},
        {"garbled", false, 0, 0},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.feed ? c.feed : "(no feed file)");
        SetFeed(c.feed);
        AnswerCount = 0;
        HRIL handle = 0;
        ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, 0x00440000, 77, &handle), S_OK);
        ASSERT_NE(handle, 0u);
        HRESULT id = RIL_GetCellTowerInfo(handle);
        EXPECT_GT(id, 0);
        ASSERT_TRUE(AwaitAnswer(5000));
        ASSERT_EQ(AnswerCount, 1);
        const Answer& a = Answers[0];
        EXPECT_EQ(a.code, (DWORD)RIL_RESULT_OK);
        EXPECT_EQ(a.commandId, id);
        EXPECT_EQ(a.size, sizeof(RILCELLTOWERINFO));
        EXPECT_EQ(Word(a, 0), sizeof(RILCELLTOWERINFO));
        EXPECT_EQ(a.param, 77u);
        EXPECT_NE(a.threadId, GetCurrentThreadId());
        // Both bits must be set to count as valid; one alone, 0x4 say, compares unequal to 0xC.
        // Area and cell are checked only for a valid answer, and the validity is what tells a feed
        // of 0 0 from none.
        EXPECT_EQ((Word(a, 4) & 0xC) == 0xC, c.valid);
        if (c.valid) {
            EXPECT_EQ(Word(a, 16), c.area);
            EXPECT_EQ(Word(a, 20), c.cell);
        }
        EXPECT_EQ(RIL_Deinitialize(handle), S_OK);
    }
}

TEST_F(Radio, SilentRadioNeverAnswers) {
    SetFeed("silent");
    HRIL handle = 0;
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, 0x00440000, 0, &handle), S_OK);
    EXPECT_GT(RIL_GetCellTowerInfo(handle), 0);
    EXPECT_FALSE(AwaitAnswer(500));
    // The session lives on: once the radio speaks, the next request is answered alone.
    SetFeed("1 2");
    HRESULT id = RIL_GetCellTowerInfo(handle);
    ASSERT_TRUE(AwaitAnswer(5000));
    // The request made during the silence must not be answered late; a second signal here would be
    // its answer.
    EXPECT_FALSE(AwaitAnswer(200));
    ASSERT_EQ(AnswerCount, 1);
    EXPECT_EQ(Answers[0].commandId, id);
    EXPECT_EQ(Word(Answers[0], 20), 2u);
    RIL_Deinitialize(handle);
}

TEST_F(Radio, DownRadioOpensNoSession) {
    SetFeed("down\n");
    // A recognisable value rather than 0, so that a failed open writing to the out parameter would
    // show.
    HRIL handle = 0xDEADBEEF;
    EXPECT_LT(RIL_Initialize(1, OnResult, OnNotify, 0x00440000, 0, &handle), 0);
    EXPECT_EQ(handle, 0xDEADBEEFu);
}

TEST_F(Radio, UnknownHandlesAreRefused) {
    SetFeed("1 2");
    EXPECT_LT(RIL_GetCellTowerInfo(0), 0);
    EXPECT_LT(RIL_GetCellTowerInfo(0x1234), 0);
    EXPECT_LT(RIL_Deinitialize(0x1234), 0);
    HRIL handle = 0;
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, 0, 0, &handle), S_OK);
    ASSERT_EQ(RIL_Deinitialize(handle), S_OK);
    EXPECT_LT(RIL_GetCellTowerInfo(handle), 0);
    EXPECT_LT(RIL_Deinitialize(handle), 0);
    EXPECT_FALSE(AwaitAnswer(100));
}

TEST_F(Radio, NoAnswerAfterDeinitialize) {
    SetFeed("4660 9029");
    HRIL kept = 0;
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, 0, 1, &kept), S_OK);
    // Requests in flight when their session closes are dropped, whatever the timing.
    for (int round = 0; round < 20; round++) {
        HRIL handle = 0;
        ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, 0, 2, &handle), S_OK);
        DeinitReturned = 0;
        RIL_GetCellTowerInfo(handle);
        // Even rounds close at once; odd ones wait 1, 3, up to 19 ms, so the close falls at
        // different points of the answer.
        if (round % 2) {
            Sleep(round);  // sometimes close while the answer is being made
        }
        ASSERT_EQ(RIL_Deinitialize(handle), S_OK);
        DeinitReturned = 1;
    }
    Sleep(200);
    EXPECT_EQ(AnswersAfterDeinit, 0);
    // Another session is not disturbed by the others closing.
    DeinitReturned = 0;
    AnswerCount = 0;
    // Answers that came before their session closed may have left the event signalled, which would
    // end the next wait too early.
    ResetEvent(AnswerEvent);
    RIL_GetCellTowerInfo(kept);
    ASSERT_TRUE(AwaitAnswer(5000));
    EXPECT_EQ(Answers[AnswerCount - 1].param, 1u);
    // A session may be closed from its own callback.
    CloseFromCallback = kept;
    RIL_GetCellTowerInfo(kept);
    ASSERT_TRUE(AwaitAnswer(5000));
    EXPECT_LT(RIL_GetCellTowerInfo(kept), 0);
}

}  // namespace
