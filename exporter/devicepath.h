// The output path as the device reads what the user typed.
#pragma once

#include <windows.h>

#include <stddef.h>

// The device has no current folder: a path that does not begin with a backslash
// names a file from the root of the storage ("rel.csv" is "\rel.csv"). A stream of a
// file ("out.csv::$DATA"), a device ("NUL", "COM1:", "\\.\COM1"), the platform's own
// namespace ("\??\..."), a drive other than the storage's "C:" or an empty path names
// no file to write: false. Else the path to open goes into PATH, of ROOM code units
// (false when it does not fit).
bool DeviceOutputPath(const WCHAR* typed, WCHAR* path, size_t room);
