// The line of a pending start as the store keeps it, "YYYY-MM-DDTHH:MM:SS path", read
// from a file's first bytes. Plain C++, so that it also builds natively; whether the
// time is a date and the path UTF-8 is the platform's to say.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct RunAtLine {
    uint16_t year, month, day, hour, minute, second;
    std::string app;  // UTF-8 bytes as stored
};

// The digits of TEXT[at, at + count) into VALUE.
inline bool ParseRunAtDigits(const std::string& text, size_t at, size_t count, uint16_t* value) {
    unsigned v = 0;
    for (size_t i = at; i < at + count; i++) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + (unsigned)(text[i] - '0');
    }
    *value = (uint16_t)v;
    return true;
}

// The first line of the SIZE bytes at BYTES (up to a CR or LF); false when it is not
// a stamp of 20 characters followed by a path.
inline bool ParseRunAtLine(const char* bytes, size_t size, RunAtLine* entry) {
    std::string line(bytes, size);
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) {
        line.resize(end);
    }
    if (line.size() < 21 || line[4] != '-' || line[7] != '-' || line[10] != 'T' ||
        line[13] != ':' || line[16] != ':' || line[19] != ' ') {
        return false;
    }
    RunAtLine read;
    if (!ParseRunAtDigits(line, 0, 4, &read.year) || !ParseRunAtDigits(line, 5, 2, &read.month) ||
        !ParseRunAtDigits(line, 8, 2, &read.day) || !ParseRunAtDigits(line, 11, 2, &read.hour) ||
        !ParseRunAtDigits(line, 14, 2, &read.minute) ||
        !ParseRunAtDigits(line, 17, 2, &read.second)) {
        return false;
    }
    read.app = line.substr(20);
    *entry = read;
    return true;
}
