#pragma once
// The one place that decides whether the wide (SSE2) routes are compiled in.
// Each wide route has a portable #else that declines to the exact route, so a
// build without them (cmake -DVANTREL_SIMD=OFF, or a target without SSE2)
// gives the same results, only slower.

#if defined(__SSE2__) && !defined(VANTREL_NO_SIMD)
#define VANTREL_SIMD_SSE2 1
#include <emmintrin.h>
#else
#define VANTREL_SIMD_SSE2 0
#endif
