// The data folder and the one path buffer of the program.
#include "logstore.h"

const WCHAR DataFolder[] = TEXT("Brindlow");
HWND DataFolderOwner;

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
