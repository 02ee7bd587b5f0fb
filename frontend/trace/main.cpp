// hhtrace: the front end's reader of replay traces.
//   hhtrace TRACE [FROM [UNTIL]]
// FROM and UNTIL, seconds of the trace, choose the lines of a piece (FROM <= offset <
// UNTIL). Prints "start EPOCH" (or "start -" without a start line), then one line
// "OFFSET FEED" for each radio line of the piece. Every bad line goes to standard error as
// "handheld: TRACE:LINE: what is wrong"; exit 1 then, 2 for a wrong command line.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "trace.h"

static bool Seconds(const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

int main(int argc, char** argv) {
    long from = 0, until = -1;
    if (argc < 2 || argc > 4 || (argc > 2 && !Seconds(argv[2], &from)) ||
        (argc > 3 && !Seconds(argv[3], &until))) {
        fputs("usage: hhtrace TRACE [FROM [UNTIL]]\n", stderr);
        return 2;
    }
    std::string name = Printable(argv[1], 4096);
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        fprintf(stderr, "handheld: cannot read %s\n", name.c_str());
        return 1;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    bool readError = ferror(file);
    fclose(file);
    if (readError) {
        fprintf(stderr, "handheld: cannot read %s\n", name.c_str());
        return 1;
    }
    Trace trace;
    std::vector<std::string> errors;
    if (!ParseTrace(text, &trace, &errors)) {
        // "LINE: text" after the name and a colon, as compilers name lines; a word on
        // the whole trace after the name and a blank.
        for (const std::string& error : errors)
            fprintf(stderr, "handheld: %s:%s%s\n", name.c_str(),
                    error[0] >= '0' && error[0] <= '9' ? "" : " ", error.c_str());
        return 1;
    }
    std::string out = trace.hasStart ? "start " + std::to_string(trace.start) + "\n" : "start -\n";
    for (const TraceLine& line : trace.lines) {
        if (line.offset < from || (until >= 0 && line.offset >= until))
            continue;
        out += std::to_string(line.offset) + " " + line.feed + "\n";
    }
    return fwrite(out.data(), 1, out.size(), stdout) == out.size() && fflush(stdout) == 0 ? 0 : 1;
}
