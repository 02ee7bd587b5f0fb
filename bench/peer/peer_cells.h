/* The peers' table of the place cells: open addressing, the first place holding a cell
 * keeps it. */
#pragma once

#include <string.h>

enum { PeerCellSlots = 1 << 18 };

struct PeerCells {
    unsigned keys[PeerCellSlots];
    int placeOf[PeerCellSlots];
};

static inline void PeerClearCells(struct PeerCells* cells) {
    memset(cells->keys, 0, sizeof cells->keys);
}

/* The 16 cell keys of a 128-byte place record, for PLACE. */
static inline void PeerAddCells(struct PeerCells* cells, const unsigned char* record, int place) {
    for (int s = 0; s < 16; s++) {
        const unsigned char* k = record + 64 + 4 * s;
        unsigned key = k[0] | k[1] << 8 | k[2] << 16 | (unsigned)k[3] << 24;
        if (key == 0)
            continue;
        unsigned h = (key * 2654435761u) >> 14;
        while (cells->keys[h] != 0 && cells->keys[h] != key)
            h = (h + 1) & (PeerCellSlots - 1);
        if (cells->keys[h] == 0) {
            cells->keys[h] = key;
            cells->placeOf[h] = place;
        }
    }
}

/* The place of a cell, or -1. */
static inline int PeerPlaceOf(const struct PeerCells* cells, unsigned key) {
    unsigned h = (key * 2654435761u) >> 14;
    while (cells->keys[h] != 0) {
        if (cells->keys[h] == key)
            return cells->placeOf[h];
        h = (h + 1) & (PeerCellSlots - 1);
    }
    return -1;
}
