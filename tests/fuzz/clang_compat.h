// Included ahead of every file of the fuzzing build (scripts/fuzz.sh). The
// clang of Debian 12 (14) lacks two things the core uses with GCC:
// - __builtin_roundevenf and __builtin_roundevenl, for which the C
//   library's roundevenf and roundevenl round the same way (to nearest,
//   ties to even, whatever the rounding mode);
// - the "x86-64-v2" level in __builtin_cpu_supports: the fuzzing build then
//   always takes the pattern's baseline routine, which the fuzz targets do
//   not run anyway.
#pragma once
#if defined(__clang__) && __clang_major__ < 15
#include <math.h>
#if !__has_builtin(__builtin_roundevenf)
#define __builtin_roundevenf roundevenf
#endif
#if !__has_builtin(__builtin_roundevenl)
#define __builtin_roundevenl roundevenl
#endif
#define __builtin_cpu_supports(feature) 0
#endif
