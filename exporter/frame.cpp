// skarn's process around its window: single instance, the message loop, the window
// procedure, the controls laid out for the screen's density, and the commands.
#include "skarn.h"

#include "instance.h"

#include <wchar.h>

// Runs the exporter as a single window. ExporterMain has StartExporterInstance either bring an
// existing window forward or create one, then pumps messages until WM_QUIT. CreateWindowExW sends
// WM_CREATE before it returns, so CreateExporterWindow has already filled the menu bar handle, the
// default path and the control handles when startup goes on. The controls are made without
// identifiers, so ExporterCommand tells them apart by comparing the sender's handle with
// ExporterControls.
HINSTANCE ExporterInstance;
HWND ExporterWindow;
HWND MenuBarWindow;
HWND ExporterControls[ExporterControlCount];
SHACTIVATEINFO ExporterActivation;
WCHAR ExporterTitle[100];
WCHAR ExporterClassName[100];
WCHAR DefaultOutputPath[OutputPathLength];

// The flag, not the value, says whether the cache is filled, so a failed GetDC is remembered too
// and not tried again.
bool ScreenDpiRead;
int ScreenDpiValue;

int ScreenDpi() {
    if (!ScreenDpiRead) {
        HDC screen = GetDC(nullptr);
        ScreenDpiValue = -1;
        if (screen != nullptr) {
            ScreenDpiValue = GetDeviceCaps(screen, LOGPIXELSX);
            ReleaseDC(nullptr, screen);
        }
        ScreenDpiRead = true;
    }
    return ScreenDpiValue;
}

// Adding 48, half of 96, rounds to the nearest pixel. The sign is taken off first because integer
// division truncates toward zero: at 120 dpi, 10 gives 1248 / 96 = 13 and -10 gives -13, where
// dividing the negative sum directly would give -12.
int ScaleLength(int length) {
    int magnitude = length < 0 ? -length : length;
    int scaled = (magnitude * ScreenDpi() + 48) / 96;
    return length < 0 ? -scaled : scaled;
}

// The control table, in 1/96 inch.
struct ControlRow {
    const WCHAR* className;
    DWORD style;
    const WCHAR* text;  // none: the default output path
    int x, y, width, height;
};

// Rows stand in the order of the control enum in skarn.h: row i becomes ExporterControls[i], so
// reordering one without the other makes the commands act on the wrong control.
static const ControlRow ControlTable[ExporterControlCount] = {
    {L"STATIC", 0, L"Файл:", 20, 10, 39, 30},
    {L"EDIT", WS_BORDER | ES_AUTOHSCROLL, nullptr, 60, 10, 160, 20},
    {L"BUTTON", BS_AUTOCHECKBOX | BS_MULTILINE, L"Без номеров станций\n(только названия районов)",
     20, 40, 220, 30},
    {L"BUTTON", BS_AUTOCHECKBOX | BS_MULTILINE, L"Удалить исходные данные", 20, 75, 220, 30},
    {L"BUTTON", 0, L"Экспорт", 20, 110, 90, 30},
    {L"BUTTON", 0, L"Выход", 129, 110, 90, 30},
};

// The white class brush is what fills the window, since its WM_PAINT handler draws nothing.
// Returns 0 when registration fails.
ATOM RegisterExporterClass(HINSTANCE instance, LPCWSTR className) {
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ExporterWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IconResource));
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = className;
    return RegisterClassW(&wc);
}

bool StartExporterInstance(HINSTANCE instance, int show) {
    ExporterInstance = instance;
    SHInitExtraControls();
    LoadStringW(instance, TitleString, ExporterTitle, 100);
    LoadStringW(instance, ClassNameString, ExporterClassName, 100);

    // One exporter however many starts come at once; the others bring its window forward.
    static HANDLE instanceObject = nullptr;  // held, never closed, while the exporter runs
    if (!CeClaimInstance(ExporterClassName, ExporterTitle, &ExporterWindow, &instanceObject)) {
        return false;
    }
    if (ExporterWindow != nullptr) {
        // The device's low bit (ce.h) brings its About dialog forward with it.
        SetForegroundWindow((HWND)((UINT_PTR)ExporterWindow | 1));
        return false;
    }
    // An emptying that a kill or a power cut interrupted is finished first.
    FinishHistoryCut();
    if (RegisterExporterClass(instance, ExporterClassName) == 0) {
        return false;
    }
    // The default position and size are the device's (ce.h): the whole work area.
    ExporterWindow = CreateWindowExW(0, ExporterClassName, ExporterTitle, WS_VISIBLE, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                     instance, nullptr);
    if (ExporterWindow == nullptr) {
        return false;
    }
    RECT window, bar;
    if (MenuBarWindow != nullptr && GetWindowRect(ExporterWindow, &window) &&
        GetWindowRect(MenuBarWindow, &bar)) {
        // Without repainting, yet what was waiting is painted, as on the device (ce.h).
        MoveWindow(ExporterWindow, window.left, window.top, window.right - window.left,
                   (window.bottom - window.top) - (bar.bottom - bar.top), FALSE);
    }
    ShowWindow(ExporterWindow, show);
    UpdateWindow(ExporterWindow);
    return true;
}

