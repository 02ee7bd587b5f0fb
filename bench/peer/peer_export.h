/* The plain C export that the benchmarks measure the programs against. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* FOLDER's cells.dat and places.dat as CSV into OUTPUT; 0 when a file cannot be had. */
int PeerExport(const char* folder, const char* output, int namesOnly, int utf8);

#ifdef __cplusplus
}
#endif
