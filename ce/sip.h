// The input panel's window, shared by the calls that show it and those that ask
// whether it is up (from any process of the device).
#pragma once

#include <windows.h>

#define SIP_WINDOW_CLASS L"CeInputPanel"

// Whether an input panel window is showing.
bool InputPanelUp();
