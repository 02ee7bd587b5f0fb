// The monitor's process around its window: geometry, entry, single instance,
// wake-ups, the notification icon, the message loop and the window procedure.
#include "Harnel.h"

#include "instance.h"

#include <wchar.h>

void ComputeScrollGeometry(Geometry* g, int cxVScroll) {
    g->scrollBarWidth = cxVScroll;
    g->margin = g->scrollBarWidth * 10 / 13;
}

void ComputeWindowGeometry(Geometry* g, int cxScreen, int cyScreen) {
    g->windowWidth = cxScreen - 2 * g->margin;
    g->windowHeight = 49 * cyScreen / 64;
    g->windowY = (cyScreen - g->windowHeight) / 2;
    g->windowX = (cxScreen - g->windowWidth) / 2;
    g->dateColumnWidth = 75 * g->windowWidth / 220;
    g->rowHeight = 19 * cxScreen / 240;
}

// The scroll-bar width and the margin are known before the entry runs.
static Geometry StaticGeometry() {
    Geometry g = {};
    ComputeScrollGeometry(&g, GetSystemMetrics(SM_CXVSCROLL));
    return g;
}

Geometry MonitorGeometry = StaticGeometry();

HINSTANCE AppInstance;
HWND MainWindow;
const WCHAR ProductName[] = L"Tavrell";
WCHAR MonitorClassName[100];
WCHAR MonitorTitle[64];
NOTIFYICONDATAW TrayIconRecord;

static const WCHAR WakeUpWord[] = L"AppRunAtTime";
enum { IconResource = 101, ClassNameString = 2, AcceleratorTable = 2 };

ATOM RegisterMonitorClass(HINSTANCE instance, LPCWSTR className) {
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MonitorWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IconResource));
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = className;
    return RegisterClassW(&wc);
}

bool ScheduleWakeUp(int seconds) {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;  // a cut path would name another program
    }
    if (seconds == 0) {
        return CeRunAppAtTime(path, nullptr) != FALSE;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME fileTime;
    if (!SystemTimeToFileTime(&now, &fileTime)) {
        return false;
    }
    ULARGE_INTEGER ticks;
    ticks.LowPart = fileTime.dwLowDateTime;
    ticks.HighPart = fileTime.dwHighDateTime;
    ticks.QuadPart += (ULONGLONG)((LONGLONG)seconds * 10000000LL);
    fileTime.dwLowDateTime = ticks.LowPart;
    fileTime.dwHighDateTime = ticks.HighPart;
    SYSTEMTIME due;
    if (!FileTimeToSystemTime(&fileTime, &due)) {
        return false;
    }
    return CeRunAppAtTime(path, &due) != FALSE;
}

// A wake-up's two polls: the first asks the radio, the second logs its answer
// while the phone is still awake, stamped with this wake-up's time.
enum : DWORD { WakeUpStayMs = 5000, WakeUpAnswerMs = 2500 };

static bool IsWakeUpStart() {
    return wcsstr(GetCommandLineW(), WakeUpWord) != nullptr;
}

// Another monitor runs: hand it the wake-up poll, or bring its window forward.
static void HandOver(HWND monitor) {
    if (IsWakeUpStart()) {
        PostMessageW(monitor, WM_POLL_NOW, 0, 0);
        Sleep(WakeUpAnswerMs);
        PostMessageW(monitor, WM_POLL_NOW, 0, 0);
        Sleep(WakeUpStayMs - WakeUpAnswerMs);
        ScheduleWakeUp(WAKE_INTERVAL_S);
        return;
    }
    ShowWindow(monitor, SW_SHOW);
    // The device's low bit (ce.h): the windows it owns come forward with it.
    SetForegroundWindow((HWND)((UINT_PTR)monitor | 1));
}

