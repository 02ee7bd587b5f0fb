// Replay traces of any bytes: the reader must take or refuse each line without
// touching the terminal: every message printable, every line read a valid feed at an
// offset later than the one before.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "trace.h"

static bool Clean(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7f)
            return false;
        // No C1 control: U+0080 to U+009F.
        if (c == 0xc2 && i + 1 < text.size() && (unsigned char)text[i + 1] < 0xa0)
            return false;
    }
    return true;
}

static bool ValidFeed(const std::string& feed) {
    if (feed == "none" || feed == "silent" || feed == "down")
        return true;
    unsigned lac = 0, cell = 0;
    char rest = 0;
    if (sscanf(feed.c_str(), "%u %u%c", &lac, &cell, &rest) != 2)
        return false;
    return lac <= 65535 && cell <= 65535 &&
           feed == std::to_string(lac) + " " + std::to_string(cell);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    Trace trace;
    std::vector<std::string> errors;
    bool good = ParseTrace(text, &trace, &errors);
    FUZZ_CHECK(good == errors.empty());
    FUZZ_CHECK(!good || !trace.lines.empty());
    for (const std::string& error : errors)
        FUZZ_CHECK(Clean(error));
    int32_t last = -1;
    for (const TraceLine& line : trace.lines) {
        FUZZ_CHECK(line.offset > last);
        FUZZ_CHECK(ValidFeed(line.feed));
        last = line.offset;
    }
    FUZZ_CHECK(Clean(Printable(text, 64)));
    return 0;
}
