// A pending start's file of any bytes read as the scheduler reads its first line:
// a stamp only of digits where the digits go, and the path all that follows it on
// that line; written back in the store's own form, the line is the same.
#include <stdio.h>
#include <string.h>

#include <string>

#include "datafolder.h"
#include "runat_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes((const char*)data, size);
    RunAtLine line;
    line.year = 0xA5A5;
    bool read = ParseRunAtLine(bytes.data(), bytes.size(), &line);
    std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (!read) {
        FUZZ_CHECK(line.year == 0xA5A5);
        return 0;
    }
    FUZZ_CHECK(first.size() >= 21 && !line.app.empty());
    FUZZ_CHECK(line.app == first.substr(20));
    FUZZ_CHECK(line.app.find_first_of("\r\n") == std::string::npos);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u ", line.year, line.month, line.day,
             line.hour, line.minute, line.second);
    FUZZ_CHECK(stamp + line.app == first);
    return 0;
}
