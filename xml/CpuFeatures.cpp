// cpuid and XGETBV through each compiler's own spelling: MSVC's intrinsics,
// GCC's and clang's <cpuid.h> and one instruction of inline assembly (XGETBV
// has no intrinsic there without building the file for XSAVE).
#include "CpuFeatures.h"

#include <cstdint>

#if defined(_MSC_VER)
#include <intrin.h>
#elif defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zr::xml {

namespace {

#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#define ZR_XML_HAVE_CPUID 1
void Cpuid(unsigned leaf, unsigned subleaf, unsigned (&r)[4]) {
  int regs[4];
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned>(regs[i]);
}
std::uint64_t Xcr0() { return _xgetbv(0); }
#elif defined(__i386__) || defined(__x86_64__)
#define ZR_XML_HAVE_CPUID 1
void Cpuid(unsigned leaf, unsigned subleaf, unsigned (&r)[4]) {
  r[0] = r[1] = r[2] = r[3] = 0;
  if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < leaf) return;
  __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
}
std::uint64_t Xcr0() {
  unsigned low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}
#endif

bool DetectAvx2() {
#ifdef ZR_XML_HAVE_CPUID
  unsigned r[4];
  Cpuid(1, 0, r);
  const bool osxsave = (r[2] >> 27) & 1u, avx = (r[2] >> 28) & 1u;
  if (!osxsave || !avx) return false;
  // XMM (bit 1) and YMM (bit 2) state saved by the system.
  if ((Xcr0() & 0x6u) != 0x6u) return false;
  Cpuid(7, 0, r);
  return (r[1] >> 5) & 1u;
#else
  return false;
#endif
}

}  // namespace

bool CpuHasAvx2() {
  static const bool has = DetectAvx2();
  return has;
}

}  // namespace zr::xml
