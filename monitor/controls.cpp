// The monitor window's controls and commands: the scroll bar beside the list, the
// Autostart, "?" and Hide buttons below it, the close question, the hide keys and
// the shell's activation and setting-change handling.
#include "Harnel.h"

#include <wchar.h>

HWND ScrollBar;
HWND AutostartCheck;
HWND HelpButton;
HWND HideButton;
const WCHAR* CloseQuestion;
SHACTIVATEINFO ActivationInfo;

// The program's own site; the page of this version lies under it.
static const WCHAR SiteAddress[] = L"https://tavrell.ru";
static const WCHAR HelpPagePath[] = L"/projects/show?p=tavrell&for=pda&ver=%u%u";
enum { MajorVersion = 1, MinorVersion = 5 };

// Autostart is nothing but this shortcut in the Startup folder.
static const WCHAR AutostartName[] = L"\\Ostvel.lnk";

enum : LANGID { RussianLanguage = 1049 };

struct MonitorTexts {
    const WCHAR* autostart;
    const WCHAR* hide;
    const WCHAR* help;
    const WCHAR* closeQuestion;
};

static const MonitorTexts EnglishTexts = {
    L"Autostart",
    L"Hide",
    L"?",
    L"Exit program?\n\"Yes\" - Exit\n\"No\" - Hide.",
};

static const MonitorTexts RussianTexts = {
    L"Автостарт",
    L"Спрятать",
    L"?",
    L"Закрыть программу?\n\"Да\" - закрыть,\n\"Нет\" - спрятать.",
};

int ComputeListHeight(const Geometry& g, int captionHeight) {
    if (g.rowHeight <= 0) {
        return 0;
    }
    int buttonHeight = g.windowHeight / 10;
    int buttonTop = g.windowHeight - captionHeight - g.margin - buttonHeight;
    // Whole rows down to a margin above the buttons, and one more when two thirds
    // of it fit.
    int rows = (buttonTop + g.rowHeight / 3 - 2 * g.margin) / g.rowHeight;
    return rows > 0 ? rows * g.rowHeight : 0;
}

static HWND CreateControl(HWND parent, const WCHAR* className, const WCHAR* text, DWORD style,
                          int x, int y, int width, int height) {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                           parent, nullptr, AppInstance, nullptr);
}

LRESULT CreateMonitorControls(HWND hwnd) {
    ActivationInfo = SHACTIVATEINFO();
    ActivationInfo.cbSize = sizeof(SHACTIVATEINFO);

    const MonitorTexts& texts =
        GetUserDefaultLangID() == RussianLanguage ? RussianTexts : EnglishTexts;
    CloseQuestion = texts.closeQuestion;

    Geometry& g = MonitorGeometry;
    int buttonHeight = g.windowHeight / 10;
    int captionHeight = GetSystemMetrics(SM_CYCAPTION);
    int helpLeft = g.windowWidth * 21 / 44;
    int hideLeft = g.windowWidth * 27 / 44;
    int buttonTop = g.windowHeight - captionHeight - g.margin - buttonHeight;
    g.listHeight = ComputeListHeight(g, captionHeight);

    ScrollBar = CreateControl(hwnd, L"SCROLLBAR", L"SCROLLBAR", SBS_VERT,
                              g.windowWidth - g.scrollBarWidth - g.margin, g.margin,
                              g.scrollBarWidth, g.listHeight);
    // A plain check box: only SyncAutostartCheck sets its mark, from the disk.
    AutostartCheck = CreateControl(hwnd, L"BUTTON", texts.autostart, WS_TABSTOP | BS_CHECKBOX,
                                   g.margin, buttonTop, helpLeft - 2 * g.margin, buttonHeight);
    HelpButton = CreateControl(hwnd, L"BUTTON", texts.help, WS_TABSTOP | BS_PUSHBUTTON, helpLeft,
                               buttonTop, buttonHeight, buttonHeight);
    HideButton = CreateControl(hwnd, L"BUTTON", texts.hide, WS_TABSTOP | BS_PUSHBUTTON, hideLeft,
                               buttonTop, g.windowWidth - g.margin - hideLeft, buttonHeight);

    SyncAutostartCheck();
    SetTimer(hwnd, POLL_TIMER_ID, POLL_INTERVAL_MS, nullptr);
    return 0;
}

