// The user's out_ and in_ shortcuts, opened when the phone leaves or enters a place.
#include "Harnel.h"

#include <wchar.h>

#include "shortcutname.h"

PlaceRecord* CurrentPlace;

void OpenWithShell(const WCHAR* file) {
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;  // 60 bytes on the 32-bit device
    // A file or page that cannot be opened is not reported: without this the
    // shell puts up an error box of its own.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = MainWindow;
    info.lpVerb = L"Open";
    info.lpFile = file;
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);
}

void RunPlaceShortcut(const WCHAR* prefix, const PlaceRecord* place) {
    if (place == nullptr) {
        return;
    }
    WCHAR fileName[ShortcutNameLength];
    if (!PlaceShortcutName(prefix, place->name, fileName)) {
        return;  // such a place can have no shortcuts
    }

    const WCHAR* path = DataFilePath(fileName);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        return;  // no shortcut for this place: nothing to open
    }
    OpenWithShell(path);
}

void CheckPlaceTransition(WORD cellId, WORD lac) {
    PlaceRecord* place = FindPlaceByCell(cellId, lac);
    if (place != nullptr) {
        if (CurrentPlace == nullptr) {
            CurrentPlace = place;
            RunPlaceShortcut(L"in_", place);
        } else if (!SamePlaceName(place->name, CurrentPlace->name)) {
            RunPlaceShortcut(L"out_", CurrentPlace);
            CurrentPlace = place;
            RunPlaceShortcut(L"in_", place);
        }
        // Another cell of the same place, or another record of its name: no move.
    } else if (CurrentPlace != nullptr) {
        RunPlaceShortcut(L"out_", CurrentPlace);
        CurrentPlace = nullptr;
    }
}
