// The member split of readers/member_split.h, quick: the same results as
// split_plain, found with vector compares instead of a loop over the bytes.
// Every reader splits its member names through split_into; the ZIP and LZH
// walks of readers/quick_members.h through split_fast directly.
//
// Why: bench_zip, bench_lzh and bench_arj. Their archives' names (13 to 20
// bytes) all take split_fast, which looks at 32 bytes once and has no loop;
// split_fast_avx2 is the ZIP walk's own (bench_zip). mark_blocks and
// put_words take the names that split_fast declines (longer than 32 bytes,
// a NUL or a "*" in them): bench_zip given an archive of 30,000 names of 49
// bytes read it in 0.9 ms with them, in 2.3 ms with split_plain.
//
// The quick forms read up to kNameSlack bytes past the text, which must be
// readable; length is at most kMaxCommentRead.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "readers/member_split.h"

namespace tal::member_split {

// Any text, in blocks of 32 bytes (the plain loop where SSE2 is missing).
marks mark_blocks(const char* text, size_t length, char sep) noexcept;

// a..z of eight bytes upper-cased at once; bytes from 0x80 on are kept.
inline uint64_t upper8(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t low7 = x & (0x7f * ones);
    const uint64_t from_a = low7 + (0x80 - 'a') * ones;      // bit 7: at least 'a'
    const uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;  // bit 7: beyond 'z'
    return x ^ ((from_a & ~past_z & ~x & (0x80 * ones)) >> 2);
}

// The first n (up to 8) bytes at text as a little-endian word, the rest 0;
// 8 bytes must be readable.
inline uint64_t part_word(const char* text, size_t n) {
    uint64_t w;
    std::memcpy(&w, text, 8);
    return n >= 8 ? w : w & ((uint64_t{1} << (8 * n)) - 1);
}

// put_bytes with word moves (little-endian hosts; put_bytes elsewhere).
inline void put_words(const char* text, const marks& m, bool upper, char* name, char* ext) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t n = part_word(text + m.from, std::min<size_t>(m.dot - m.from, 8));
        uint64_t x = 0;
        if (m.dot < m.length) {
            x = part_word(text + m.dot + 1, std::min<size_t>(m.length - m.dot - 1, 3));
        } else if (m.star) {
            x = '*';
        }
        if (upper) {
            n = upper8(n);
            x = upper8(x);
        }
        std::memcpy(name, &n, 8);
        name[8] = 0;
        const auto x4 = static_cast<uint32_t>(x);
        std::memcpy(ext, &x4, 4);
    } else {
        put_bytes(text, m, upper, name, ext);
    }
}

// mark_blocks and put_words, out of line.
void split_slow(const char* text, size_t length, char sep, bool upper, char* name, char* ext) noexcept;

#if defined(__SSE2__)
// 32 zero bytes, then 32 of 0xFF: from kPad + 32 - n, 32 bytes that keep
// n bytes and turn the rest into 0xFF.
extern const uint8_t kPad[64];
// Masks of the first n bytes of a word: kLowBytes[n], n up to 8.
extern const uint64_t kLowBytes[9];
// The mask of the extension by the bytes from its dot to the end: none
// without a dot or after a dot at the end, else up to 3 bytes.
extern const uint64_t kExtBytes[5];

// Bytes repeated 32 times: read as vectors they fold into the compares,
// where vectors made in place would be made anew for every name.
struct alignas(32) repeated_byte {
    uint8_t bytes[32];
};
extern const repeated_byte kDots, kStars, kSlashes, kBackslashes, kCaseShift, kCaseLimit, kCaseBit;

inline uint32_t eq32(__m128i lo, __m128i hi, __m128i c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, c))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, c))) << 16;
}
inline __m128i repeated16(const repeated_byte& r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r.bytes)); }
inline __m128i separators16(char sep) {
    return sep == '/' ? repeated16(kSlashes) : sep == '\\' ? repeated16(kBackslashes) : _mm_set1_epi8(sep);
}
// a..z of v upper-cased: moved to -128..-103 they are below everything else.
inline __m128i upper16(__m128i v) {
    const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, repeated16(kCaseShift)), repeated16(kCaseLimit));
    return _mm_xor_si128(v, _mm_and_si128(lower, repeated16(kCaseBit)));
}

// Name (from `from` up to the dot, at most 8) and extension (after the
// dot, at most 3) of the final part: bytes 0..8 of the answer are the 9
// bytes of the name, NUL-padded, bytes 9..12 the 4 of the extension, the
// rest 0.
[[gnu::always_inline]] inline __m128i place_parts(const char* text, unsigned from, unsigned dot, size_t length,
                                                  bool upper) {
    const __m128i name =
        _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + from)),
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kLowBytes[std::min<unsigned>(dot - from, 8)])));
    const __m128i ext =
        _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + dot + 1)),
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kExtBytes[std::min<size_t>(length - dot, 4)])));
    const __m128i v = _mm_or_si128(name, _mm_slli_si128(ext, 9));
    return upper ? upper16(v) : v;
}

