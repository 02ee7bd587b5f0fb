/* The yardstick of the export benchmarks: a plain C export of cells.dat and places.dat
 * as one would write it by hand, sharing no code with the programs. 64 KiB blocks in
 * and out, the place cells in a hash table, the line put together by hand. */
#include "peer_export.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peer_cells.h"

enum { NameMax = 200 };

static struct PeerCells cells;
static char (*names)[NameMax];
static unsigned char nameLengths[1 << 16];

static unsigned char Cp1251(unsigned u) {
    if (u < 0x80) return (unsigned char)u;
    /* The 64 letters map in one run: 0x410 becomes 0xC0 and 0x44F becomes 0xFF. */
    if (u >= 0x410 && u <= 0x44F) return (unsigned char)(u - 0x350);
    if (u == 0x401) return 0xA8;
    if (u == 0x451) return 0xB8;
    return '?';
}

/* Returns the byte count and adds no terminator. 32 units give at most 96 bytes; 0x420, for one,
   becomes D0 A0. */
static int Utf8(const unsigned char* units, char* out) {
    int n = 0;
    for (int i = 0; i < 32; i++) {
        unsigned c = units[2 * i] | units[2 * i + 1] << 8;
        if (c == 0) break;
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | c >> 6);
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xE0 | c >> 12);
            out[n++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    return n;
}

static int LoadPlaceTable(const char* path, int utf8) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    unsigned char head[4], rec[128];
    int count = fread(head, 4, 1, f) == 1 ? head[0] | head[1] << 8 | head[2] << 16 : 0;
    if (count > 65535) count = 65535;
    names = malloc((size_t)(count + 1) * NameMax);
    PeerClearCells(&cells);
    for (int p = 0; p < count && fread(rec, 128, 1, f) == 1; p++) {
        int n = 0;
        if (utf8) {
            n = Utf8(rec, names[p]);
        } else {
            while (n < 32 && (rec[2 * n] | rec[2 * n + 1])) {
                names[p][n] = (char)Cp1251(rec[2 * n] | rec[2 * n + 1] << 8);
                n++;
            }
        }
        /* A comma, a quote or a line break: the name in quotes, its quotes doubled. */
        if (memchr(names[p], ',', (size_t)n) || memchr(names[p], '"', (size_t)n) ||
            memchr(names[p], '\r', (size_t)n) || memchr(names[p], '\n', (size_t)n)) {
            char quoted[NameMax];
            int q = 0;
            quoted[q++] = '"';
            for (int i = 0; i < n; i++) {
                if (names[p][i] == '"') quoted[q++] = '"';
                quoted[q++] = names[p][i];
            }
            quoted[q++] = '"';
            memcpy(names[p], quoted, (size_t)q);
            n = q;
        }
        nameLengths[p] = (unsigned char)n;
        PeerAddCells(&cells, rec, p);
    }
    fclose(f);
    return 1;
}

static int Place(unsigned key) {
    return PeerPlaceOf(&cells, key);
}

static char* Two(char* p, unsigned v) {
    p[0] = (char)('0' + v / 10);
    p[1] = (char)('0' + v % 10);
    return p + 2;
}

static char* Number(char* p, unsigned v) {
    /* Digits come out last first. Callers pass 16-bit values, so five places suffice. */
    char d[8];
    int n = 0;
    do d[n++] = (char)('0' + v % 10); while ((v /= 10) != 0);
    while (n > 0) *p++ = d[--n];
    return p;
}

/* Counts every month as 31 days and writes no year: 50000 is day 34 and 1040 minutes, giving
   "04.02 17:20,". */
static char* Stamp(char* p, unsigned t) {
    unsigned days = t / 1440;
    p = Two(p, days % 31 + 1);
    *p++ = '.';
    p = Two(p, days / 31 % 12 + 1);
    *p++ = ' ';
    p = Two(p, t / 60 % 24);
    *p++ = ':';
    p = Two(p, t % 60);
    *p++ = ',';
    return p;
}

/* No place counts as an empty name, so it compares equal to a place whose name is empty. */
static int Length(int place) {
    return place < 0 ? 0 : nameLengths[place];
}

static const char* Text(int place) {
    return place < 0 ? "" : names[place];
}

static char* Name(char* p, int place) {
    if (place >= 0) {
        memcpy(p, names[place], nameLengths[place]);
        p += nameLengths[place];
    }
    *p++ = '\n';
    return p;
}

int PeerExport(const char* folder, const char* output, int namesOnly, int utf8) {
    char path[4096];
    snprintf(path, sizeof path, "%s/places.dat", folder);
    if (!LoadPlaceTable(path, utf8)) return 0;
    snprintf(path, sizeof path, "%s/cells.dat", folder);
    FILE* in = fopen(path, "rb");
    FILE* out = fopen(output, "wb");
    if (!in || !out) return 0;
    static unsigned char block[1 << 16];
    static char lines[(1 << 16) + 512];
    size_t used = 0, got;
    if (utf8) {
        memcpy(lines, "\xEF\xBB\xBF", 3);
        used = 3;
    }
    int lastPlace = -1;
    unsigned lastTime = 0, lastKey = 0;
    while ((got = fread(block, 8, sizeof block / 8, in)) > 0) {
        for (size_t i = 0; i < got; i++) {
            const unsigned char* r = block + 8 * i;
            unsigned t = r[0] | r[1] << 8 | r[2] << 16 | (unsigned)r[3] << 24;
            unsigned key = r[4] | r[5] << 8 | r[6] << 16 | (unsigned)r[7] << 24;
            int place = Place(key);
            char* p = lines + used;
            if (!namesOnly) {
                if (key == 0) continue;
                p = Stamp(p, t);
                p = Number(p, key >> 16);
                *p++ = ',';
                p = Number(p, key & 0xFFFF);
                *p++ = ',';
                p = Name(p, place);
            } else {
                /* Names compared as text: two places may have the same name. */
                int same = place == lastPlace ||
                           (Length(place) == Length(lastPlace) &&
                            memcmp(Text(place), Text(lastPlace), Length(place)) == 0);
                if (!same) {
                    /* A change of name closes the old stay at its last record and opens the new
                       one. Home at 10 and 20, then work at 30, gives rows for 10, 20 and 30. The
                       last stay gets no closing row. */
                    if (lastKey != 0) p = Name(Stamp(p, lastTime), lastPlace);
                    if (key != 0) p = Name(Stamp(p, t), place);
                    lastPlace = place;
                }
                /* Updated even when no row is written, so a closing row carries the stay's latest
                   time. */
                lastTime = t;
                lastKey = key;
            }
            used = (size_t)(p - lines);
            /* One record adds at most two rows, under 230 bytes, so the 512 spare bytes hold it
               before this check. */
            if (used >= sizeof lines - 512) {
                fwrite(lines, 1, used, out);
                used = 0;
            }
        }
    }
    fwrite(lines, 1, used, out);
    fclose(in);
    free(names);
    names = NULL;
    return fclose(out) == 0;
}
