// Whether the kolvex and the platform under test carry the write-fault switch KOLVEX_WRITE_FAULT:
// only builds configured with -DKX_FAULT_INJECTION=ON (scripts/test.sh) do. A test that needs the
// switch skips with a message elsewhere.
#pragma once
#include <gtest/gtest.h>

#if KX_FAULT_INJECTION
constexpr bool kHaveWriteFaults = true;
#else
constexpr bool kHaveWriteFaults = false;
#endif

#define KX_SKIP_WITHOUT_WRITE_FAULTS()                                                                     \
    do {                                                                                                   \
        if (!kHaveWriteFaults)                                                                             \
            GTEST_SKIP() << "this build has no write-fault switch KOLVEX_WRITE_FAULT (configure with "     \
                            "-DKX_FAULT_INJECTION=ON, as scripts/test.sh does)";                           \
    } while (0)
