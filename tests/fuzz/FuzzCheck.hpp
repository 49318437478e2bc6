// What the fuzz targets share: a check that stops the run with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

// libFuzzer saves the input of a run that aborts; the message says which property it broke.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
