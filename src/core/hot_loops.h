// For the few loops that run every frame and are bound by their stores.
#pragma once

// Compiles the function also for AVX2, picked at load time where the
// processor has it: twice the bytes a store. Only where the loader can pick
// (x86-64 GNU/Linux), and not under the sanitizers, which start after it.
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define KORVANTIS_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KORVANTIS_WIDE_VECTORS
#endif
