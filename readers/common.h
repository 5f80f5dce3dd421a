// Steps shared by every archive and image reader.
//
// Contract (for everyone writing a reader):
// - A reader is called with the archive's own file_entry already committed:
//   it is catalogue.file_table[file_total - 1]. Construct one ReaderCall at
//   the top of the reader; it remembers that index, the setting and the
//   reader's messages, and closes the file when it goes out of scope.
// - call.open() builds the path in `scratch` (search_spec with its trailing
//   "*.*" replaced by the name) and opens it for reading through the
//   platform. On failure it has printed "Unable to open " + path + "\n" and
//   answers 1: return 1 from the reader. `scratch` holds the path only until
//   the next helper that uses it.
// - Input: call.in() is a buffered positional reader over the open file.
//   Every read names an absolute position; nothing is read past the file's
//   end, and a request is never allocated for beyond the bytes that really
//   exist, so a header that claims 0xFFFFFFFF bytes just fails to read.
//   fetch() gives a pointer into the buffer (valid until the next call on
//   the input); read() copies. A read fault (a DOS critical error) makes
//   the read fail like the end of the file; failed() tells them apart.
//   Reads are large and page aligned; a position a little beyond the
//   buffered bytes is read through, a far one costs one seek and a small
//   read, so walking a header chain seldom needs a system call per header.
// - Members: call.new_member(stored, len, how, readable) fills the work slot
//   (name and extension as split_name gives them for the stored path with
//   its directory part removed and, unless how.keep_case, upper-cased ASCII
//   letters only; other bytes, UTF-8 included, are kept as they are),
//   member_flag set, parent = the archive's entry. readable is how many
//   bytes from stored on may be read (at least len; in.ahead() tells it for
//   a name in the input's buffer): with kNameSlack bytes beyond the name the
//   name is split where it lies, else it is copied first. It answers nullptr
//   when no work slot is left (stop_flag set): return. Set date, time, size
//   and a comment on it, then call.commit_member(): 1 means the table is
//   full (message shown, stop_flag set): return. member(k) is the k-th
//   member recorded (0-based).
// - Memory: call.memory_low() after each member or header: when it answers
//   true, "Almost out of memory, directory partially processed" has been
//   shown: return. It asks the platform at its first call and then at every
//   64th, since the question can cost a system call.
// - Comments: call.comment(entry, bytes, len, readable) tidies at most 511
//   bytes as store_comment does and stores them (readable as for
//   new_member: a comment that needs no tidying is then stored as it lies);
//   call.read_comment(entry, pos, len) reads them from the file first. Both
//   answer COMMENT_OK, COMMENT_NO_MEMORY (the reader's out-of-memory message
//   has been shown and stop_flag set when the reader's row says so: return)
//   or, for read_comment, COMMENT_READ_FAILED (nothing shown: report
//   corruption).
// - Quick members: a walk over headers that lie in the buffer may record
//   them through QuickMembers (below) instead of new_member, commit_member
//   and memory_low, with the same results; see there.
// - Corruption: call.corrupt() prints the directory part of search_spec,
//   the name and the reader's corrupted-data message. Return 0 afterwards.
// - Positions walked by a chain must grow: call.advance(next) answers false
//   (and the reader reports corruption) when next is not beyond the last
//   position given to it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/catalogue.h"
#include "core/names.h"

namespace tal {

// Longest comment read from an archive before tidying.
constexpr size_t kMaxCommentRead = 511;
// Memory left below which a reader stops.
constexpr uint32_t kLowMemory = 4096;

// Buffered input over a platform file handle, by absolute position.
class ReaderInput {
public:
    ReaderInput() = default;
    ~ReaderInput();
    ReaderInput(const ReaderInput&) = delete;
    ReaderInput& operator=(const ReaderInput&) = delete;

    // Opens the DOS path for reading; false when it cannot be opened.
    bool open(const char* path);
    void close();
    bool is_open() const { return handle_ >= 0; }
    // Length of the file in bytes (0 when not open).
    uint64_t length() const { return length_; }

