// ril.dll's radio.txt of any bytes (as much as it reads: 127): no read past the
// text, and a cell only for two decimal numbers that fit 32 bits, read as strtoul
// reads them; "down" and "silent" only for those words.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "datafolder.h"
#include "radiofeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t got = size < 127 ? size : 127;
    char text[128];
    memcpy(text, data, got);
    text[got] = 0;
    RadioReading reading = ParseRadioFeed(text);
    const char* at = text + strspn(text, " \t\r\n");
    // Two numbers of at most 32 bits, told apart by blanks, as strtoull reads them.
    auto number = [](const char* p, const char** end, unsigned long long* value) {
        p += strspn(p, " \t");
        if (*p < '0' || *p > '9') {
            return false;
        }
        char* stop = nullptr;
        errno = 0;
        *value = strtoull(p, &stop, 10);
        *end = stop;
        return errno == 0 && *value <= 0xFFFFFFFFull;
    };
    const char* rest = nullptr;
    unsigned long long first = 0, second = 0;
    bool cell = number(at, &rest, &first) && number(rest, &rest, &second);
    switch (reading.feed) {
        case FeedDown:
            FUZZ_CHECK(strncmp(at, "down", 4) == 0);
            break;
        case FeedSilent:
            FUZZ_CHECK(strncmp(at, "silent", 6) == 0);
            break;
        case FeedCell:
            FUZZ_CHECK(cell && first == reading.lac && second == reading.cellId);
            break;
        case FeedNone:
            FUZZ_CHECK(!cell && strncmp(at, "down", 4) != 0 && strncmp(at, "silent", 6) != 0);
            break;
    }
    return 0;
}
