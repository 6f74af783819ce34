// Whether this processor runs AVX2 instructions: the line searches compile a
// 32-byte form beside their 16-byte one and pick it once per process.
#pragma once

namespace kavrin {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

} // namespace kavrin