    // Makes up to n bytes from pos contiguous in the buffer and returns a
    // pointer to them; got receives how many there are (fewer than n at the
    // end of the file or after a read fault, 0 past the end). Requests above
    // kMaxWindow bytes are cut to it.
    const uint8_t* fetch(uint64_t pos, size_t n, size_t& got) {
        // Nearly every request of a walk lies in the buffered bytes; only
        // the others take the call.
        const uint64_t off = pos - buf_pos_;
        if (pos >= buf_pos_ && off < buffered_ && n <= buffered_ - off && n <= kMaxWindow) {
            got = n;
            return block_ + start_ + off;
        }
        return fetch_more(pos, n, got);
    }
    // How many bytes are buffered from p on, p lying in bytes that fetch()
    // has just given.
    size_t ahead(const uint8_t* p) const { return static_cast<size_t>(block_ + start_ + buffered_ - p); }
    // Copies exactly n bytes from pos; false when fewer are there.
    bool read(uint64_t pos, void* dst, size_t n);
    // Copies up to n bytes; answers how many were copied.
    size_t read_some(uint64_t pos, void* dst, size_t n);
    // Whether a read fault happened (as opposed to the end of the file).
    bool failed() const { return failed_; }

    static constexpr size_t kWindow = 256 * 1024;
    static constexpr size_t kMaxWindow = 16 * 1024 * 1024;

private:
    const uint8_t* fetch_more(uint64_t pos, size_t n, size_t& got);
    bool refill(uint64_t pos, size_t n);
    bool reserve(size_t capacity);

    int handle_ = -1;
    uint64_t length_ = 0;
    uint64_t file_pos_ = 0;   // where the platform's file position is
    uint8_t* block_ = nullptr;  // page-aligned allocation
    size_t capacity_ = 0;
    size_t start_ = 0;        // offset of the buffered bytes in block_
    size_t buffered_ = 0;     // bytes buffered
    uint64_t buf_pos_ = 0;    // file position of block_[start_]
    bool failed_ = false;
};

struct reader_messages {
    const char* corrupted;      // " is corrupted or not a ZIP archive\n"
    const char* out_of_memory;  // "Out of memory in zipadd"
    bool memory_stops_scan;     // out of memory sets stop_flag
};

struct member_name_rules {
    bool keep_case = false;             // split as stored, no upper-casing
    const char* separators = "/";       // the directory part ends at the last of these
};

// Bytes past a stored name that the name split reads in whole blocks.
constexpr size_t kNameSlack = 32;

// Member names split where they lie: name and extension as split_name gives
// them for text[0, length) with the part up to the last separator removed
// and the text ending at a NUL. length + kNameSlack bytes from text must be
// readable, and length is at most kMaxCommentRead, the longest part that
// split_name is given. sep 0 stands for no separator.
namespace member_split {

// Where the parts lie: the text ends at `length`, its final part starts at
// `from`, and `dot` is the first "." of the final part, or `length` when it
// has none; `star` tells whether the final part holds a "*".
struct marks {
    size_t length;
    size_t from;
    size_t dot;
    bool star;
};

// Any text, in blocks of 32 bytes.
marks mark_blocks(const char* text, size_t length, char sep) noexcept;

#if defined(__SSE2__)
inline uint32_t eq32(__m128i lo, __m128i hi, __m128i c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, c))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, c))) << 16;
}
#endif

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

// Writes the split into name (9 bytes) and ext (4), NUL-padded.
inline void put(const char* text, const marks& m, bool upper, char* name, char* ext) {
    const size_t name_length = std::min<size_t>(m.dot - m.from, 8);
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t n = part_word(text + m.from, name_length);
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
        std::memset(name, 0, 9);
        std::memset(ext, 0, 4);
        auto copy = [upper](char* out, const char* in, size_t k) {
            for (size_t i = 0; i < k; ++i) out[i] = upper ? ascii_upper(in[i]) : in[i];
        };
        copy(name, text + m.from, name_length);
        if (m.dot < m.length) {
            copy(ext, text + m.dot + 1, std::min<size_t>(m.length - m.dot - 1, 3));
        } else if (m.star) {
            ext[0] = '*';
        }
    }
}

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

