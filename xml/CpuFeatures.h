// What the processor offers beyond the SSE2 that every build of the library
// may assume. The one place that asks the processor (cpuid) and the system
// (XGETBV): AVX2 code may run only where both say yes.
#pragma once

namespace zr::xml {

// The processor has AVX2 and the operating system saves the YMM registers
// on a thread switch (OSXSAVE set, XCR0 with the SSE and AVX state bits).
bool CpuHasAvx2();

}  // namespace zr::xml