// The parts placed by place_parts, written into name (9 bytes) and ext (4).
[[gnu::always_inline]] inline void store_parts(__m128i v, char* name, char* ext) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(name), v);
    name[8] = 0;
    const auto x = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 9)));
    std::memcpy(ext, &x, 4);
}

// Most names are short and hold no NUL: for them one look at 32 bytes and no
// loop give the parts as place_parts places them, and the answer true.
inline bool split_fast(const char* text, size_t length, char sep, bool upper, __m128i& v) {
    if (length > 32 || sep == '\xff') return false;
    // The bytes past the length become 0xFF, which matches nothing looked
    // for, so the masks need no cut.
    const uint8_t* pad = kPad + 32 - length;
    const __m128i lo = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad)));
    const __m128i hi = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + 16)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(lo, hi), _mm_setzero_si128())) != 0) return false;
    // The final part starts after the highest bit of the separators, or at
    // 0: the highest bit of seps * 2 + 1.
    const uint64_t seps = eq32(lo, hi, separators16(sep));
    const auto from = static_cast<unsigned>(63 - __builtin_clzll(seps * 2 + 1));
    // Its first dot, or the end; without a dot a "*" matters.
    // (from may be 32: the shifts are of 64-bit values.)
    const uint64_t dots = (uint64_t{eq32(lo, hi, repeated16(kDots))} >> from << from) | uint64_t{1} << length;
    const auto dot = static_cast<unsigned>(__builtin_ctzll(dots));
    if (dot == length && uint64_t{eq32(lo, hi, repeated16(kStars))} >> from != 0) return false;
    v = place_parts(text, from, dot, length, upper);
    return true;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAL_SPLIT_AVX2 1
// Whether the processor runs split_fast_avx2 (AVX2, BMI1, BMI2, LZCNT).
bool have_avx2();

// The bytes of 32-byte vector `all` equal to those of c, as bits.
[[gnu::target("avx2,bmi,bmi2,lzcnt"), gnu::always_inline]] inline uint64_t mask32(__m256i all, __m256i c) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, c)))};
}
[[gnu::target("avx2,bmi,bmi2,lzcnt"), gnu::always_inline]] inline __m256i repeated32(const repeated_byte& r) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(r.bytes));
}

// split_fast with 32-byte compares and the bit instructions of newer
// processors; the same results. Walks that use it are compiled for those
// processors too and chosen by have_avx2().
[[gnu::target("avx2,bmi,bmi2,lzcnt")]] inline bool split_fast_avx2(const char* text, size_t length, char sep,
                                                                   bool upper, __m128i& v) {
    if (length > 32 || sep == '\xff') return false;
    const __m256i all = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPad + 32 - length)));
    if (mask32(all, _mm256_setzero_si256()) != 0) return false;
    const __m256i seps = sep == '/'    ? repeated32(kSlashes)
                         : sep == '\\' ? repeated32(kBackslashes)
                                       : _mm256_set1_epi8(sep);
    const auto from = static_cast<unsigned>(63 - __builtin_clzll(mask32(all, seps) * 2 + 1));
    const uint64_t dots = (mask32(all, repeated32(kDots)) >> from << from) | uint64_t{1} << length;
    const auto dot = static_cast<unsigned>(__builtin_ctzll(dots));
    if (dot == length && mask32(all, repeated32(kStars)) >> from != 0) return false;
    v = place_parts(text, from, dot, length, upper);
    return true;
}
#endif

// The split written into name (9 bytes) and ext (4). With wide, the split
// of split_fast_avx2 (only in code compiled for it).
template <bool wide = false>
[[gnu::always_inline]] inline void split_into(const char* text, size_t length, char sep, bool upper, char* name,
                                              char* ext) {
#if defined(__SSE2__)
    __m128i v;
    bool fast;
#if defined(TAL_SPLIT_AVX2)
    if constexpr (wide) {
        fast = split_fast_avx2(text, length, sep, upper, v);
    } else {
        fast = split_fast(text, length, sep, upper, v);
    }
#else
    fast = split_fast(text, length, sep, upper, v);
#endif
    if (fast) [[likely]] {
        store_parts(v, name, ext);
        return;
    }
#endif
    split_slow(text, length, sep, upper, name, ext);
}

}  // namespace tal::member_split
