// The data folder, the names of the device's files in it, and the one path buffer of
// the program.
#include "fileio.h"
#include "logstore.h"

const WCHAR DataFolder[] = TEXT("Brindlow");
HWND DataFolderOwner;

const WCHAR HistoryFile[] = TEXT("cells.dat");
const WCHAR HistoryCutFile[] = TEXT("cells.cut");
const WCHAR HistoryCutNewFile[] = TEXT("cells.cut.new");
const WCHAR PlacesFile[] = TEXT("places.dat");
const WCHAR NewPlacesFile[] = TEXT("places.new");

static WCHAR PathBuffer[DataPathLength];
static WCHAR ChosenFolder[DataPathLength];

bool UseDataFolderAt(const WCHAR* folder) {
    if (!folder || !folder[0]) {
        ChosenFolder[0] = 0;
        return true;
    }
    // Room for the separator and the longest name of the folder, a place shortcut's 39.
    if (lstrlenW(folder) + 1 + 39 >= DataPathLength) {
        return false;
    }
    lstrcpyW(ChosenFolder, folder);
    return true;
}

WCHAR* DataFilePath(const WCHAR* name) {
    if (!name) {
        name = TEXT("");
    }
    if (ChosenFolder[0]) {
        if (lstrlenW(ChosenFolder) + 1 + lstrlenW(name) >= DataPathLength) {
            PathBuffer[0] = 0;
            return PathBuffer;
        }
        lstrcpyW(PathBuffer, ChosenFolder);
        lstrcatW(PathBuffer, TEXT("\\"));
        lstrcatW(PathBuffer, name);
        return PathBuffer;
    }
    // The folder is looked up anew every time: the user may have moved it.
    if (!SHGetSpecialFolderPathW(DataFolderOwner, PathBuffer, CSIDL_APPDATA, TRUE)) {
        // Whatever the lookup left behind is no path of ours; an empty one opens nothing.
        PathBuffer[0] = 0;
        return PathBuffer;
    }
    PathBuffer[DataPathLength - 1] = 0;
    int length = lstrlenW(PathBuffer) + 1 + lstrlenW(DataFolder) + 1 + lstrlenW(name);
    if (length >= DataPathLength) {
        PathBuffer[0] = 0;
        return PathBuffer;
    }
    lstrcatW(PathBuffer, TEXT("\\"));
    lstrcatW(PathBuffer, DataFolder);
    lstrcatW(PathBuffer, TEXT("\\"));
    lstrcatW(PathBuffer, name);
    return PathBuffer;
}

bool CreateDataFolder() {
    // The folder's own path is a file path without its name and separator.
    WCHAR* path = DataFilePath(TEXT(""));
    int length = lstrlenW(path);
    if (length == 0) {
        return false;  // no Application Data folder: never "\\Brindlow" elsewhere
    }
    path[length - 1] = 0;
    return CreateDirectoryW(path, nullptr) || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDeviceFile(const WCHAR* path, const WCHAR** which) {
    StoreFileIdentity given, device;
    if (!GetStoreFileIdentity(path, &given)) {
        return false;  // no file there yet: it is none of the device's
    }
    static const WCHAR* const names[] = {HistoryFile, HistoryCutFile, HistoryCutNewFile, PlacesFile,
                                         NewPlacesFile};
    for (const WCHAR* name : names) {
        if (GetStoreFileIdentity(DataFilePath(name), &device) && device.volume == given.volume &&
            device.indexHigh == given.indexHigh && device.indexLow == given.indexLow) {
            if (which) {
                *which = name;
            }
            return true;
        }
    }
    return false;
}

FILE* OpenHistoryToAppend() {
    return StoreAppend(DataFilePath(HistoryFile));
}