#if defined(__SSE2__)
inline __m128i repeated16(const repeated_byte& r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r.bytes)); }
inline __m128i separators16(char sep) {
    return sep == '/' ? repeated16(kSlashes) : sep == '\\' ? repeated16(kBackslashes) : _mm_set1_epi8(sep);
}
// a..z of v upper-cased: moved to -128..-103 they are below everything else.
inline __m128i upper16(__m128i v) {
    const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, repeated16(kCaseShift)), repeated16(kCaseLimit));
    return _mm_xor_si128(v, _mm_and_si128(lower, repeated16(kCaseBit)));
}
#endif

// mark_blocks and put, out of line.
void split_slow(const char* text, size_t length, char sep, bool upper, file_entry& e) noexcept;

#if defined(__SSE2__)
// Name (from `from` up to the dot, at most 8) and extension (after the
// dot, at most 3) of the final part, placed as file_entry holds them.
[[gnu::always_inline]] inline __m128i place_parts(const char* text, unsigned from, unsigned dot, size_t length,
                                                  bool upper) {
    const __m128i name = _mm_and_si128(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + from)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kLowBytes[std::min<unsigned>(dot - from, 8)])));
    const __m128i ext = _mm_and_si128(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + dot + 1)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kExtBytes[std::min<size_t>(length - dot, 4)])));
    const __m128i v = _mm_or_si128(name, _mm_slli_si128(ext, 9));
    return upper ? upper16(v) : v;
}

// Most names are short and hold no NUL: for them one look at 32 bytes and no
// loop give name[0..9) and ext[0..4) as the first 13 bytes of v (the other
// three 0), and the answer true.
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

// split_fast with 32-byte compares and the bit instructions of newer
// processors; the same results. Walks that use it are compiled for those
// processors too and chosen by have_avx2().
[[gnu::target("avx2,bmi,bmi2,lzcnt")]] inline bool split_fast_avx2(const char* text, size_t length, char sep,
                                                                  bool upper, __m128i& v) {
    if (length > 32 || sep == '\xff') return false;
    const __m256i all = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPad + 32 - length)));
#define TAL_MASK(c) uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, c)))}
#define TAL_REPEATED(r) _mm256_load_si256(reinterpret_cast<const __m256i*>(r.bytes))
    if (TAL_MASK(_mm256_setzero_si256()) != 0) return false;
    const __m256i seps = sep == '/'    ? TAL_REPEATED(kSlashes)
                         : sep == '\\' ? TAL_REPEATED(kBackslashes)
                                        : _mm256_set1_epi8(sep);
    const auto from = static_cast<unsigned>(63 - __builtin_clzll(TAL_MASK(seps) * 2 + 1));
    const uint64_t dots = (TAL_MASK(TAL_REPEATED(kDots)) >> from << from) | uint64_t{1} << length;
    const auto dot = static_cast<unsigned>(__builtin_ctzll(dots));
    if (dot == length && TAL_MASK(TAL_REPEATED(kStars)) >> from != 0) return false;
#undef TAL_REPEATED
#undef TAL_MASK
    v = place_parts(text, from, dot, length, upper);
    return true;
}
#endif

// Whether file_entry is laid out as the whole-word stores below assume.
constexpr bool kEntryWords = std::endian::native == std::endian::little && offsetof(file_entry, name) == 0 &&
                             offsetof(file_entry, ext) == 9 && offsetof(file_entry, date) == 14 &&
                             offsetof(file_entry, time) == 16 && offsetof(file_entry, size) == 20 &&
                             offsetof(file_entry, disk) == 24 && offsetof(file_entry, parent) == 26 &&
                             offsetof(file_entry, comment) == 28 && offsetof(file_entry, category) == 32 &&
                             sizeof(text_ref) == 4 && sizeof(file_entry) == 36;

