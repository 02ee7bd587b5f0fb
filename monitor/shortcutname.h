// The file name of a place's shortcut, "in_<place>.lnk" or "out_<place>.lnk", built
// from a name of the place table. Plain C++ over the name's code units, so that it
// also builds natively.
#pragma once

#include "logstore.h"

enum { ShortcutNameLength = 48 };

// Whether NAME can be part of a file name in the data folder. A separator or a
// colon would reach another folder, drive or stream, a wildcard would match other
// files, and Windows keeps control characters and <>"| out of file names. Device
// names and trailing dots or spaces cannot arise: the prefix and ".lnk" surround
// the name.
inline bool PlaceNameFitsFileName(const WCHAR* name) {
    static const char unfit[] = "\\/:*?\"<>|";
    for (; *name != 0; name++) {
        if (*name < 32) {
            return false;
        }
        for (const char* c = unfit; *c; c++) {
            if (*name == (WCHAR)*c) {
                return false;
            }
        }
    }
    return true;
}

// PREFIX, at most the first 31 code units of NAME (the table keeps names terminated;
// a bounded copy keeps the file name in its buffer even so) and ".lnk" into FILENAME.
// False when the name cannot be part of a file name: such a place has no shortcuts.
inline bool PlaceShortcutName(const WCHAR* prefix, const WCHAR* name,
                              WCHAR (&fileName)[ShortcutNameLength]) {
    WCHAR bounded[PlaceNameLength];
    int length = 0;
    while (length < PlaceNameLength - 1 && name[length] != 0) {
        bounded[length] = name[length];
        length++;
    }
    bounded[length] = 0;
    if (!PlaceNameFitsFileName(bounded)) {
        return false;
    }
    static const WCHAR extension[] = {'.', 'l', 'n', 'k', 0};
    int at = 0;
    const WCHAR* parts[] = {prefix, bounded, extension};
    for (const WCHAR* part : parts) {
        for (; *part != 0; part++) {
            if (at == ShortcutNameLength - 1) {
                return false;  // a prefix longer than "out_"
            }
            fileName[at++] = *part;
        }
    }
    fileName[at] = 0;
    return true;
}
