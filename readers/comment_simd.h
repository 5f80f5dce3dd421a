// The quick look that lets a comment be stored as it lies, without passing
// it through tidy_comment (readers/common.h), which gives the same text.
//
// Why: bench_zip and bench_arj with comments extracted (BM_zipadd/1,
// BM_arjadd/1): every other member there has a comment that needs no
// tidying. tests/readers/test_member_names.cpp holds the stored comments to
// a plain tidying over many texts.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "readers/common.h"

namespace tal {

// Whether tidy_comment gives text[0, length) back as it is: at most
// kMaxComment bytes, none of them a control character, DEL, 0xFF or NUL, no
// blank first or last and no run of more than two blanks. The bytes up to
// the next multiple of 16 must be readable. Without SSE2 always false.
inline bool comment_is_tidy(const char* text, size_t length) {
#if defined(__SSE2__)
    if (length == 0 || length > kMaxComment) return false;
    static_assert(kMaxComment == 64);
    uint64_t bad = 0;
    uint64_t blanks = 0;
    for (size_t at = 0; at < length; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        // Up to 0x1F, DEL, 0xFF
        const __m128i c =
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)), _mm_cmpeq_epi8(v, _mm_set1_epi8(-1))));
        bad |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(c))} << at;
        blanks |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))))} << at;
    }
    const uint64_t valid = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
    bad &= valid;
    blanks &= valid;
    return bad == 0 && (blanks & 1) == 0 && (blanks >> (length - 1) & 1) == 0 &&
           (blanks & blanks >> 1 & blanks >> 2) == 0;
#else
    (void)text;
    (void)length;
    return false;
#endif
}

}  // namespace tal