// Returns 0 both when another instance was brought forward and when the window could not be made.
int ExporterMain(HINSTANCE instance, int show) {
    if (!StartExporterInstance(instance, show)) {
        return 0;
    }
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(AcceleratorTable));
    MSG msg = {};
    // GetMessageW gives -1 only for a bad argument; it ends the loop as a quit would.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Keys typed into a control are the window's: its commands go to the window,
        // not to the control, which would drop them.
        HWND target = msg.hwnd;
        if (ExporterWindow != nullptr && IsChild(ExporterWindow, msg.hwnd)) {
            target = ExporterWindow;
        }
        // A key that was an accelerator has already been sent as WM_COMMAND; dispatching it as
        // well would also deliver it as ordinary typing.
        if (!TranslateAcceleratorW(target, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    DataFolderOwner = nullptr;
    return (int)msg.wParam;
}

LRESULT CreateExporterWindow(HWND hwnd) {
    SHMENUBARINFO bar = {};
    bar.cbSize = sizeof bar;  // 36 bytes on the device
    bar.hwndParent = hwnd;
    bar.nToolBarId = MenuBarResource;
    bar.hInstRes = ExporterInstance;
    MenuBarWindow = SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;

    SYSTEMTIME today;
    GetLocalTime(&today);
    // Must come before the controls are made, because the path field takes this buffer as its
    // first text. Zero padding keeps the name at a fixed length: month 3, day 5 gives 03-05.
    swprintf(DefaultOutputPath, OutputPathLength, L"\\skarn%04u-%02u-%02u.csv", today.wYear,
             today.wMonth, today.wDay);

    int place[ExporterControlCount][4];
    for (int i = 0; i < ExporterControlCount; i++) {
        const ControlRow& row = ControlTable[i];
        place[i][0] = ScaleLength(row.x);
        place[i][1] = ScaleLength(row.y);
        place[i][2] = ScaleLength(row.width);
        place[i][3] = ScaleLength(row.height);
    }
    for (int i = 0; i < ExporterControlCount; i++) {
        const ControlRow& row = ControlTable[i];
        ExporterControls[i] =
            CreateWindowExW(0, row.className, row.text ? row.text : DefaultOutputPath,
                            WS_CHILD | WS_VISIBLE | row.style, place[i][0], place[i][1],
                            place[i][2], place[i][3], hwnd, nullptr, ExporterInstance, nullptr);
    }

    // The shell helpers for WM_ACTIVATE and WM_SETTINGCHANGE share this record, so it is cleared
    // and sized before either message can arrive.
    ZeroMemory(&ExporterActivation, sizeof ExporterActivation);
    ExporterActivation.cbSize = sizeof ExporterActivation;
    return 0;
}

static bool Ticked(HWND checkBox) {
    return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

LRESULT ExporterCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // The handle is null for menu and accelerator commands. The null tests below keep such a
    // command from matching a control whose creation failed, whose entry is null too.
    HWND source = (HWND)lParam;
    if (source != nullptr && source == ExporterControls[ExitControl]) {
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
    } else if (source != nullptr && source == ExporterControls[ExportControl]) {
        bool namesOnly = Ticked(ExporterControls[NamesOnlyControl]);
        bool deleteSource = Ticked(ExporterControls[DeleteSourceControl]);
        WCHAR path[EditTextLength] = L"";
        // A longer path would be cut to another file's name: refused whole.
        if (GetWindowTextLengthW(ExporterControls[PathControl]) >= EditTextLength) {
            ShowExportMessage(LongPathMessage);
        } else {
            GetWindowTextW(ExporterControls[PathControl], path, EditTextLength);
            ExportHistory(path, namesOnly, deleteSource);
        }
    }
    switch (LOWORD(wParam)) {
        case CommandOk:
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case CommandAbout:
            ShowAbout(hwnd);
            return 0;
    }
    return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
}

// Clearing the handle keeps the bar from being destroyed twice. The posted quit makes GetMessageW
// return 0, which ends the loop in ExporterMain with exit code 0.
LRESULT DestroyExporterWindow() {
    if (MenuBarWindow != nullptr) {
        DestroyWindow(MenuBarWindow);
        MenuBarWindow = nullptr;
    }
    PostQuitMessage(0);
    return 0;
}

// BeginPaint marks the window as painted; without the pair, WM_PAINT would keep coming.
static LRESULT PaintNothing(HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT CALLBACK ExporterWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Set on each message, so the handlers that run during creation already find the window here,
    // before CreateWindowExW has returned it.
    ExporterWindow = hwnd;
    DataFolderOwner = hwnd;
    // clang-format off
    switch (msg) {
        case WM_CREATE:        return CreateExporterWindow(hwnd);
        case WM_COMMAND:       return ExporterCommand(hwnd, wParam, lParam);
        case WM_ACTIVATE:      SHHandleWMActivate(hwnd, wParam, lParam, &ExporterActivation, 0); return 0;
        case WM_SETTINGCHANGE: SHHandleWMSettingChange(hwnd, wParam, lParam, &ExporterActivation); return 0;
        case WM_PAINT:         return PaintNothing(hwnd);
        case WM_DESTROY:       return DestroyExporterWindow();
    }
    // clang-format on
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