// The split written into e.name and e.ext.
inline void split_into(const char* text, size_t length, char sep, bool upper, file_entry& e) {
#if defined(__SSE2__)
    if constexpr (kEntryWords) {
        __m128i v;
        if (split_fast(text, length, sep, upper, v)) {
            // Over the padding byte and the date too, which the caller sets.
            std::memcpy(static_cast<void*>(&e), &v, 16);
            return;
        }
    }
#endif
    split_slow(text, length, sep, upper, e);
}

}  // namespace member_split

enum : int { COMMENT_OK = 0, COMMENT_NO_MEMORY = 1, COMMENT_READ_FAILED = 2 };

// Setting values of a reader row.
enum : int { READ_NO = 0, READ_YES = 1, READ_ONLY_COMMENTS = 2 };

class ReaderCall {
public:
    ReaderCall(const char* search_spec, const char* name, int setting, const reader_messages& messages);
    ~ReaderCall() = default;

    int open();
    ReaderInput& in() { return in_; }
    void close() { in_.close(); }

    int setting() const { return setting_; }
    bool only_comments() const { return setting_ == READ_ONLY_COMMENTS; }
    const char* name() const { return name_; }
    uint16_t archive_index() const { return archive_; }
    file_entry& archive_entry();

    file_entry* new_member(const char* stored, size_t length, const member_name_rules& rules = {},
                           size_t readable = 0);
    int commit_member() {
        // commit_file's own test, without the call while the table has room;
        // the last slot and its message stay with commit_file.
        Catalogue& c = catalogue;
        if (c.file_total + 1 < c.cap_files) {
            ++c.file_total;
        } else if (commit_file() != 0) {
            return 1;
        }
        ++members_;
        return 0;
    }
    int members() const { return members_; }
    // The k-th member recorded by this call (0-based), or nullptr.
    file_entry* member(int k);

    bool memory_low() { return memory_checks_++ % kMemoryStride == 0 && memory_short(); }

    // readable: how many bytes from text may be read, for the quick look at
    // a comment that needs no tidying.
    int comment(file_entry& entry, const uint8_t* text, size_t length, size_t readable = 0);
    int read_comment(file_entry& entry, uint64_t pos, size_t length);
    void out_of_memory();

    void corrupt();
    bool advance(uint64_t next) {
        if (chain_started_ && next <= last_pos_) return false;
        last_pos_ = next;
        chain_started_ = true;
        return true;
    }
    void start_chain(uint64_t first) { last_pos_ = first; chain_started_ = true; }

private:
    friend class QuickMembers;
    // Members that may be added before the table's last slot, which goes
    // the ordinary way.
    size_t quick_room() const {
        const Catalogue& c = catalogue;
        if (c.file_total + 1 >= c.cap_files || c.file_total >= c.file_table.size()) return 0;
        return std::min<size_t>(c.cap_files - 1u - c.file_total, c.file_table.size() - c.file_total);
    }
    // What commit_member and memory_low count, for n members.
    void quick_commit(size_t n) {
        catalogue.file_total = static_cast<uint16_t>(catalogue.file_total + n);
        members_ += static_cast<int>(n);
        memory_checks_ += static_cast<unsigned>(n);
    }

    // Asking the platform for the free memory can cost a system call, far
    // more than recording a member: it is asked at the first call and then
    // every kMemoryStride calls.
    static constexpr unsigned kMemoryStride = 64;
    bool memory_short();

    const char* search_spec_;
    const char* name_;
    int setting_;
    reader_messages messages_;
    uint16_t archive_;
    uint16_t member_disk_;
    int members_ = 0;
    unsigned memory_checks_ = 0;
    uint64_t last_pos_ = 0;
    bool chain_started_ = false;
    ReaderInput in_;
};

