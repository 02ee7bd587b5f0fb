// The halves of a UTF-16 surrogate pair, for the names and paths the log store reads.
#pragma once

#include <stdint.h>

constexpr bool IsHighSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
constexpr bool IsSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
// The code point of a pair.
constexpr uint32_t SurrogatePairCode(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
