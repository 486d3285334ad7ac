#include "VectorState.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

__attribute__((target("avx"))) void zero_upper()
{
    _mm256_zeroupper();
}

} // namespace

void clear_vector_upper_halves()
{
    // The instruction faults where the processor or the system lacks AVX.
    static const bool has_avx = __builtin_cpu_supports("avx");
    if (has_avx)
        zero_upper();
}

#else

void clear_vector_upper_halves() {}

#endif
