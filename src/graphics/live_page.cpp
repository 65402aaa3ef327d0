// Reading a live pixel store from another thread.
//
// The program thread stores pixels while the display copies and compares the
// same store on the main thread. Every access on either side is relaxed: a
// store is one atomic byte (or 32-bit element); a read takes whole aligned
// 16-byte blocks where it can (8-byte atomic words under ThreadSanitizer),
// so the reader never waits and keeps up with memcpy and memcmp.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/compiler.h"
#include "graphics/graphics.h"

// Word type that may alias the byte store.
typedef uint64_t SCATTER_MAY_ALIAS AliasWord;

static inline uint8_t LoadByte(const uint8_t* p)
{
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}

static inline uint64_t LoadWord(const uint8_t* p)
{
    return __atomic_load_n(reinterpret_cast<const AliasWord*>(p), __ATOMIC_RELAXED);
}

static inline uint64_t PlainWord(const uint8_t* p)
{
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// Bytes before the first `align`-aligned byte of the range.
static inline size_t HeadBytes(const uint8_t* pixels, size_t count, size_t align)
{
    const size_t head = (0u - reinterpret_cast<uintptr_t>(pixels)) & (align - 1);
    return head < count ? head : count;
}

#if defined(__SSE2__) && !defined(__SANITIZE_THREAD__)
// 16 aligned bytes of the live store in one load. The processor reads each
// byte of it whole, as it was before or after the program thread's store of
// that byte: what sixteen relaxed byte loads give, at the speed of memcmp
// and memcpy, which 8-byte loads cannot reach (they need twice the loads).
// The load is written in assembly because the language has no relaxed
// 16-byte load; the compiler treats it as one opaque read and neither
// splits nor repeats it. ThreadSanitizer cannot see into assembly, so its
// builds take the 8-byte atomic loads below, which follow the same protocol.
#include <emmintrin.h>

static inline __m128i LoadBlock(const uint8_t* p)
{
    __m128i block;
    __asm__("movdqa %1, %0" : "=x"(block) : "m"(*reinterpret_cast<const __m128i*>(p)));
    return block;
}

// Compares and copies 64 bytes a step from a 16-byte aligned live address;
// returns the bytes done.
static size_t CompareBlocks(const uint8_t* live, const uint8_t* old, size_t count, bool* equal)
{
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m128i differ =
            _mm_or_si128(_mm_or_si128(_mm_xor_si128(LoadBlock(live + i), _mm_loadu_si128((const __m128i*)(old + i))),
                                      _mm_xor_si128(LoadBlock(live + i + 16),
                                                    _mm_loadu_si128((const __m128i*)(old + i + 16)))),
                         _mm_or_si128(_mm_xor_si128(LoadBlock(live + i + 32),
                                                    _mm_loadu_si128((const __m128i*)(old + i + 32))),
                                      _mm_xor_si128(LoadBlock(live + i + 48),
                                                    _mm_loadu_si128((const __m128i*)(old + i + 48)))));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) {
            *equal = false;
            return i;
        }
    }
    return i;
}

static size_t CopyBlocks(const uint8_t* live, uint8_t* copy, size_t count)
{
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m128i a = LoadBlock(live + i);
        const __m128i b = LoadBlock(live + i + 16);
        const __m128i c = LoadBlock(live + i + 32);
        const __m128i d = LoadBlock(live + i + 48);
        _mm_storeu_si128((__m128i*)(copy + i), a);
        _mm_storeu_si128((__m128i*)(copy + i + 16), b);
        _mm_storeu_si128((__m128i*)(copy + i + 32), c);
        _mm_storeu_si128((__m128i*)(copy + i + 48), d);
    }
    return i;
}
constexpr size_t BlockAlign = 16;

#if SCATTER_HAVE_X86_LEVELS
#define SCATTER_WIDE_COMPARE 1
// x86-64-v3's 32-byte loads, as LoadBlock: two loads of 16 bytes a cycle
// cannot keep up with memcmp, which reads 32 or 64 bytes a load.
#include <immintrin.h>

static SCATTER_TARGET_X86_64_V3 inline __m256i LoadWideBlock(const uint8_t* p)
{
    __m256i block;
    __asm__("vmovdqa %1, %0" : "=x"(block) : "m"(*reinterpret_cast<const __m256i*>(p)));
    return block;
}

