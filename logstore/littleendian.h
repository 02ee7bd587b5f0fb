// Numbers in the data files are little-endian whatever the processor.
#pragma once

#include <stdint.h>

// Stores and loads 16-bit and 32-bit numbers lowest byte first by shifting single bytes, so the
// address needs no alignment; the caller must provide two or four bytes there.
inline void PutLE16(uint8_t* at, uint16_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

inline void PutLE32(uint8_t* at, uint32_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)(value >> 16);
    at[3] = (uint8_t)(value >> 24);
}

inline uint16_t GetLE16(const uint8_t* at) {
    return (uint16_t)(at[0] | (at[1] << 8));
}

inline uint32_t GetLE32(const uint8_t* at) {
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
           ((uint32_t)at[3] << 24);
}
