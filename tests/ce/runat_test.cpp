// CeRunAppAtTime and cerunat.exe: the pending starts a peer reads in the device's
// folder, and the start itself, as a new process of the program.
#include "ce.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

bool SchedulerRunning() {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\CeRunAppAtTime");
    if (m == nullptr) {
        return false;
    }
    CloseHandle(m);
    return true;
}

// Runs COMMAND LINE to its end; returns its exit code.
DWORD RunToEnd(const std::wstring& commandLine) {
    HANDLE process = StartProgram(commandLine);
    if (process == nullptr) {
        return (DWORD)-1;
    }
    WaitForSingleObject(process, 30000);
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// Every pending start's line.
std::string PendingLines() {
    std::string lines;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((PendingStartsFolder() + L"*.txt").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            lines += ReadFileText(PendingStartsFolder() + found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    return lines;
}

const WCHAR Monitor[] = L"C:\\Program Files\\Tavrell\\Harnel.exe";
// The file of that path: FNV-1a (64 bits) of its upper-cased UTF-16 bytes.
const WCHAR MonitorFile[] = L"4cb3ba6af6f7f00f.txt";

TEST(PendingStart, OneFilePerProgramReplacedAndRemoved) {
    std::wstring file = PendingStartsFolder() + MonitorFile;
    SYSTEMTIME first = At(2031, 5, 6, 7, 8, 9);
    first.wMilliseconds = 250;
    ASSERT_TRUE(CeRunAppAtTime(Monitor, &first));
    EXPECT_EQ(ReadFileText(file), "2031-05-06T07:08:09 C:\\Program Files\\Tavrell\\Harnel.exe\n");
    EXPECT_TRUE(SchedulerRunning());

    // The same program under another spelling replaces it.
    SYSTEMTIME second = At(2032, 12, 31, 23, 59, 58);
    ASSERT_TRUE(CeRunAppAtTime(L"c:\\program files\\tavrell\\HARNEL.EXE", &second));
    EXPECT_EQ(ReadFileText(file), "2032-12-31T23:59:58 c:\\program files\\tavrell\\HARNEL.EXE\n");

    ASSERT_TRUE(CeRunAppAtTime(Monitor, nullptr));
    EXPECT_EQ(ReadFileText(file), "(missing)");
    EXPECT_TRUE(CeRunAppAtTime(Monitor, nullptr)) << "removing what is not pending";
}

TEST(PendingStart, RefusesBadRequests) {
    std::wstring file = PendingStartsFolder() + MonitorFile;
    SYSTEMTIME good = At(2031, 1, 1, 0, 0, 0);
    EXPECT_FALSE(CeRunAppAtTime(nullptr, &good));
    EXPECT_FALSE(CeRunAppAtTime(L"", &good));
    for (SYSTEMTIME bad : {At(2031, 13, 1, 0, 0, 0), At(2031, 2, 30, 0, 0, 0),
                           At(2031, 1, 1, 24, 0, 0), At(2031, 1, 1, 0, 60, 0)}) {
        EXPECT_FALSE(CeRunAppAtTime(Monitor, &bad));
    }
    EXPECT_EQ(ReadFileText(file), "(missing)");
}

TEST(PendingStart, StartsTheProgramAfterItsRequesterEnded) {
    // A copy of the probe in a folder with a space in its name.
    std::wstring folder = OwnFolder() + L"ce runat\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring probe = OwnFolder() + L"ce_probe.exe";
    std::wstring woken = folder + L"wake probe.exe";
    std::wstring marker = woken + L".marker";
    ASSERT_TRUE(CopyFileW(probe.c_str(), woken.c_str(), FALSE));
    DeleteFileW(marker.c_str());

    // The requesting process asks for a start 2 seconds ahead and ends at once.
    ASSERT_EQ(RunToEnd(L"\"" + probe + L"\" request \"" + woken + L"\" 2"), 0u);
    EXPECT_EQ(ReadFileText(marker), "(missing)") << "started before its time";
    std::string wanted = "\"" + Utf8(woken) + "\" AppRunAtTime";
    WaitUntil([&] { return ReadFileText(marker) == wanted; }, 10000);
    EXPECT_EQ(ReadFileText(marker), wanted);
    EXPECT_EQ(PendingLines().find("wake probe.exe"), std::string::npos) << "entry kept";
    DeleteFileW(marker.c_str());
    DeleteFileW(woken.c_str());
}

// Run by detached.sh in two steps, the first with its streams on a pipe: a scheduler
// left running must not keep that pipe open.
const WCHAR Never[] = L"C:\\windows\\ce\\never started.exe";

TEST(DetachedScheduler, LeftPending) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME later = now;
    later.wYear++;
    later.wMonth = 1;
    later.wDay = 1;
    ASSERT_TRUE(CeRunAppAtTime(Never, &later));
    EXPECT_TRUE(SchedulerRunning());
}

// Pending starts of any program, as files in the store.
size_t PendingStartFiles() {
    size_t n = 0;
    for (const FolderEntry& entry : FolderEntries(PendingStartsFolder())) {
        n += entry.isFolder ? 0 : 1;
    }
    return n;
}

TEST(DetachedScheduler, Cleared) {
    ASSERT_TRUE(CeRunAppAtTime(Never, nullptr));
    EXPECT_TRUE(PendingStartsOf(Never).empty());
    // With nothing pending the scheduler ends; a start that another test left in
    // the bed keeps it waiting, as it should.
    if (PendingStartFiles() == 0) {
        EXPECT_TRUE(WaitUntil([] { return !SchedulerRunning(); }, 5000));
    } else {
        Pump(500);
        // (Unless the leftover fell due meanwhile and went.)
        EXPECT_TRUE(SchedulerRunning() || PendingStartFiles() == 0)
            << "the scheduler ended with starts still pending";
    }
}

}  // namespace
