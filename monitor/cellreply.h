// The cell-tower reply of the radio layer, read as the monitor relies on it: a
// parameter mask at offset 4, the area code at 16 (byte-swapped by the radio), the
// cell identity at 20. Plain C++ over the reply's bytes, so that it also builds
// natively.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "littleendian.h"

enum : uint32_t {
    CellReplyParamsOffset = 4,
    CellReplyAreaOffset = 16,
    CellReplyCellOffset = 20,
    CellReplyMinimum = 24,       // the reply must reach past the cell identity word
    CellReplyValidFields = 0xC,  // area code and cell identity
};

// The cell of a reply of SIZE bytes; false when it is too short or says the two
// fields are not valid.
inline bool DecodeCellReply(const void* data, size_t size, uint16_t* cellId, uint16_t* lac) {
    if (data == nullptr || size < CellReplyMinimum) {
        return false;
    }
    const uint8_t* reply = (const uint8_t*)data;
    if ((GetLE32(reply + CellReplyParamsOffset) & CellReplyValidFields) != CellReplyValidFields) {
        return false;
    }
    *cellId = (uint16_t)GetLE32(reply + CellReplyCellOffset);
    uint32_t w = GetLE32(reply + CellReplyAreaOffset);
    *lac = (uint16_t)((w << 8) + (w >> 8));  // the radio gives it byte-swapped
    return true;
}
