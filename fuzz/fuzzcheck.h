// The fuzz targets' check: a property that fails aborts, naming itself.
#pragma once

#include <stdio.h>
#include <stdlib.h>

// Evaluates its condition once and, when it is false, prints the file, the line and the
// condition's own text to stderr before abort(). The do/while (0) makes it one statement, usable
// unbraced before an else.
#define FUZZ_CHECK(condition)                                                             \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                      \
        }                                                                                 \
    } while (0)
