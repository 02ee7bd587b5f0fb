// The data folder and the one path buffer of the program.
#include "logstore.h"

const WCHAR DataFolder[] = TEXT("Brindlow");
HWND DataFolderOwner;

static WCHAR PathBuffer[DataPathLength];

WCHAR* DataFilePath(const WCHAR* name) {
    if (!name) {
        name = TEXT("");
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