// Compares 128 bytes a step from a 32-byte aligned live address; returns the
// bytes done.
static SCATTER_TARGET_X86_64_V3 size_t CompareWideBlocks(const uint8_t* live, const uint8_t* old, size_t count,
                                                         bool* equal)
{
    size_t i = 0;
    for (; i + 128 <= count; i += 128) {
        const __m256i* plain = reinterpret_cast<const __m256i*>(old + i);
        const __m256i differ = _mm256_or_si256(
            _mm256_or_si256(_mm256_xor_si256(LoadWideBlock(live + i), _mm256_loadu_si256(plain)),
                            _mm256_xor_si256(LoadWideBlock(live + i + 32), _mm256_loadu_si256(plain + 1))),
            _mm256_or_si256(_mm256_xor_si256(LoadWideBlock(live + i + 64), _mm256_loadu_si256(plain + 2)),
                            _mm256_xor_si256(LoadWideBlock(live + i + 96), _mm256_loadu_si256(plain + 3))));
        if (!_mm256_testz_si256(differ, differ)) {
            *equal = false;
            break;
        }
    }
    _mm256_zeroupper();
    return i;
}
constexpr size_t WideAlign = 32;
#endif
#else
// 128 bytes between two tests, three instructions a word (load,
// exclusive-or with the snapshot, or into a difference), the words spread
// over four differences so that the ors do not wait for each other.
static size_t CompareBlocks(const uint8_t* live, const uint8_t* old, size_t count, bool* equal)
{
    size_t i = 0;
    for (; i + 128 <= count; i += 128) {
        uint64_t differ[4] = {0, 0, 0, 0};
#pragma GCC unroll 16
        for (size_t w = 0; w < 16; ++w)
            differ[w % 4] |= LoadWord(live + i + w * 8) ^ PlainWord(old + i + w * 8);
        if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0) {
            *equal = false;
            return i;
        }
    }
    return i;
}

static size_t CopyBlocks(const uint8_t* live, uint8_t* copy, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint64_t word = LoadWord(live + i);
        memcpy(copy + i, &word, sizeof word);
    }
    return i;
}
constexpr size_t BlockAlign = 8;
#endif

bool Page_PixelsEqualFor(CompilerCpuLevel level, const uint8_t* pixels, const uint8_t* snapshot, size_t count)
{
    size_t i = 0;
#if defined(SCATTER_WIDE_COMPARE)
    const size_t align = level >= CpuV3 ? WideAlign : BlockAlign;
#else
    static_cast<void>(level);
    const size_t align = BlockAlign;
#endif
    for (const size_t head = HeadBytes(pixels, count, align); i < head; ++i)
        if (LoadByte(pixels + i) != snapshot[i])
            return false;
    bool equal = true;
#if defined(SCATTER_WIDE_COMPARE)
    if (level >= CpuV3) {
        i += CompareWideBlocks(pixels + i, snapshot + i, count - i, &equal);
        if (!equal)
            return false;
    }
#endif
    i += CompareBlocks(pixels + i, snapshot + i, count - i, &equal);
    if (!equal)
        return false;
    for (; i + 8 <= count; i += 8)
        if (LoadWord(pixels + i) != PlainWord(snapshot + i))
            return false;
    for (; i < count; ++i)
        if (LoadByte(pixels + i) != snapshot[i])
            return false;
    return true;
}

bool Page_PixelsEqual(const uint8_t* pixels, const uint8_t* snapshot, size_t count)
{
    static const CompilerCpuLevel level = Compiler_CpuLevel();
    return Page_PixelsEqualFor(level, pixels, snapshot, count);
}

void Page_ReadPixels(const uint8_t* pixels, uint8_t* snapshot, size_t count)
{
    size_t i = 0;
    for (const size_t head = HeadBytes(pixels, count, BlockAlign); i < head; ++i)
        snapshot[i] = LoadByte(pixels + i);
    i += CopyBlocks(pixels + i, snapshot + i, count - i);
    for (; i + 8 <= count; i += 8) {
        const uint64_t word = LoadWord(pixels + i);
        memcpy(snapshot + i, &word, sizeof word);
    }
    for (; i < count; ++i)
        snapshot[i] = LoadByte(pixels + i);
}
