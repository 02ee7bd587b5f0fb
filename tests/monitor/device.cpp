#include "device.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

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

static HANDLE StartedJob = JoinJob();

std::wstring DataFolderPath() {
    std::wstring folder = DataFilePath(L"");
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

static std::vector<std::pair<std::wstring, bool>> FolderEntries(const std::wstring& folder) {
    std::vector<std::pair<std::wstring, bool>> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end());
    return entries;
}

void ClearDataFolder() {
    std::wstring folder = DataFolderPath();
    for (const auto& entry : FolderEntries(folder)) {
        std::wstring path = folder + entry.first;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.second) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    }
}

std::vector<std::wstring> DataFolderNames() {
    std::vector<std::wstring> names;
    for (const auto& entry : FolderEntries(DataFolderPath())) {
        names.push_back(entry.first);
    }
    return names;
}

Bytes ReadBytes(const std::wstring& path) {
    Bytes bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return bytes;
    }
    unsigned char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    fclose(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

static void PutWord(Bytes* bytes, unsigned long value) {
    for (int i = 0; i < 4; i++) {
        bytes->push_back((unsigned char)(value >> (8 * i)));
    }
}

void WritePlaces(const std::vector<PlaceFixture>& places) {
    Bytes bytes;
    PutWord(&bytes, (unsigned long)places.size());
    for (const PlaceFixture& place : places) {
        for (int i = 0; i < PlaceNameLength; i++) {
            WCHAR c = i < (int)place.name.size() ? place.name[i] : 0;
            bytes.push_back((unsigned char)(c & 0xFF));
            bytes.push_back((unsigned char)(c >> 8));
        }
        for (int slot = 0; slot < PlaceCellSlots; slot++) {
            PutWord(&bytes, slot < (int)place.cells.size() ? place.cells[slot] : 0);
        }
    }
    WriteBytes(DataFolderPath() + L"places.dat", bytes);
}

void SetRadio(const char* line) {
    CreateDirectoryW(L"C:\\windows\\ce", nullptr);
    std::string text = std::string(line) + "\n";
    WriteBytes(L"C:\\windows\\ce\\radio.txt", Bytes(text.begin(), text.end()));
}

std::wstring BinFolder() {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

bool MakeMarkShortcut(const std::wstring& name) {
    std::wstring shortcut = DataFolderPath() + name + L".lnk";
    std::wstring target = L"\"" + BinFolder() + L"monitor_mark.exe\" " + name;
    return SHCreateShortcut(&shortcut[0], &target[0]) != FALSE;
}

static std::wstring MarksPath() {
    return BinFolder() + L"monitor_marks.txt";
}

void ClearMarks() {
    DeleteFileW(MarksPath().c_str());
}

std::vector<std::string> Marks() {
    Bytes bytes = ReadBytes(MarksPath());
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::pair<unsigned long long, std::string>> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;  // a line still being written
        }
        std::string line = text.substr(start, end - start);
        size_t space = line.find(' ');
        lines.push_back({strtoull(line.c_str(), nullptr, 10), line.substr(space + 1)});
        start = end + 1;
    }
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
            return info.ActiveProcesses <= 1;
        },
        timeoutMs);
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

static const WCHAR RunAtFolder[] = L"C:\\windows\\ce\\runat\\";

std::vector<PendingStart> PendingStartsOf(const std::wstring& program) {
    std::vector<PendingStart> starts;
    for (const auto& entry : FolderEntries(RunAtFolder)) {
        if (entry.second) {
            continue;
        }
        std::wstring file = std::wstring(RunAtFolder) + entry.first;
        Bytes bytes = ReadBytes(file);
        std::string line(bytes.begin(), bytes.end());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        PendingStart start = {file, {}, L""};
        int year, month, day, hour, minute, second, used = 0;
        if (sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d %n", &year, &month, &day, &hour, &minute,
                   &second, &used) != 6 ||
            used == 0) {
            continue;
        }
        start.due.wYear = (WORD)year;
        start.due.wMonth = (WORD)month;
        start.due.wDay = (WORD)day;
        start.due.wHour = (WORD)hour;
        start.due.wMinute = (WORD)minute;
        start.due.wSecond = (WORD)second;
        std::string path = line.substr(used);
        WCHAR wide[MAX_PATH * 2] = {};
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH * 2);
        start.program = wide;
        if (CompareStringOrdinal(start.program.c_str(), -1, program.c_str(), -1, TRUE) ==
            CSTR_EQUAL) {
            starts.push_back(start);
        }
    }
    return starts;
}

void RemovePendingStartsOf(const std::wstring& program) {
    for (const PendingStart& start : PendingStartsOf(program)) {
        DeleteFileW(start.file.c_str());
    }
}

double SecondsUntil(const SYSTEMTIME& local) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME a, b;
    SystemTimeToFileTime(&now, &a);
    SystemTimeToFileTime(&local, &b);
    ULARGE_INTEGER from = {{a.dwLowDateTime, a.dwHighDateTime}};
    ULARGE_INTEGER to = {{b.dwLowDateTime, b.dwHighDateTime}};
    return ((double)to.QuadPart - (double)from.QuadPart) / 1e7;
}
