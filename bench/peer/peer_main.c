/* The plain C export as a program of its own: peer_export DIR OUTPUT [names-only] [utf8].
 * Prints the milliseconds from its start to the closed output, its own start not counted. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "peer_export.h"

#ifdef _WIN32
#include <windows.h>
static double Now(void) {
    LARGE_INTEGER at, rate;
    QueryPerformanceCounter(&at);
    QueryPerformanceFrequency(&rate);
    return (double)at.QuadPart / (double)rate.QuadPart;
}
#else
static double Now(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + (double)at.tv_nsec / 1e9;
}
#endif

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peer_export DIR OUTPUT [names-only] [utf8]\n");
        return 2;
    }
    int namesOnly = 0, utf8 = 0;
    for (int i = 3; i < argc; i++) {
        namesOnly |= strcmp(argv[i], "names-only") == 0;
        utf8 |= strcmp(argv[i], "utf8") == 0;
    }
    double start = Now();
    int done = PeerExport(argv[1], argv[2], namesOnly, utf8);
    printf("%.1f\n", (Now() - start) * 1000);
    return done ? 0 : 1;
}
