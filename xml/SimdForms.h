// Which instruction sets the library's own fast forms may use in this
// build: SSE2 where the compiler targets it (every build of the DLL: it is
// built for SSE2), and AVX2 forms, built in files of their own and chosen at
// run time by CpuHasAvx2(), where the toolchain can also align the stack
// for the 32-byte values they may keep there. GCC for 64-bit Windows cannot
// (its unwinding prologues do not realign), so there the forms keep to SSE2;
// 32-bit MinGW (built with -mstackrealign), clang, MSVC and the Linux
// compilers can.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZR_XML_SIMD_SSE2 1
#if !(defined(__GNUC__) && !defined(__clang__) && defined(_WIN64))
#define ZR_XML_SIMD_AVX2 1
#endif
#endif
