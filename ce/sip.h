// The input panel's window, shared by the calls that show it and those that ask
// whether it is up (from any process of the device).
#pragma once

#include <windows.h>

#define SIP_WINDOW_CLASS L"CeInputPanel"

// Whether an input panel window is showing.
bool InputPanelUp();

// The panel's keys, for pressing them by their labels from another process (the
// front end's `handheld panel`): the keyboard (0 Latin, 1 Russian), the label the key
// shows unshifted ("Shift", "Рус", "Eng", "<-", "Enter", "Space" or its character)
// and its middle in screen coordinates, where the panel is or would come up.
struct InputPanelKey {
    int keyboard;
    WCHAR character[2];
    WCHAR label[8];
    POINT middle;
};
// Every key of both keyboards into KEYS (ROOM of them at most); how many there are.
int InputPanelKeys(InputPanelKey* keys, int room);
// Whether the panel is up; then the keyboard it shows and whether Shift is down.
bool InputPanelState(int* keyboard, bool* shifted);
