#include "window_bed.h"

#include <objbase.h>
#include <shobjidl.h>

LANGID ExpectedLanguage = 1033;
std::wstring SelfPath;

Geometry ScreenGeometry(int cxScreen, int cyScreen, int cxVScroll, int cyCaption) {
    Geometry g = {};
    ComputeScrollGeometry(&g, cxVScroll);
    ComputeWindowGeometry(&g, cxScreen, cyScreen);
    // Comes last because it reads the geometry that the two calls above fill in.
    g.listHeight = ComputeListHeight(g, cyCaption);
    return g;
}

HWND CreateMonitor() {
    Geometry& g = MonitorGeometry;
    ComputeScrollGeometry(&g, GetSystemMetrics(SM_CXVSCROLL));
    ComputeWindowGeometry(&g, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    AppInstance = GetModuleHandleW(nullptr);
    // The static makes registration happen once per process; later calls reuse the atom, and a
    // failed first attempt stays failed.
    static ATOM registered = RegisterMonitorClass(AppInstance, L"HARNEL");
    if (!registered) {
        return nullptr;
    }
    // Not the program's title, so that a Harnel.exe started by a test never takes
    // this window for a running monitor.
    return CreateWindowExW(0, L"HARNEL", L"window test", WS_CAPTION | WS_SYSMENU, g.windowX,
                           g.windowY, g.windowWidth, g.windowHeight, nullptr, nullptr, AppInstance,
                           nullptr);
}

void DestroyMonitor(HWND hwnd) {
    if (hwnd) {
        DestroyWindow(hwnd);
    }
    MSG msg;
    // A WM_QUIT left in the queue would end the next message loop on this thread at once. The
    // filter leaves other messages queued.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void WriteHistory(const std::vector<Row>& rows, int extraBytes) {
    std::wstring folder = DataFilePath(L"");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<unsigned char> bytes;
    for (const Row& r : rows) {
        // Minutes are counted as if each month had 31 days, with weekend months shifted by 12. 1
        // May 00:00 gives 4 * 31 * 24 * 60 = 178560 on a weekday, and 16 * 31 * 24 * 60 = 714240
        // on a weekend. Month and day start at 1; a zero would wrap around.
        unsigned month = (r.month - 1u) + (r.weekend ? 12u : 0u);
        PutWord(&bytes, ((month * 31 + (r.day - 1u)) * 24 + r.hour) * 60 + r.minute);
        // The cell takes the low 16 bits and the area the high ones: cell 1 in area 7 is
        // 0x00070001.
        PutWord(&bytes, (unsigned)r.cellId | ((unsigned)r.lac << 16));
    }
    for (int i = 0; i < extraBytes; i++) {
        bytes.push_back(0xA5);
    }
    WriteFileBytes(DataFilePath(L"cells.dat"), bytes);
}

std::vector<Row> NumberedRows(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; i++) {
        // Days stop at 28 so that they exist in every month. The times are not in ascending order:
        // index 27 is day 28 at 03:27, index 28 is day 1 at 04:28.
        rows.push_back(
            {5, (WORD)(1 + i % 28), (WORD)(i % 24), (WORD)(i % 60), false, (WORD)(i + 1), 7});
    }
    return rows;
}

void RemoveHistory() {
    DeleteFileW(DataFilePath(L"cells.dat"));
}

Canvas::Canvas(int w, int h, COLORREF fill) {
    MakeDib(w, h, this);
    RECT all = {0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    GdiFlush();
}

Canvas::~Canvas() {
    FreeDib(this);
}

COLORREF Canvas::At(int x, int y) const {
    // GDI may batch drawing calls, so they are flushed before the pixel memory is read directly.
    GdiFlush();
    DWORD p = bits[y * width + x] & 0xFFFFFF;
    // The pixel holds red in its high byte and COLORREF in its low one, so 0xFF0000 becomes
    // 0x0000FF.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

int Canvas::Count(const RECT& area, COLORREF colour) const {
    int n = 0;
    for (int y = area.top; y < area.bottom; y++) {
        for (int x = area.left; x < area.right; x++) {
            n += At(x, y) == colour;
        }
    }
    return n;
}

struct OwnedSearch {
    HWND owner;
    const wchar_t* className;
    HWND found;
    int count;
};

static BOOL CALLBACK FindOwned(HWND hwnd, LPARAM param) {
    OwnedSearch* search = (OwnedSearch*)param;
    if (GetWindow(hwnd, GW_OWNER) == search->owner && ClassOf(hwnd) == search->className) {
        search->found = hwnd;
        search->count++;
    }
    // Going on after a match lets count cover all of them, and leaves found at the last one
    // enumerated.
    return TRUE;
}

int OwnedWindows(HWND owner, const wchar_t* className) {
    OwnedSearch search = {owner, className, nullptr, 0};
    EnumWindows(FindOwned, (LPARAM)&search);
    return search.count;
}

HWND WaitForOwnedWindow(HWND owner, const wchar_t* className, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    do {
        OwnedSearch search = {owner, className, nullptr, 0};
        EnumWindows(FindOwned, (LPARAM)&search);
        if (search.found) {
            return search.found;
        }
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs * WaitScale());
    return nullptr;
}

std::wstring AutostartShortcut() {
    wchar_t folder[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_STARTUP, TRUE);
    return std::wstring(folder) + L"\\Ostvel.lnk";
}

std::wstring ShortcutTarget(const std::wstring& path) {
    CoInitialize(nullptr);
    std::wstring target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   (void**)&link))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
            wchar_t found[MAX_PATH] = L"";
            if (SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(found, MAX_PATH, nullptr, 0))) {
                target = found;
            }
            file->Release();
        }
        link->Release();
    }
    // Balances CoInitialize, after both interfaces have been released.
    CoUninitialize();
    return target;
}

static const wchar_t HttpsCommand[] = L"https\\shell\\open\\command";

std::wstring ReadHttpsCommand() {
    wchar_t value[1024] = L"";
    // The size is in bytes, not characters.
    LONG size = sizeof value;
    RegQueryValueW(HKEY_CLASSES_ROOT, HttpsCommand, value, &size);
    return value;
}

void WriteHttpsCommand(const std::wstring& command) {
    RegSetValueW(HKEY_CLASSES_ROOT, HttpsCommand, REG_SZ, command.c_str(),
                 (DWORD)(command.size() * sizeof(wchar_t)));
}

// The address that the device's browser shows, empty while it is not up.
std::wstring BrowserAddress() {
    HWND browser = FindWindowW(L"CeBrowser", nullptr);
    if (browser == nullptr || !IsWindowVisible(browser)) {
        return L"";
    }
    // Its address box belongs to the shell's process: the text comes by message.
    WCHAR shown[256] = L"";
    // The timeout keeps a hung shell from blocking the test; shown then stays empty.
    SendMessageTimeoutW(FindWindowExW(browser, nullptr, L"EDIT", nullptr), WM_GETTEXT, 256,
                        (LPARAM)shown, SMTO_ABORTIFHUNG, 2000, nullptr);
    return shown;
}

void CloseBrowser() {
    HWND browser = FindWindowW(L"CeBrowser", nullptr);
    if (browser != nullptr) {
        PostMessageW(browser, WM_CLOSE, 0, 0);
        // Posting returns before the window closes, hence the wait. Its result is not used, so
        // returning does not prove that the browser is gone.
        WaitUntil([] { return FindWindowW(L"CeBrowser", nullptr) == nullptr; }, 5000);
    }
}
