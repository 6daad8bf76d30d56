// The models' arithmetic must round each operation once, to double: the
// tables are the same everywhere because every build computes the same
// kind of doubles. Two things could round differently, and each is stopped
// in one place:
//   - fused multiply-adds, which skip the rounding of the product: the build
//     forbids them with -ffp-contract=off, or MSVC's /fp:precise
//     (CMakeLists.txt, on the core library and everything that links it), and
//     for MSVC this header says so again to the compiler;
//   - excess precision, where the compiler evaluates doubles in a wider
//     format (the x87 unit of 32-bit x86, FLT_EVAL_METHOD 2) and rounds
//     twice: CMake selects SSE2 arithmetic there, and this header stops any
//     build that would still do it.
#pragma once

#include <cfloat>

#if defined(_MSC_VER)
#pragma fp_contract(off)
#endif

#if defined(FLT_EVAL_METHOD)
#if FLT_EVAL_METHOD != 0
#error \
    "doubles would be evaluated in excess precision and rounded twice: build with SSE2 arithmetic (-msse2 -mfpmath=sse), which CMake selects for 32-bit x86 by itself"
#endif
#elif !defined(_MSC_VER)  // MSVC evaluates doubles as doubles, on SSE2
#error "cannot tell whether doubles are evaluated in excess precision (FLT_EVAL_METHOD)"
#endif
