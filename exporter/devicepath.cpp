// The output path as the device reads it: from the root, and never a stream or a
// device.
#include "devicepath.h"

#include <wchar.h>

static bool IsSeparator(WCHAR c) {
    return c == L'\\' || c == L'/';
}

// A folder or file name that names a device, whatever its extension: CON, NUL,
// COM1 and the like.
static bool IsDeviceName(const WCHAR* name, size_t length) {
    size_t stem = 0;
    while (stem < length && name[stem] != L'.') {
        stem++;
    }
    while (stem > 0 && name[stem - 1] == L' ') {
        stem--;
    }
    static const struct {
        const WCHAR* name;
        bool numbered;  // COM1 to COM9
    } devices[] = {{L"CON", false},    {L"PRN", false},    {L"AUX", false},
                   {L"NUL", false},    {L"CONIN$", false}, {L"CONOUT$", false},
                   {L"CLOCK$", false}, {L"COM", true},     {L"LPT", true}};
    for (const auto& device : devices) {
        size_t n = wcslen(device.name);
        if (stem == n + (device.numbered ? 1 : 0) && _wcsnicmp(name, device.name, n) == 0 &&
            (!device.numbered || (name[n] >= L'1' && name[n] <= L'9'))) {
            return true;
        }
    }
    return false;
}

bool DeviceOutputPath(const WCHAR* typed, WCHAR* path, size_t room) {
    if (typed == nullptr || typed[0] == 0) {
        return false;
    }
    // The device namespace: "\\.\COM1", "\\?\...".
    if (IsSeparator(typed[0]) && IsSeparator(typed[1]) && (typed[2] == L'.' || typed[2] == L'?')) {
        return false;
    }
    // The storage as the handheld names it, "C:\...", is a path from a root too; a
    // colon anywhere else names a stream, a device or a drive that is not the storage,
    // and a question mark no file but the platform's own namespace ("\??\").
    size_t at = 0;
    bool rooted = IsSeparator(typed[0]);
    if ((typed[0] == L'C' || typed[0] == L'c') && typed[1] == L':') {
        if (!IsSeparator(typed[2])) {
            return false;
        }
        rooted = true;
        at = 2;
    }
    if (wcspbrk(typed + at, L":?") != nullptr) {
        return false;
    }
    for (const WCHAR* name = typed + at; *name;) {
        while (IsSeparator(*name)) {
            name++;
        }
        size_t length = 0;
        while (name[length] && !IsSeparator(name[length])) {
            length++;
        }
        if (length > 0 && IsDeviceName(name, length)) {
            return false;
        }
        name += length;
    }
    size_t length = wcslen(typed) + (rooted ? 0 : 1);
    if (length + 1 > room) {
        return false;
    }
    path[0] = L'\\';
    wcscpy(path + (rooted ? 0 : 1), typed);
    return true;
}
