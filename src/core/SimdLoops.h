#pragma once
// Loops the compiler may run in SIMD lanes. clang cannot vectorize loops it instruments for
// the address sanitizer and reports each such hint as a failed transformation: in that build
// the hints are left out (the loops run as written).
#define TARVEX_PRAGMA(text) _Pragma(#text)
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_NO_SIMD_HINTS 1
#endif
#endif
#ifdef TARVEX_NO_SIMD_HINTS
#define TARVEX_SIMD
#define TARVEX_SIMD_SUM(variable)
#else
#define TARVEX_SIMD TARVEX_PRAGMA(omp simd)
#define TARVEX_SIMD_SUM(variable) TARVEX_PRAGMA(omp simd reduction(+ : variable))
#endif
