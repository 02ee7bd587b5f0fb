/*
 * Sets up what the monitor reads and reads back what it leaves behind. The writers put shortcuts,
 * a place table or a radio line on disk for the monitor to pick up; started mark programs then
 * append lines to one shared file. A test waits with WaitForStartedPrograms before it trusts
 * Marks, because a program still running may not have written its line yet. That wait rests on the
 * job this process joins at startup.
 */
#include "device.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "ce.h"

// Every program this process starts, and what those start, stays in this job,
// so that a test can wait until they have all ended.
static HANDLE JoinJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr && !AssignProcessToJobObject(job, GetCurrentProcess())) {
        CloseHandle(job);
        job = nullptr;
    }
    return job;
}

// Initialised before main runs, so the process is in the job before a test can start a program;
// children join the job of their parent.
static HANDLE StartedJob = JoinJob();

std::wstring DataFolderPath() {
    std::wstring folder = DataFilePath(L"");
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void ClearDataFolder() {
    std::wstring folder = DataFolderPath();
    for (const FolderEntry& entry : FolderEntries(folder)) {
        std::wstring path = folder + entry.name;
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.isFolder) {
            // Removes empty folders only, such as one a test put in the place of cells.dat.
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    }
}

std::vector<std::wstring> DataFolderNames() {
    std::vector<std::wstring> names;
    for (const FolderEntry& entry : FolderEntries(DataFolderPath())) {
        names.push_back(entry.name);
    }
    return names;
}

void WritePlaces(const std::vector<PlaceFixture>& places) {
    Bytes bytes;
    PutWord(&bytes, (DWORD)places.size());
    for (const PlaceFixture& place : places) {
        // A fixed-width name: shorter ones are padded with zeros, longer ones cut. Each unit goes
        // low byte first, so 0x0414 becomes 14 04.
        for (int i = 0; i < PlaceNameLength; i++) {
            WCHAR c = i < (int)place.name.size() ? place.name[i] : 0;
            bytes.push_back((unsigned char)(c & 0xFF));
            bytes.push_back((unsigned char)(c >> 8));
        }
        // Unused slots are written as 0, which keeps every record the same size.
        for (int slot = 0; slot < PlaceCellSlots; slot++) {
            PutWord(&bytes, slot < (int)place.cells.size() ? place.cells[slot] : 0);
        }
    }
    WriteFileBytes(DataFolderPath() + L"places.dat", bytes);
}

void SetRadio(const char* line) {
    CreateDirectoryW(L"C:\\windows\\ce", nullptr);
    std::string text = std::string(line) + "\n";
    WriteFileBytes(L"C:\\windows\\ce\\radio.txt", Bytes(text.begin(), text.end()));
}

bool MakeMarkShortcut(const std::wstring& name) {
    std::wstring shortcut = DataFolderPath() + name + L".lnk";
    // The quotes keep a folder name with spaces in one piece; what follows them is the program's
    // argument.
    std::wstring target = L"\"" + OwnFolder() + L"monitor_mark.exe\" " + name;
    return SHCreateShortcut(&shortcut[0], &target[0]) != FALSE;
}

static std::wstring MarksPath() {
    return OwnFolder() + L"monitor_marks.txt";
}

void ClearMarks() {
    DeleteFileW(MarksPath().c_str());
}

std::vector<std::string> Marks() {
    Bytes bytes = ReadFileBytes(MarksPath());
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::pair<unsigned long long, std::string>> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;  // a line still being written
        }
        std::string line = text.substr(start, end - start);
        // Splits at the first space only, so a word may hold spaces itself: "50 in_Tom & Jerry"
        // gives 50 and "in_Tom & Jerry".
        size_t space = line.find(' ');
        lines.push_back({strtoull(line.c_str(), nullptr, 10), line.substr(space + 1)});
        start = end + 1;
    }
    // Programs may write in another order than they were started, so the creation time decides;
    // equal times keep the file's order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> words;
    for (const auto& line : lines) {
        words.push_back(line.second);
    }
    return words;
}

bool WaitForStartedPrograms(DWORD timeoutMs) {
    return WaitUntil(
        [] {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
            QueryInformationJobObject(StartedJob, JobObjectBasicAccountingInformation, &info,
                                      sizeof info, nullptr);
            // The test process is itself a member of the job, so one active process means that the
            // others have ended.
            return info.ActiveProcesses <= 1;
        },
        timeoutMs);
}

double SecondsUntil(const SYSTEMTIME& local) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME a, b;
    SystemTimeToFileTime(&now, &a);
    SystemTimeToFileTime(&local, &b);
    ULARGE_INTEGER from = {{a.dwLowDateTime, a.dwHighDateTime}};
    ULARGE_INTEGER to = {{b.dwLowDateTime, b.dwHighDateTime}};
    // FILETIME counts steps of 100 ns, so 300,000,000 steps are 30 seconds. The result is negative
    // for a time already past.
    return ((double)to.QuadPart - (double)from.QuadPart) / 1e7;
}
