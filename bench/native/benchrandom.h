// The benchmarks' histories from a seed: the same files on every run.
#pragma once

#include <stdint.h>

// xorshift64: fast, and enough for made-up cells and times.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (uint32_t)(state >> 11);
    }
    uint32_t Below(uint32_t n) { return (uint32_t)(((uint64_t)Next() * n) >> 32); }
};
