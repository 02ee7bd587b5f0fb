// The monitor's reading of a radio reply of any bytes and length: nothing read past
// the reply, and a cell only for a reply long enough whose mask says both fields
// are there.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cellreply.h"
#include "datafolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its own size exactly, so that the sanitizer sees any read past it.
    std::vector<uint8_t> reply(data, data + size);
    uint16_t cellId = 0xA5A5, lac = 0xA5A5;
    bool read =
        DecodeCellReply(reply.empty() ? nullptr : reply.data(), reply.size(), &cellId, &lac);
    if (size < 24 || (GetLE32(data + 4) & 0xC) != 0xC) {
        FUZZ_CHECK(!read && cellId == 0xA5A5 && lac == 0xA5A5);
        return 0;
    }
    FUZZ_CHECK(read);
    FUZZ_CHECK(cellId == (data[20] | data[21] << 8));
    // Byte-swapped by the radio; a word past 16 bits is its low 16 bits of (w << 8) + (w >> 8).
    uint32_t w = GetLE32(data + 16);
    FUZZ_CHECK(lac == (uint16_t)(w < 65536 ? (data[17] | data[16] << 8) : (w << 8) + (w >> 8)));
    return 0;
}