// Members recorded without the calls of new_member, commit_member and
// memory_low, for walks over headers that lie in the input's buffer. While
// !full(), fill() and commit() record a member exactly as new_member(),
// commit_member() and memory_low() would; the name is taken as new_member
// takes it, with kNameSlack readable bytes after it, a length of at most
// kMaxCommentRead and one separator at most (0 for none). commit() answers
// true when memory_low() would have: return then. The table's last slot
// goes the ordinary way. The counts of the call and the catalogue are
// brought up to date by flush(), which must come before anything else that
// might look at them, and at the end.
class QuickMembers {
public:
    explicit QuickMembers(ReaderCall& call)
        : call_(call),
          next_(call.quick_room() > 0 ? &catalogue.file_table[catalogue.file_total] : nullptr),
          counted_(next_),
          end_(next_ != nullptr ? next_ + call.quick_room() : nullptr),
          // The member whose memory_low() would ask the platform.
          check_(next_ != nullptr ? next_ + (ReaderCall::kMemoryStride - call.memory_checks_ % ReaderCall::kMemoryStride) %
                                                ReaderCall::kMemoryStride
                                  : nullptr),
          owner_(call.member_disk_ | uint64_t{call.archive_index()} << 16) {}
    ~QuickMembers() { flush(); }
    QuickMembers(const QuickMembers&) = delete;
    QuickMembers& operator=(const QuickMembers&) = delete;

    bool full() const { return next_ == end_; }
    // The next slot filled with the name and the given fields, not yet
    // counted. A slot left by a stopped walk may still hold texts: they are
    // dropped as the scanner drops them, by writing none over them, since
    // reading the slot first would wait on memory for every member.
    // With wide, the split of split_fast_avx2 (only in walks compiled for it).
    template <bool wide = false>
    [[gnu::always_inline]] file_entry& fill(const char* stored, size_t length, char sep, bool upper, uint16_t date,
                                            uint16_t time, uint32_t size) {
        file_entry& e = *next_;
#if defined(__SSE2__)
        if constexpr (member_split::kEntryWords) {
            __m128i v;
            bool fast;
#if defined(TAL_SPLIT_AVX2)
            if constexpr (wide) {
                fast = member_split::split_fast_avx2(stored, length, sep, upper, v);
            } else {
                fast = member_split::split_fast(stored, length, sep, upper, v);
            }
#else
            fast = member_split::split_fast(stored, length, sep, upper, v);
#endif
            if (fast) [[likely]] {
                v = _mm_insert_epi16(v, date, 7);
                auto* at = reinterpret_cast<unsigned char*>(&e);
                std::memcpy(at, &v, 16);
                const uint64_t time_size = time | uint64_t{size} << 32;
                std::memcpy(at + 16, &time_size, 8);
                // disk, parent and no comment
                std::memcpy(at + 24, &owner_, 8);
                const uint32_t no_category = 0;
                std::memcpy(at + 32, &no_category, 4);
                return e;
            }
        }
#endif
        fill_slow(e, stored, length, sep, upper, date, time, size, owner_);
        return e;
    }
    [[nodiscard]] bool commit() {
        if (next_++ != check_) [[likely]] return false;
        check_ += ReaderCall::kMemoryStride;
        flush();
        return call_.memory_short();
    }
    // Brings the counts up to date with the members committed.
    void flush() {
        call_.quick_commit(static_cast<size_t>(next_ - counted_));
        counted_ = next_;
    }

private:
    static void fill_slow(file_entry& e, const char* stored, size_t length, char sep, bool upper, uint16_t date,
                          uint16_t time, uint32_t size, uint64_t owner) noexcept;

    ReaderCall& call_;
    file_entry* next_;
    file_entry* counted_;
    file_entry* end_;
    file_entry* check_;
    uint64_t owner_;  // disk, then parent
};

// A comment as the catalogue keeps it: text[0, length) up to a NUL, with
// control characters, DEL and 0xFF as blanks, leading blanks dropped and runs
// of blanks kept to two, cut at kMaxComment characters and without trailing
// blanks. Writes it to out (kMaxComment + 1 bytes, NUL-ended; out may be
// text, as the result is never longer) and answers its length.
constexpr size_t kMaxComment = 64;
size_t tidy_comment(const char* text, size_t length, char* out);

// Little-endian fields.
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) {
    return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

}  // namespace tal
