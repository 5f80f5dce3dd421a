/*
 * Finds the marks of a name with SSE2 compares over 32-byte blocks, carrying them from block to
 * block. When the one-look split declines a name, split_into calls split_slow, which hands these
 * marks to put_words. The constant tables feed the masks of the inline forms, and have_avx2 keeps
 * its answer after the first call.
 */
#include "readers/member_split_simd.h"

#include <cstdint>

#if defined(TAL_SPLIT_AVX2)
#include <cpuid.h>
#endif

namespace tal::member_split {

#if defined(__SSE2__)
alignas(64) const uint8_t kPad[64] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

namespace {
constexpr repeated_byte repeat(uint8_t b) {
    repeated_byte r{};
    for (uint8_t& x : r.bytes) x = b;
    return r;
}
}  // namespace

const repeated_byte kDots = repeat('.'), kStars = repeat('*'), kSlashes = repeat('/'), kBackslashes = repeat('\\'),
                    kCaseShift = repeat(0x80 - 'a'), kCaseLimit = repeat(static_cast<uint8_t>(-128 + 26)),
                    kCaseBit = repeat(0x20);

// The index is length - dot: "a.gz" has length 4 and dot 1, so entry 3 keeps two bytes.
const uint64_t kExtBytes[5] = {0, 0, 0xff, 0xffff, 0xffffff};

const uint64_t kLowBytes[9] = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffff, 0xffffffffffff, 0xffffffffffffff, ~uint64_t{0}};
#endif

marks mark_blocks(const char* text, size_t length, char sep) noexcept {
#if defined(__SSE2__)
    constexpr size_t kNone = SIZE_MAX;
    marks m{length, 0, kNone, false};
    static_assert(kNameSlack == 32);
    for (size_t base = 0; base < m.length; base += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + base));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + base + 16));
        const size_t left = m.length - base;
        // Bit i stands for text[base + i]. The last block drops the bits past the text, so left 5
        // gives 0x1f; a full block is a case of its own because a shift by 32 is undefined.
        uint32_t valid = left >= 32 ? ~0u : (1u << left) - 1;
        const uint32_t nul = eq32(lo, hi, _mm_setzero_si128()) & valid;
        if (nul != 0) {
            // Keeps the bits below the lowest NUL: nul 0x28 isolates 8, less 1 is 7, and the
            // length becomes base + 3. The shorter length also ends the loop.
            valid = (nul & (0u - nul)) - 1;
            m.length = base + static_cast<size_t>(__builtin_ctz(nul));
        }
        uint32_t dots = eq32(lo, hi, _mm_set1_epi8('.')) & valid;
        uint32_t stars = eq32(lo, hi, _mm_set1_epi8('*')) & valid;
        const uint32_t seps = sep != 0 ? eq32(lo, hi, _mm_set1_epi8(sep)) & valid : 0;
        if (seps != 0) {
            const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(seps));
            m.from = base + last + 1;
            // A separator in the block's last byte leaves nothing after it, and a shift by 32
            // would be undefined.
            const uint32_t after = last == 31 ? 0u : ~0u << (last + 1);
            dots &= after;
            stars &= after;
            // Marks carried over from earlier blocks lie before this separator too.
            m.dot = kNone;
            m.star = false;
        }
        if (m.dot == kNone && dots != 0) m.dot = base + static_cast<size_t>(__builtin_ctz(dots));
        m.star |= stars != 0;
    }
    if (m.dot == kNone) m.dot = m.length;
    return m;
#else
    return mark_bytes(text, length, sep);
#endif
}

void split_slow(const char* text, size_t length, char sep, bool upper, char* name, char* ext) noexcept {
    put_words(text, mark_blocks(text, length, sep), upper, name, ext);
}

#if defined(TAL_SPLIT_AVX2)
bool have_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        unsigned a = 0, b = 0, c = 0, d = 0;
        // LZCNT: ECX bit 5 of leaf 0x80000001.
        const bool lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
        // LZCNT is tested on its own because a processor without it runs the same encoding as BSR,
        // giving a different bit number instead of a fault.
        return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
    }();
    return yes;
}
#endif

}  // namespace tal::member_split
