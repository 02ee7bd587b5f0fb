// The simulated radio's feed, C:\windows\ce\radio.txt, read into what the radio
// answers. Plain C++ over the file's bytes, so that it also builds natively.
#pragma once

#include <stdint.h>
#include <string.h>

enum RadioFeed { FeedNone, FeedCell, FeedSilent, FeedDown };

struct RadioReading {
    RadioFeed feed;
    uint32_t lac;
    uint32_t cellId;
};

// A decimal number of up to 32 bits after optional blanks; moves AT past it.
inline bool ParseFeedNumber(const char** at, uint32_t* value) {
    const char* p = *at;
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (uint64_t)(*p - '0');
        if (v > 0xFFFFFFFFull) {
            return false;
        }
        p++;
    }
    *value = (uint32_t)v;
    *at = p;
    return true;
}

// TEXT is the file's start, zero-terminated: "LAC CELLID", "none", "silent" or "down"
// after optional blank lines; anything else is no valid cell.
inline RadioReading ParseRadioFeed(const char* text) {
    RadioReading reading = {FeedNone, 0, 0};
    const char* at = text;
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') {
        at++;
    }
    if (strncmp(at, "down", 4) == 0) {
        reading.feed = FeedDown;
    } else if (strncmp(at, "silent", 6) == 0) {
        reading.feed = FeedSilent;
    } else if (ParseFeedNumber(&at, &reading.lac) && ParseFeedNumber(&at, &reading.cellId)) {
        reading.feed = FeedCell;
    }
    return reading;
}
