// The user's out_ and in_ shortcuts, opened when the phone leaves or enters a place.
#include "Harnel.h"

#include <wchar.h>

PlaceRecord* CurrentPlace;

enum { ShortcutNameLength = 48 };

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

// Whether NAME can be part of a file name in the data folder. A separator or a
// colon would reach another folder, drive or stream, a wildcard would match other
// files, and Windows keeps control characters and <>"| out of file names. Device
// names and trailing dots or spaces cannot arise: the prefix and ".lnk" surround
// the name.
bool PlaceNameFitsFileName(const WCHAR* name) {
    for (; *name != 0; name++) {
        if (*name < 32 || wcschr(L"\\/:*?\"<>|", *name) != nullptr) {
            return false;
        }
    }
    return true;
}

void RunPlaceShortcut(const WCHAR* prefix, const PlaceRecord* place) {
    if (place == nullptr) {
        return;
    }
    // The table keeps names terminated; a bounded copy keeps the file name in
    // its buffer even so.
    WCHAR name[PlaceNameLength];
    lstrcpynW(name, place->name, PlaceNameLength);
    if (!PlaceNameFitsFileName(name)) {
        return;  // such a place can have no shortcuts
    }
    WCHAR fileName[ShortcutNameLength];
    wsprintfW(fileName, L"%s%s.lnk", prefix, name);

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
