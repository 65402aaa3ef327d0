// What differs between the compilers that build the tree (GCC and Clang):
// the inlining and aliasing attributes, branch hints, the rounding builtins
// and the processor-feature test. Everything else is plain C++.
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>

#if !defined(__GNUC__)
#error "the tree is built with GCC or Clang"
#endif

#ifndef __has_builtin
#define __has_builtin(name) 0
#endif

// Forces a small function of the hot path inline, also where the
// compiler's own estimate would keep a call.
#define SCATTER_ALWAYS_INLINE inline __attribute__((always_inline))

// A vector of `bytes` bytes of the element type it qualifies, with the
// arithmetic operators lane by lane: each build compiles them for its own
// instruction set (a 32-bit multiply is one instruction on x86-64-v2, a few
// on the baseline), so code written with them needs no target of its own.
#define SCATTER_VECTOR(bytes) __attribute__((vector_size(bytes)))

// A rarely taken path kept out of line, so that the hot loop around it stays
// small.
#define SCATTER_COLD __attribute__((noinline, cold))

// A type that may alias any other, for word-wise access to byte stores.
#define SCATTER_MAY_ALIAS __attribute__((may_alias))

// Branch hints for the hot path.
#define SCATTER_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define SCATTER_UNLIKELY(condition) __builtin_expect(!!(condition), 0)

// Builds one function for a later x86-64 level, beside the baseline build
// of the same source; the caller picks one with Compiler_CpuLevel().
#if defined(__x86_64__) || defined(__i386__)
#define SCATTER_HAVE_X86_LEVELS 1
#define SCATTER_TARGET_X86_64_V2 __attribute__((target("arch=x86-64-v2")))
#define SCATTER_TARGET_X86_64_V3 __attribute__((target("arch=x86-64-v3")))
#define SCATTER_TARGET_X86_64_V4 __attribute__((target("arch=x86-64-v4")))
#else
#define SCATTER_HAVE_X86_LEVELS 0
#define SCATTER_TARGET_X86_64_V2
#define SCATTER_TARGET_X86_64_V3
#define SCATTER_TARGET_X86_64_V4
#endif

// Around code that uses the AVX-512 intrinsics: GCC 12's leave a register
// undefined on purpose in their masked builtins, which its own
// -Wuninitialized and -Wmaybe-uninitialized then report wherever they
// are inlined (GCC 13 no longer does). Clang needs nothing.
#if defined(__clang__) || __GNUC__ >= 13
#define SCATTER_AVX512_BEGIN
#define SCATTER_AVX512_END
#else
#define SCATTER_AVX512_BEGIN                                          \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define SCATTER_AVX512_END _Pragma("GCC diagnostic pop")
#endif

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SCATTER_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define SCATTER_THREAD_SANITIZER 1
#endif

// Whether a shared 32-bit word is not zero, read with relaxed order. On
// x86-64 one compare of the word in memory with a register holding 0, on
// which the caller's branch follows directly: the processors fuse such a
// compare and the branch into one operation, which they do neither for a
// compare with an immediate 0 in memory nor for the compilers' own atomic
// load (the word taken into a register and tested there). An aligned 32-bit
// read is atomic on x86-64. The asm is volatile: two reads are never merged
// into one. ThreadSanitizer builds (which cannot see into the asm) and
// other processors take the atomic load. Any thread.
SCATTER_ALWAYS_INLINE bool Compiler_WordIsNonZero(const std::atomic<int32_t>& word)
{
#if defined(__x86_64__) && !defined(SCATTER_THREAD_SANITIZER)
    bool nonZero;
    __asm__ volatile("cmpl %2, %1" : "=@ccne"(nonZero) : "m"(word), "r"(0));
    return nonZero;
#else
    return word.load(std::memory_order_relaxed) != 0;
#endif
}

// Rounding to the nearest whole number, ties to even, whatever the current
// rounding mode. Pure; any thread. GCC and newer Clang inline the builtin (one instruction
// where the processor has SSE4.1); older Clang calls the C library's
// roundeven functions, which round the same way.
SCATTER_ALWAYS_INLINE float Compiler_RoundEvenF(float x)
{
#if __has_builtin(__builtin_roundevenf) || !defined(__clang__)
    return __builtin_roundevenf(x);
#else
    return roundevenf(x);
#endif
}

SCATTER_ALWAYS_INLINE long double Compiler_RoundEvenL(long double x)
{
#if __has_builtin(__builtin_roundevenl) || !defined(__clang__)
    return __builtin_roundevenl(x);
#else
    return roundevenl(x);
#endif
}

// True when the processor running us has every feature of x86-64-v2
// (SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT) or of x86-64-v3 (adds AVX, AVX2,
// BMI1, BMI2, F16C, FMA, LZCNT, MOVBE). GCC names the levels; older Clang
// knows only the single features, tested one by one. Any thread.
inline bool Compiler_CpuHasX86_64V2()
{
#if SCATTER_HAVE_X86_LEVELS
#if defined(__clang__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
#else
    return __builtin_cpu_supports("x86-64-v2");
#endif
#else
    return false;
#endif
}

inline bool Compiler_CpuHasX86_64V3()
{
#if SCATTER_HAVE_X86_LEVELS
#if defined(__clang__)
    return Compiler_CpuHasX86_64V2() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
#else
    return __builtin_cpu_supports("x86-64-v3");
#endif
#else
    return false;
#endif
}

// x86-64-v4 adds AVX-512 F, BW, CD, DQ and VL to v3. Any thread.
inline bool Compiler_CpuHasX86_64V4()
{
#if SCATTER_HAVE_X86_LEVELS
#if defined(__clang__)
    return Compiler_CpuHasX86_64V3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return __builtin_cpu_supports("x86-64-v4");
#endif
#else
    return false;
#endif
}

// The x86-64 levels a routine is built for, in order.
enum CompilerCpuLevel { CpuBaseline = 0, CpuV2 = 1, CpuV3 = 2, CpuV4 = 3 };

// Whether the processor running us can run code built for `level`. Any
// thread.
inline bool Compiler_CpuHasLevel(CompilerCpuLevel level)
{
    switch (level) {
    case CpuV4:
        return Compiler_CpuHasX86_64V4();
    case CpuV3:
        return Compiler_CpuHasX86_64V3();
    case CpuV2:
        return Compiler_CpuHasX86_64V2();
    case CpuBaseline:
        break;
    }
    return true;
}

// The level's name as SCATTER_CPU_LEVEL spells it.
inline const char* Compiler_CpuLevelName(CompilerCpuLevel level)
{
    static const char* const names[] = {"baseline", "v2", "v3", "v4"};
    return names[level];
}

// The latest level the processor has, or the one SCATTER_CPU_LEVEL names
// ("baseline", "v2", "v3" or "v4") when the processor has that one too:
// each build of the hot loops can so be run on purpose on a machine that
// would pick a later one. Any other value, or a level the processor lacks,
// is ignored. Any thread.
inline CompilerCpuLevel Compiler_CpuLevel()
{
    CompilerCpuLevel best = CpuBaseline;
    for (CompilerCpuLevel level : {CpuV2, CpuV3, CpuV4})
        if (Compiler_CpuHasLevel(level))
            best = level;
    const char* wanted = getenv("SCATTER_CPU_LEVEL");
    if (wanted == nullptr)
        return best;
    for (CompilerCpuLevel level : {CpuBaseline, CpuV2, CpuV3, CpuV4})
        if (level <= best && strcmp(wanted, Compiler_CpuLevelName(level)) == 0)
            return level;
    return best;
}