// A wake-up that finds no monitor (ended by a kill, say) starts one with a plain
// start, hands it the wake-up's polls and ends within its 5 seconds, as every
// wake-up start does. False when no monitor could be started.
static bool StartMonitorAndHandOver() {
    WCHAR line[MAX_PATH + 3] = L"\"";
    DWORD length = GetModuleFileNameW(nullptr, line + 1, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    lstrcatW(line, L"\"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DWORD begun = GetTickCount();
    HWND monitor = nullptr;
    while ((monitor = FindWindowW(MonitorClassName, MonitorTitle)) == nullptr &&
           GetTickCount() - begun < WakeUpAnswerMs) {
        Sleep(50);
    }
    if (monitor == nullptr) {
        return true;  // it asks for its own wake-ups once it runs
    }
    PostMessageW(monitor, WM_POLL_NOW, 0, 0);
    DWORD waited = GetTickCount() - begun;
    Sleep(waited < WakeUpAnswerMs ? WakeUpAnswerMs - waited : 0);
    PostMessageW(monitor, WM_POLL_NOW, 0, 0);
    waited = GetTickCount() - begun;
    Sleep(waited < WakeUpStayMs ? WakeUpStayMs - waited : 0);
    return true;
}

bool StartMonitorInstance(HINSTANCE instance) {
    AppInstance = instance;
    SHInitExtraControls();
    LoadStringW(instance, ClassNameString, MonitorClassName, 100);
    wsprintfW(MonitorTitle, L" %s v%u.%u", ProductName, MajorVersion, MinorVersion);

    // One monitor however many starts come at once: the first plain start keeps the
    // named object; the others hand over to its window.
    HWND running = nullptr;
    static HANDLE instanceObject = nullptr;  // held, never closed, while the monitor runs
    if (!CeClaimInstance(MonitorClassName, MonitorTitle, &running, &instanceObject)) {
        return false;
    }
    if (running != nullptr) {
        HandOver(running);
        return false;
    }
    if (IsWakeUpStart()) {
        // The monitor it starts is the one to hold the object.
        CeLeaveInstance(instanceObject);
        if (StartMonitorAndHandOver()) {
            return false;
        }
        bool made = false;
        instanceObject = CeHoldInstance(MonitorClassName, MonitorTitle, &made);
        if (!made && instanceObject != nullptr) {
            return false;
        }
    }
    if (RegisterMonitorClass(instance, MonitorClassName) == 0) {
        return false;
    }
    const Geometry& g = MonitorGeometry;
    HWND window = CreateWindowExW(0, MonitorClassName, MonitorTitle, WS_CAPTION | WS_SYSMENU,
                                  g.windowX, g.windowY, g.windowWidth, g.windowHeight, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) {
        return false;
    }
    CreateDataFolder();
    // An emptying by the exporter that a kill or a power cut interrupted.
    FinishHistoryCut();
    ScheduleWakeUp(WAKE_INTERVAL_S);
    return true;
}

static void AddTrayIcon() {
    ZeroMemory(&TrayIconRecord, sizeof TrayIconRecord);
    // 152 bytes on the 32-bit device: the first version of the record, whose
    // layout the 64-bit desktop keeps under this size.
    TrayIconRecord.cbSize = NOTIFYICONDATAW_V1_SIZE;
    TrayIconRecord.hWnd = MainWindow;
    TrayIconRecord.uID = TRAY_ICON_ID;
    TrayIconRecord.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    TrayIconRecord.uCallbackMessage = WM_TRAY_NOTIFY;
    TrayIconRecord.hIcon = (HICON)GetClassLongPtrW(MainWindow, GCLP_HICON);
    lstrcpynW(TrayIconRecord.szTip, ProductName, ARRAYSIZE(TrayIconRecord.szTip));
    Shell_NotifyIconW(NIM_ADD, &TrayIconRecord);
}

int MonitorMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    ComputeWindowGeometry(&MonitorGeometry, GetSystemMetrics(SM_CXSCREEN),
                          GetSystemMetrics(SM_CYSCREEN));
    LoadPlaceTable();
    if (!StartMonitorInstance(instance)) {
        FreePlaces();
        return 0;
    }
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(AcceleratorTable));
    AddTrayIcon();

    MSG msg = {};
    // GetMessageW gives -1 only for a bad argument; it ends the loop as a quit would.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    ScheduleWakeUp(0);
    Shell_NotifyIconW(NIM_DELETE, &TrayIconRecord);
    FreePlaces();
    DataFolderOwner = nullptr;
    return (int)msg.wParam;
}

LRESULT ShowMonitorWindow(HWND hwnd) {
    // Drawn anew from the file: the exporter may have emptied it meanwhile.
    InvalidateRect(hwnd, nullptr, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    return 0;
}

LRESULT CALLBACK MonitorWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MainWindow = hwnd;
    DataFolderOwner = hwnd;
    // clang-format off
    switch (msg) {
        case WM_CREATE:        return CreateMonitorControls(hwnd);
        case WM_DESTROY:       return CloseRadio();
        case WM_ACTIVATE:      return MonitorActivate(hwnd, wParam, lParam);
        case WM_PAINT:         return PaintHistory(hwnd);
        case WM_CLOSE:         return MonitorClose(hwnd);
        case WM_SETTINGCHANGE: return MonitorSettingChange(hwnd, wParam, lParam);
        case WM_KEYDOWN:       return MonitorKeyDown(hwnd, wParam);
        case WM_COMMAND:       return MonitorCommand(hwnd, wParam, lParam);
        case WM_TIMER:         PollRadio(); return 0;
        case WM_VSCROLL:       return ScrollHistory(hwnd, wParam);
        case WM_LBUTTONDOWN:   return OpenNameEditor(hwnd, lParam);
        case WM_POLL_NOW:      PollRadio(); return 0;
        case WM_TRAY_NOTIFY:   return ShowMonitorWindow(hwnd);
    }
    // clang-format on
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
