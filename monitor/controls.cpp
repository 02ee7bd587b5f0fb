// TEMPORARY: replaced by the controls and commands.
#include "Harnel.h"
HWND ScrollBar, AutostartCheck, HelpButton, HideButton;
const WCHAR* CloseQuestion = L"";
SHACTIVATEINFO ActivationInfo;
int ComputeListHeight(const Geometry&, int) { return 0; }
LRESULT CreateMonitorControls(HWND hwnd) { SetTimer(hwnd, POLL_TIMER_ID, POLL_INTERVAL_MS, nullptr); return 0; }
void SyncAutostartCheck() {}
void ToggleAutostart() {}
void OpenHelpPage() {}
LRESULT MonitorCommand(HWND, WPARAM, LPARAM) { return 0; }
LRESULT MonitorClose(HWND) { PostQuitMessage(0); return 0; }
LRESULT MonitorActivate(HWND, WPARAM, LPARAM) { return 0; }
LRESULT MonitorSettingChange(HWND, WPARAM, LPARAM) { return 0; }
LRESULT MonitorKeyDown(HWND, WPARAM) { return 0; }
