#pragma once

#include <cstdio>
#include <cstdlib>

// A broken round trip is reported like a crash, so that the fuzzer keeps the
// input and a replay of the corpus fails.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
