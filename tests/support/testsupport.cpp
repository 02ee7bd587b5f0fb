#include "testsupport.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

// Shares everything, so that it reads a file that a program still holds open.
static bool ReadWhole(const std::wstring& path, std::string* bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    char buffer[4096];
    DWORD got;
    // A failed read ends the loop just as the end of the file does, so true means that the file
    // could be opened.
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes->append(buffer, got);
    }
    CloseHandle(h);
    return true;
}

// A missing file and an empty one both give no bytes; ReadFileText tells them apart.
Bytes ReadFileBytes(const std::wstring& path) {
    std::string bytes;
    ReadWhole(path, &bytes);
    return Bytes(bytes.begin(), bytes.end());
}

std::string ReadFileText(const std::wstring& path) {
    std::string bytes;
    return ReadWhole(path, &bytes) ? bytes : "(missing)";
}

bool WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and because
    // buffered bytes may fail to reach the disk only then.
    return fclose(file) == 0 && ok;
}

// Appends the low byte first: 0x162E becomes 2E 16 00 00. WordAt reads it back.
void PutWord(Bytes* bytes, DWORD value) {
    for (int i = 0; i < 4; i++) {
        bytes->push_back((unsigned char)(value >> (8 * i)));
    }
}

// Needs four bytes from at onwards. Each byte is widened before its shift, since a byte of 0x80 or
// more moved up 24 bits would not fit a signed int.
DWORD WordAt(const Bytes& bytes, size_t at) {
    return (DWORD)bytes[at] | ((DWORD)bytes[at + 1] << 8) | ((DWORD)bytes[at + 2] << 16) |
           ((DWORD)bytes[at + 3] << 24);
}

// The folder must end in a backslash, because the star is put right behind it. A folder that does
// not exist gives an empty list.
std::vector<FolderEntry> FolderEntries(const std::wstring& folder) {
    std::vector<FolderEntry> entries;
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
    // The search returns names in an order that depends on the file system; sorting makes the
    // result comparable.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::wstring OwnFolder() {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // The backslash stays on. With none in the path, rfind gives npos, adding 1 wraps to 0 and the
    // folder is empty.
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// The first call measures and the second converts. The length is passed explicitly, so no closing
// zero is counted, and empty text gives size 0 and skips the second call.
std::string Utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &bytes[0], size, nullptr,
                            nullptr);
    }
    return bytes;
}

static std::wstring FromUtf8(const std::string& bytes) {
    int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    std::wstring text(size > 0 ? size : 0, L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), &text[0], size);
    }
    return text;
}

double Seconds() {
    // The frequency is fixed while the system runs, so it is read once. Only the difference
    // between two results has a meaning.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)frequency.QuadPart;
}

DWORD WaitScale() {
    static const DWORD scale = [] {
        wchar_t text[8] = L"";
        DWORD n = GetEnvironmentVariableW(L"HH_WAIT_SCALE", text, 8);
        DWORD value = n > 0 && n < 8 ? (DWORD)_wtoi(text) : 1;
        return value >= 1 && value <= 99 ? value : 1;
    }();
    return scale;
}

// Pumps until DONE or MS milliseconds have passed, unscaled.
static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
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

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    return PumpUntil(done, timeoutMs * WaitScale());
}