// The autostart shortcut's path into PATH (MAX_PATH + 16 code units); false when
// the shell has no Startup folder to give.
static bool AutostartShortcutPath(WCHAR* path) {
    path[0] = 0;
    if (!SHGetSpecialFolderPathW(MainWindow, path, CSIDL_STARTUP, TRUE)) {
        path[0] = 0;
        return false;
    }
    path[MAX_PATH - 1] = 0;
    wcscat(path, AutostartName);
    return true;
}

enum { ShortcutPathLength = MAX_PATH + 16 };

void SyncAutostartCheck() {
    WCHAR path[ShortcutPathLength];
    bool on = AutostartShortcutPath(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    SendMessageW(AutostartCheck, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ToggleAutostart() {
    WCHAR path[ShortcutPathLength];
    if (!AutostartShortcutPath(path)) {
        return;
    }
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        DeleteFileW(path);
        return;
    }
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A cut path would name some other file; better no shortcut than a wrong one.
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    WCHAR target[MAX_PATH + 2];
    target[0] = L'"';
    wcscpy(target + 1, program);
    wcscat(target, L"\"");
    SHCreateShortcut(path, target);
}

void OpenHelpPage() {
    WCHAR address[128];
    wcscpy(address, SiteAddress);
    wsprintfW(address + wcslen(address), HelpPagePath, MajorVersion, MinorVersion);

    OpenWithShell(address);
}

// The keys go to the open name editor, else to the window itself.
static void TakeFocus(HWND hwnd) {
    SetFocus(NameEditor != nullptr ? NameEditor : hwnd);
}

// Commands are told apart by the control that sends them; the accelerator commands
// carry none and do nothing.
LRESULT MonitorCommand(HWND hwnd, WPARAM, LPARAM lParam) {
    HWND source = (HWND)lParam;
    if (!source) {
        return 0;
    }
    if (source == HideButton) {
        CommitNameEditor();
        ShowWindow(hwnd, SW_HIDE);
    } else if (source == AutostartCheck) {
        ToggleAutostart();
        SyncAutostartCheck();
        CommitNameEditor();
        // The tap gave the check box the focus; the arrow and hide keys are the window's.
        TakeFocus(hwnd);
    } else if (source == HelpButton) {
        OpenHelpPage();
        CommitNameEditor();
        ShowWindow(hwnd, SW_HIDE);
    }
    return 0;
}

LRESULT MonitorClose(HWND hwnd) {
    // A second close request while the question is up adds no second question.
    static bool asking;
    if (asking) {
        return 0;
    }
    asking = true;
    int answer = MessageBoxW(hwnd, CloseQuestion ? CloseQuestion : EnglishTexts.closeQuestion,
                             ProductName, MB_YESNO | MB_ICONQUESTION);
    asking = false;
    if (answer == IDYES) {
        PostQuitMessage(0);
    } else {
        // As Hide does: an open editor commits and takes its input panel with it.
        CommitNameEditor();
        ShowWindow(hwnd, SW_HIDE);
    }
    return 0;
}

LRESULT MonitorActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    SHHandleWMActivate(hwnd, wParam, lParam, &ActivationInfo, 0);
    const Geometry& g = MonitorGeometry;
    MoveWindow(hwnd, g.windowX, g.windowY, g.windowWidth, g.windowHeight, FALSE);
    // As the default handling would: an active window takes the keys, so that the
    // arrows and the hide keys work again after it was hidden. An open name
    // editor keeps them for the name being typed.
    if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        TakeFocus(hwnd);
    }
    return 0;
}

LRESULT MonitorSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    SHHandleWMSettingChange(hwnd, wParam, lParam, &ActivationInfo);
    return 0;
}

LRESULT MonitorKeyDown(HWND hwnd, WPARAM key) {
    switch (key) {
        case VK_RETURN:
        case VK_F6:
        case VK_F23:
            // The place name editor stays open: these keys only hide.
            ShowWindow(hwnd, SW_HIDE);
            return 0;
        default:
            HistoryArrowKey(hwnd, key);
            return 0;
    }
}
