// A place name of any 32 code units (terminated or not) to the name of its shortcut:
// never past the buffer, and either no shortcut or "in_"/"out_", the name's first
// 31 units and ".lnk", with nothing in it that leaves the data folder.
#include <string.h>

#include <string>

#include "datafolder.h"
#include "shortcutname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const WCHAR in[] = {'i', 'n', '_', 0}, out[] = {'o', 'u', 't', '_', 0};
    const WCHAR* prefix = (data[0] & 1) ? out : in;
    PlaceRecord place;
    memset(&place, 0, sizeof place);
    memcpy(place.name, data + 1, size - 1 < sizeof place.name ? size - 1 : sizeof place.name);
    WCHAR fileName[ShortcutNameLength + 1];
    fileName[ShortcutNameLength] = 0x5A5A;  // a guard past the buffer
    bool made = PlaceShortcutName(prefix, place.name, (WCHAR(&)[ShortcutNameLength])fileName);
    FUZZ_CHECK(fileName[ShortcutNameLength] == 0x5A5A);

    std::u16string name;
    for (int i = 0; i < PlaceNameLength - 1 && place.name[i]; i++) {
        name += place.name[i];
    }
    bool fit = true;
    for (char16_t c : name) {
        fit = fit && c >= 32 && std::u16string(u"\\/:*?\"<>|").find(c) == std::u16string::npos;
    }
    FUZZ_CHECK(made == fit);
    if (made) {
        FUZZ_CHECK(std::u16string(fileName) == std::u16string(prefix) + name + u".lnk");
    }
    return 0;
}
