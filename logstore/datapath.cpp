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

static bool SameIdentity(const StoreFileIdentity& a, const StoreFileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// Whether FOLDER (a path's part before its name; empty: the current folder) is the data
// folder.
static bool IsDataFolder(const WCHAR* folder) {
    StoreFileIdentity given, data;
    WCHAR* own = DataFilePath(TEXT(""));
    int length = lstrlenW(own);
    if (length == 0 || !GetStoreFileIdentity(folder[0] ? folder : TEXT("."), &given)) {
        return false;
    }
    own[length - 1] = 0;  // the folder's path is a file path without its name
    return GetStoreFileIdentity(own, &data) && SameIdentity(given, data);
}

bool IsDeviceFile(const WCHAR* path, const WCHAR** which) {
    static const WCHAR* const names[] = {HistoryFile, HistoryCutFile, HistoryCutNewFile, PlacesFile,
                                         NewPlacesFile};
    StoreFileIdentity given, device;
    bool there = GetStoreFileIdentity(path, &given);
    // Also a name of theirs in the data folder where no file is yet: a cells.cut made
    // there would be taken for an emptying cut short.
    int length = lstrlenW(path), cut = length;
    while (cut > 0 && path[cut - 1] != '\\' && path[cut - 1] != '/') {
        --cut;
    }
    // The platform drops dots and spaces at the end of a name: "cells.cut." makes
    // cells.cut.
    int named = length;
    while (named > cut && (path[named - 1] == '.' || path[named - 1] == ' ')) {
        --named;
    }
    WCHAR folder[DataPathLength] = {};
    bool inData = false;
    if (!there && length < DataPathLength) {
        // The separator stays after a root ("\\", "C:\\"), else the folder ends before it.
        int keep = cut == 1 || (cut >= 2 && path[cut - 2] == ':') ? cut : (cut > 0 ? cut - 1 : 0);
        for (int i = 0; i < keep; ++i) {
            folder[i] = path[i];
        }
        inData = IsDataFolder(folder);
    }
    for (const WCHAR* name : names) {
        bool same =
            there ? GetStoreFileIdentity(DataFilePath(name), &device) && SameIdentity(device, given)
                  : inData &&
                        CompareStringOrdinal(path + cut, named - cut, name, -1, TRUE) == CSTR_EQUAL;
        if (same) {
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