void Pump(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

bool AllButOneEndCleanly(const HANDLE* starts, size_t count, DWORD timeoutMs, int* ended) {
    auto endedNow = [&] {
        int n = 0;
        for (size_t i = 0; i < count; ++i) {
            n += WaitForSingleObject(starts[i], 0) == WAIT_OBJECT_0;
        }
        return n;
    };
    bool allButOne = WaitUntil([&] { return endedNow() == (int)count - 1; }, timeoutMs);
    *ended = endedNow();
    for (size_t i = 0; i < count; ++i) {
        DWORD code = 1;
        if (WaitForSingleObject(starts[i], 0) == WAIT_OBJECT_0 &&
            (!GetExitCodeProcess(starts[i], &code) || code != 0)) {
            return false;
        }
    }
    return allButOne;
}

void Tap(POINT at) {
    // Absolute input: the device's pointer need not be over the screen yet.
    DWORD x = (DWORD)(at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    DWORD y = (DWORD)(at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    // Moves there first, then presses and lifts, with time after each for this thread's windows to
    // react.
    for (DWORD button : {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | button, x, y, 0, 0);
        Pump(50);
    }
}

struct DragPath {
    POINT from, to;
};

// Runs on Drag's second thread, which has no windows to serve, so it can simply sleep between
// inputs.
static DWORD WINAPI MoveStylus(void* param) {
    const DragPath* path = (const DragPath*)param;
    auto input = [](POINT at, DWORD button) {
        DWORD x = (DWORD)(at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
        DWORD y = (DWORD)(at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
        mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | button, x, y, 0, 0);
        Sleep(40);
    };
    POINT from = path->from, to = path->to;
    input(from, 0);
    input(from, MOUSEEVENTF_LEFTDOWN);
    const int steps = 8;
    for (int i = 1; i <= steps; i++) {
        // Multiplying before dividing makes the last step land exactly on the end point: from 10
        // to 90 the stops are 20, 30 and so on up to 90.
        input({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, 0);
    }
    input(to, MOUSEEVENTF_LEFTUP);
    return 0;
}

void Drag(POINT from, POINT to) {
    // The stylus moves on a thread of its own while this one handles what it does,
    // also inside a control's own loop that tracks it.
    DragPath path = {from, to};
    HANDLE mover = CreateThread(nullptr, 0, MoveStylus, &path, 0, nullptr);
    if (mover == nullptr) {
        return;
    }
    // The 11 inputs take about 440 ms. The wait also keeps path, which lives on this stack, in
    // place while the thread reads it.
    WaitUntil([&] { return WaitForSingleObject(mover, 0) == WAIT_OBJECT_0; }, 10000);
    CloseHandle(mover);
    Pump(200);
}

// Text beyond 511 characters is cut off, and a failed call leaves the text empty.
std::wstring WindowText(HWND hwnd) {
    wchar_t text[512] = L"";
    GetWindowTextW(hwnd, text, 512);
    return text;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[128] = L"";
    GetClassNameW(hwnd, name, 128);
    return name;
}

// Takes its own copy of the line because CreateProcessW may write into it. The program is found
// from the line itself, so a path with spaces needs quotes. The caller must close the returned
// handle; null means that nothing started.
HANDLE StartProgram(std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

std::wstring PendingStartsFolder() {
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\ce\\runat\\";
}

std::vector<PendingStart> PendingStartsOf(const std::wstring& program) {
    std::vector<PendingStart> starts;
    std::wstring folder = PendingStartsFolder();
    for (const FolderEntry& entry : FolderEntries(folder)) {
        if (entry.isFolder) {
            continue;
        }
        std::wstring file = folder + entry.name;
        Bytes bytes = ReadFileBytes(file);
        std::string line(bytes.begin(), bytes.end());
        // A line end left on would become part of the program's name and spoil the comparison
        // below.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        PendingStart start = {file, {}, L""};
        int year, month, day, hour, minute, second, used = 0;
        // Six fields must convert; %n is not counted among them but stores where the program
        // begins. With every field at full width the time takes 19 characters and the space one,
        // so used is 20. Files of any other form are passed over.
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
        start.program = FromUtf8(line.substr(used));
        // Letter case is ignored, as Windows does in paths.
        if (CompareStringOrdinal(start.program.c_str(), -1, program.c_str(), -1, TRUE) ==
            CSTR_EQUAL) {
            starts.push_back(start);
        }
    }
    return starts;
}

// The list is complete before the first file goes, and starts of other programs stay.
void RemovePendingStartsOf(const std::wstring& program) {
    for (const PendingStart& start : PendingStartsOf(program)) {
        DeleteFileW(start.file.c_str());
    }
}

bool MakeDib(int width, int height, Dib* dib) {
    *dib = Dib();
    if (width <= 0 || height <= 0) {
        return false;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, the order in which the pixels are handed
    // on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    dib->width = width;
    dib->height = height;
    dib->dc = CreateCompatibleDC(nullptr);
    dib->bitmap = CreateDIBSection(dib->dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    dib->bits = (DWORD*)pixels;
    // The bitmap that was in the context is kept, because FreeDib has to put it back. After a
    // failure the caller still calls FreeDib for whatever was made.
    dib->previous = SelectObject(dib->dc, dib->bitmap);
    return dib->bits != nullptr;
}

// The order matters: a bitmap cannot be deleted while it is selected into a context. Each handle
// is tested, so a partly made Dib can be passed too.
void FreeDib(Dib* dib) {
    if (dib->dc != nullptr) {
        SelectObject(dib->dc, dib->previous);
    }
    if (dib->bitmap != nullptr) {
        DeleteObject(dib->bitmap);
    }
    if (dib->dc != nullptr) {
        DeleteDC(dib->dc);
    }
    *dib = Dib();
}

std::vector<DWORD> CaptureScreen(const RECT& area) {
    std::vector<DWORD> pixels;
    Dib dib;
    if (MakeDib(area.right - area.left, area.bottom - area.top, &dib)) {
        HDC screen = GetDC(nullptr);
        BitBlt(dib.dc, 0, 0, dib.width, dib.height, screen, area.left, area.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
        // GDI may hold drawing calls back in a batch, so they are carried out before the memory is
        // read directly.
        GdiFlush();
        // Rows of 32-bit pixels have no padding, so width times height covers them all.
        pixels.assign(dib.bits, dib.bits + dib.width * dib.height);
        for (DWORD& pixel : pixels) {
            // The top byte is no part of the colour; clearing it lets a pixel be compared with
            // 0x00RRGGBB.
            pixel &= 0xFFFFFF;
        }
    }
    FreeDib(&dib);
    return pixels;
}
