// The radio replay's trace: a recorded day, one line each, read for the front end.
//   start 2024-05-06 06:30      the moment offset 0:00 stands for (local time; optional,
//                               before the first radio line)
//   0:00 0x5678 0x1234          from that offset on (H:MM or H:MM:SS) the radio reports
//   7:10 none                   that cell (LAC CELLID, 0-65535) or none, silent, down
// `#` starts a comment; blank lines are skipped; a byte-order mark and CR LF are taken.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct TraceLine {
    int32_t offset;    // seconds after the start
    std::string feed;  // the radio feed's line: "LAC CELLID" in decimal, none, silent or down
};

struct Trace {
    bool hasStart;
    int64_t start;  // seconds since the epoch, when hasStart
    std::vector<TraceLine> lines;
};

// Reads the whole text of a trace. Every bad line adds a message "LINE: what is wrong"
// to ERRORS (its bytes shown printable); true when there were none and at least one
// radio line.
bool ParseTrace(const std::string& text, Trace* trace, std::vector<std::string>* errors);

// BYTES as a terminal may show them: control bytes, C1 controls and bytes that are no
// UTF-8 as \xNN; cut to at most MAX bytes of input, "..." marking the cut.
std::string Printable(const std::string& bytes, size_t max);

// A radio number: decimal or 0x-hex, from 0 to 65535. False for anything else.
bool ParseRadioNumber(const std::string& word, uint32_t* value);
