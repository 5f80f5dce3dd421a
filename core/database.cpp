/*
 * Turns the in-memory catalogue into a database file and back. Header, disks, subdirectories and
 * files are packed and unpacked in that order over two small buffered streams, and a layout value
 * decides whether the totals and the indices take 16 or 32 bits. Saving encodes the whole
 * catalogue in memory, writes it under a temporary name beside the target and then renames it into
 * place. Loading fills the slots past the current totals and raises the totals last, so that a
 * failed load can be undone. save_database and gettal wrap these two paths in the questions and
 * messages the user sees.
 */
#include "core/database.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/filenames.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "platform/platform.h"

namespace tal {

// gettal calls this after a merge that succeeded, once the new totals and unsaved_changes are set;
// while it is null the step is left out.
void (*duplicate_volumes_hook)() = nullptr;

namespace {

using platform::dos;
using platform::OpenMode;

constexpr char kMagic[] = "TALLYVOL";
constexpr char kMagicLarge[] = "TALLYBIG";
// Both magics are eight letters long, so one line limit serves for either.
constexpr size_t kMagicLen = 8;
// A longer version line is still consumed up to its LF, but only the first six characters are
// kept.
constexpr size_t kVersionMax = 6;
// An aligned operator new must be matched by operator delete with the same alignment, so attach
// and the destructor share this value.
constexpr std::align_val_t kBlockAlign{4096};
// Writes go out in pieces of this size so one huge call cannot stall.
constexpr size_t kWriteChunk = 1u << 20;

// Stores the low byte first whatever the host's own byte order is: 0x1234 becomes 34 12. get16 and
// get32 are the exact inverses of the two writers.
void le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A NUL-terminated field of `width` bytes: the text, then zeros.
void put_fixed_text(uint8_t* p, const char* text, size_t width) {
    // At most width - 1 characters are taken, so at least one zero follows the text: a 9-byte
    // field holds up to 8 letters. The zero fill also keeps stray memory out of the file.
    size_t n = strnlen(text, width - 1);
    std::memcpy(p, text, n);
    std::memset(p + n, 0, width - n);
}

}  // namespace

// --- Streams -------------------------------------------------------------------

void out_stream::put(const void* data, size_t n) {
    // Without a handle the bytes just gather in buf, which is then the result itself, as when a
    // catalogue is encoded for saving. With one, buf is emptied each time it reaches flush_at.
    buf.append(static_cast<const char*>(data), n);
    if (handle >= 0 && buf.size() >= flush_at) flush();
}

void out_stream::put_u16(uint16_t v) {
    uint8_t b[2];
    le16(b, v);
    put(b, 2);
}

void out_stream::put_u32(uint32_t v) {
    uint8_t b[4];
    le32(b, v);
    put(b, 4);
}

// Returns whether the stream is still good. After a failure the loop is skipped but the buffer is
// still emptied, so a caller that goes on writing does not pile up memory.
bool out_stream::flush() {
    if (handle < 0) return !failed;
    size_t done = 0;
    while (!failed && done < buf.size()) {
        size_t n = std::min(kWriteChunk, buf.size() - done);
        long wrote = dos().file_write(handle, buf.data() + done, n);
        // A short write counts as a failure just as an error does; the rest is not tried again.
        if (wrote != static_cast<long>(n)) failed = true;
        done += n;
    }
    buf.clear();
    return !failed;
}

// Only the block belongs to the stream. The file handle stays the caller's to close.
in_stream::~in_stream() {
    if (block_) ::operator delete(block_, kBlockAlign);
}

// Gives back the block of an earlier attach, then starts empty on the new handle. It returns false
// instead of throwing when the block cannot be had, so that gettal can still tidy up and close the
// file.
bool in_stream::attach(int handle, size_t block_size) {
    if (block_) ::operator delete(block_, kBlockAlign);
    block_ = static_cast<uint8_t*>(::operator new(block_size, kBlockAlign, std::nothrow));
    handle_ = handle;
    block_size_ = block_ ? block_size : 0;
    next_ = end_ = block_;
    at_end_ = false;
    return block_ != nullptr;
}

// Reads from the caller's bytes without copying them, so they must outlive the reading. The handle
// of -1 makes fill report the end once they are used up.
void in_stream::attach_memory(const void* data, size_t size) {
    handle_ = -1;
    next_ = static_cast<const uint8_t*>(data);
    end_ = next_ + size;
    at_end_ = false;
}

// True means that at least one byte lies at next_. A read error is treated like the end of the
// data, and at_end_ then stops further reads until the stream is attached again.
bool in_stream::fill() {
    if (next_ < end_) return true;
    if (at_end_ || handle_ < 0 || !block_) {
        at_end_ = true;
        return false;
    }
    long got = dos().file_read(handle_, block_, block_size_);
    if (got <= 0) {
        at_end_ = true;
        return false;
    }
    next_ = block_;
    end_ = block_ + got;
    return true;
}

// Returns how many bytes were delivered; fewer than n means the data ended or a read failed. The
// first branch serves requests that the buffered bytes can meet in full.
size_t in_stream::read(void* dest, size_t n) {
    auto* out = static_cast<uint8_t*>(dest);
    if (static_cast<size_t>(end_ - next_) >= n) {
        if (n) std::memcpy(out, next_, n);
        next_ += n;
        return n;
    }
    size_t done = 0;
    while (done < n) {
        // A large request goes straight from the file to its destination,
        // not through the block.
        if (next_ == end_ && handle_ >= 0 && !at_end_ && n - done >= block_size_ / 2) {
            long got = dos().file_read(handle_, out + done, n - done);
            if (got <= 0) {
                at_end_ = true;
                break;
            }
            done += static_cast<size_t>(got);
            continue;
        }
        if (!fill()) break;
        // Takes what the block has and goes round again, since a field may straddle two blocks.
        size_t take = std::min(n - done, static_cast<size_t>(end_ - next_));
        std::memcpy(out + done, next_, take);
        next_ += take;
        done += take;
    }
    return done;
}

// Unread bytes in the block plus what the file holds past its position. With a file of 100000
// bytes read up to 65536 and 1000 bytes still buffered, this gives 1000 + 34464 = 35464.
size_t in_stream::remaining_hint() const {
    size_t buffered = static_cast<size_t>(end_ - next_);
    if (handle_ < 0 || at_end_) return buffered;
    int64_t size = dos().file_size(handle_);
    int64_t pos = dos().file_seek(handle_, 0, platform::Whence::cur);
    // If the size or the position cannot be told, the buffered part alone is a usable lower
    // figure, since the result is just a hint.
    if (size < 0 || pos < 0 || pos > size) return buffered;
    return buffered + static_cast<size_t>(size - pos);
}

bool in_stream::byte(uint8_t& b) {
    if (!fill()) return false;
    b = *next_++;
    return true;
}

bool in_stream::u16(uint16_t& v) {
    uint8_t b[2];
    if (read(b, 2) != 2) return false;
    v = get16(b);
    return true;
}

bool in_stream::u32(uint32_t& v) {
    uint8_t b[4];
    if (read(b, 4) != 4) return false;
    v = get32(b);
    return true;
}

// Reads up to the next LF and consumes it without storing it. Characters beyond max are dropped
// but still consumed, so the next field starts in the right place. Data that ends before an LF
// gives false, with the part read so far left in out.
bool in_stream::line(std::string& out, size_t max) {
    // Usually the whole line lies in the block: one copy of exact size.
    if (next_ < end_) {
        size_t avail = static_cast<size_t>(end_ - next_);
        if (const void* lf = std::memchr(next_, '\n', avail)) {
            size_t len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - next_);
            out.assign(reinterpret_cast<const char*>(next_), std::min(len, max));
            next_ += len + 1;
            return true;
        }
    }
    // The line crosses the end of the block, or the block is empty: collect it piece by piece.
    // Once out is full the loop goes on only to find the LF.
    out.clear();
    while (fill()) {
        size_t avail = static_cast<size_t>(end_ - next_);
        const void* lf = std::memchr(next_, '\n', avail);
        size_t len = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - next_) : avail;
        if (out.size() < max) out.append(reinterpret_cast<const char*>(next_), std::min(len, max - out.size()));
        if (lf) {
            next_ += len + 1;
            return true;
        }
        next_ = end_;
    }
    return false;
}

// Leaves the stream just after the first `stop` byte. When there is none, everything has been
// consumed and the result is false.
bool in_stream::skip_past(uint8_t stop) {
    while (fill()) {
        const void* hit = std::memchr(next_, stop, static_cast<size_t>(end_ - next_));
        if (hit) {
            next_ = static_cast<const uint8_t*>(hit) + 1;
            return true;
        }
        next_ = end_;
    }
    return false;
}

// The -1 reflects failures known so far; while the text is only buffered, a later flush may still
// fail.
int write_line(const char* s, out_stream& out) {
    out.put(s, std::strlen(s));
    out.put_char('\n');
    return out.failed ? -1 : 0;
}

// --- Records -------------------------------------------------------------------

void put_header(out_stream& out, db_layout layout, const char* version, uint32_t disks, uint32_t subdirs,
                uint32_t files) {
    // The magic tells get_header the layout, and so the width of the three counts, which is why it
    // comes first. Each count takes 2 bytes in the standard layout and 4 in the large one.
    write_line(layout == db_layout::large ? kMagicLarge : kMagic, out);
    write_line(version, out);
    for (uint32_t count : {disks, subdirs, files}) {
        if (layout == db_layout::large)
            out.put_u32(count);
        else
            out.put_u16(static_cast<uint16_t>(count));
    }
}

// The fields are packed by hand, so struct padding never reaches the file. Name 11, sizes 4 + 4,
// file count 2 or 4, subdirectory count 2, date 2 and the boot letter 1 add up to 26 or 28 bytes.
void put_disk(out_stream& out, db_layout layout, const db_disk& d) {
    uint8_t b[28];
    uint8_t* p = b;
    for (int i = 0; i < 11; ++i) *p++ = static_cast<uint8_t>(d.name[i]);
    le32(p, d.total_bytes), p += 4;
    le32(p, d.free_bytes), p += 4;
    if (layout == db_layout::large)
        le32(p, d.file_count), p += 4;
    else
        le16(p, static_cast<uint16_t>(d.file_count)), p += 2;
    le16(p, d.subdir_count), p += 2;
    le16(p, d.date_indexed), p += 2;
    *p++ = static_cast<uint8_t>(d.bootable);
    out.put(b, static_cast<size_t>(p - b));
}

// The path has no stored length; the LF ends it. It is cut to DB_LINE_MAX, the same limit
// get_subdir reads with.
void put_subdir(out_stream& out, db_layout layout, uint32_t disk, const std::string& path) {
    if (layout == db_layout::large)
        out.put_u32(disk);
    else
        out.put_u16(static_cast<uint16_t>(disk));
    out.put(path.data(), std::min(path.size(), DB_LINE_MAX));
    out.put_char('\n');
}

// Offsets in the record: name 0, extension 9, date 13, time 15, size 17, and from 21 the disk word
// and the parent. Two bytes for each of those last two make 25 in all, four bytes make 29.
void put_file_fixed(out_stream& out, db_layout layout, const db_file_fixed& f) {
    uint8_t b[29];
    put_fixed_text(b, f.name, 9);
    put_fixed_text(b + 9, f.ext, 4);
    le16(b + 13, f.date);
    le16(b + 15, f.time);
    le32(b + 17, f.size);
    if (layout == db_layout::large) {
        le32(b + 21, f.disk);
        le32(b + 25, f.parent);
        out.put(b, 29);
    } else {
        uint16_t disk = static_cast<uint16_t>((f.disk & DISK_MASK) | ((f.disk & DB_LARGE_MEMBER) ? MEMBER_FLAG : 0));
        le16(b + 21, disk);
        le16(b + 23, static_cast<uint16_t>(f.parent));
        out.put(b, 25);
    }
}

namespace {

// A lone blank stands for no text, while a present one is 'C', its characters and an LF. That
// keeps an empty text, written as 'C' and LF, apart from none.
void put_text(out_stream& out, bool present, std::string_view s) {
    if (!present) {
        out.put_char(' ');
        return;
    }
    out.put_char('C');
    size_t n = std::min(s.size(), DB_LINE_MAX);
    // An LF inside would end the field early and shift every later record.
    if (std::memchr(s.data(), '\n', n) == nullptr) {
        out.put(s.data(), n);
    } else {
        for (size_t i = 0; i < n; ++i) out.put_char(s[i] == '\n' ? ' ' : s[i]);
    }
    out.put_char('\n');
}

}  // namespace

void put_text_field(out_stream& out, const std::optional<std::string>& text) {
    put_text(out, text.has_value(), text ? std::string_view(*text) : std::string_view());
}

void put_text_field(out_stream& out, const text_ref& text) { put_text(out, text.has_value(), text.view()); }

// Fails as "not a database" as long as the magic has not been recognised, and as a read error
// after that, so the caller can tell a foreign file from a damaged one.
int get_header(in_stream& in, db_header& h) {
    std::string line;
    if (!in.line(line, kMagicLen)) return HEADER_NOT_DATABASE;
    if (line == kMagic)
        h.layout = db_layout::standard;
    else if (line == kMagicLarge)
        h.layout = db_layout::large;
    else
        return HEADER_NOT_DATABASE;
    if (!in.line(h.version, kVersionMax)) return HEADER_READ_ERROR;
    // The loader uses this to know that the file records carry a comment but no category field.
    h.release1 = !h.version.empty() && h.version[0] == '1';
    uint32_t* counts[3] = {&h.disks, &h.subdirs, &h.files};
    for (uint32_t* count : counts) {
        if (h.layout == db_layout::large) {
            if (!in.u32(*count)) return HEADER_READ_ERROR;
        } else {
            uint16_t v = 0;
            if (!in.u16(v)) return HEADER_READ_ERROR;
            *count = v;
        }
    }
    return HEADER_OK;
}

// Reads the 11 name bytes, then the remaining 17 (large) or 15 (standard). The file stores no NUL
// after the name, so it is added here. False means the data ended inside the record, and the
// numeric fields are then not set.
bool get_disk(in_stream& in, db_layout layout, db_disk& d) {
    uint8_t b[28];
    size_t width = layout == db_layout::large ? 28 : 26;
    if (in.read(b, 11) != 11) return false;
    std::memcpy(d.name, b, 11);
    d.name[11] = 0;
    if (in.read(b + 11, width - 11) != width - 11) return false;
    const uint8_t* p = b + 11;
    d.total_bytes = get32(p), p += 4;
    d.free_bytes = get32(p), p += 4;
    if (layout == db_layout::large)
        d.file_count = get32(p), p += 4;
    else
        d.file_count = get16(p), p += 2;
    d.subdir_count = get16(p), p += 2;
    d.date_indexed = get16(p), p += 2;
    d.bootable = static_cast<char>(*p);
    return true;
}

// False also when the path has no closing LF, so a file cut off inside its last path is noticed.
bool get_subdir(in_stream& in, db_layout layout, uint32_t& disk, std::string& path) {
    if (layout == db_layout::large) {
        if (!in.u32(disk)) return false;
    } else {
        uint16_t v = 0;
        if (!in.u16(v)) return false;
        disk = v;
    }
    return in.line(path, DB_LINE_MAX);
}

namespace {

// The file record decoders, for the stream and for the loader's window.
constexpr size_t kStandardFixed = 25;

// The first LF in [p, end), or nullptr. The texts are short: searching
// inline costs less than the call.
inline const uint8_t* find_lf(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    // Bit i of the mask belongs to byte i, so the lowest set bit is the first LF: with one at
    // offset 5 the mask has bit 5 set and the count of trailing zeros gives 5.
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (hits != 0) return p + __builtin_ctz(hits);
        p += 16;
    }
#endif
    // Handles the last bytes, fewer than 16, one at a time, so nothing past `end` is read. Without
    // SSE2 it does the whole search.
    for (; p < end; ++p)
        if (*p == '\n') return p;
    return nullptr;
}

// Expects 25 or 29 bytes at b, according to the layout. The last byte of name and extension is
// forced to NUL, because the file's bytes may fill the fields without one.
void decode_fixed(const uint8_t* b, db_layout layout, db_file_fixed& f) {
    std::memcpy(f.name, b, 9);
    f.name[8] = 0;
    std::memcpy(f.ext, b + 9, 4);
    f.ext[3] = 0;
    f.date = get16(b + 13);
    f.time = get16(b + 15);
    f.size = get32(b + 17);
    if (layout == db_layout::large) {
        f.disk = get32(b + 21);
        f.parent = get32(b + 25);
    } else {
        uint16_t disk = get16(b + 21);
        f.disk = (disk & DISK_MASK) | ((disk & MEMBER_FLAG) ? DB_LARGE_MEMBER : 0);
        f.parent = get16(b + 23);
    }
}

// The file record decoders, for the stream and for the loader's window.
template <class Source>
bool file_fixed_from(Source& in, db_layout layout, db_file_fixed& f) {
    uint8_t b[29];
    size_t width = layout == db_layout::large ? 29 : 25;
    size_t got = in.read(b, width);
    bool whole = got == width;
    if (!whole) std::memset(b + got, 0, sizeof b - got);
    // A short record is still decoded so the caller can name what it held.
    decode_fixed(b, layout, f);
    return whole;
}

template <class Source, class Text>
bool text_field_from(Source& in, Text& text) {
    uint8_t first = 0;
    if (!in.byte(first)) return false;
    // Any first byte other than a blank is taken as the start of a text; the byte itself is not
    // kept.
    if (first == ' ') {
        text.reset();
        return true;
    }
    return in.text_line(text, DB_LINE_MAX);
}

// in_stream with the text read into the optional in place.
struct StreamSource {
    in_stream& in;
    size_t read(void* dest, size_t n) { return in.read(dest, n); }
    bool byte(uint8_t& b) { return in.byte(b); }
    bool text_line(std::optional<std::string>& text, size_t max) {
        // Makes the optional hold a string before the line is read into it, so an empty line
        // yields an empty text and not none.
        text.emplace();
        return in.line(*text, max);
    }
};

// The file records, the bulk of a database, cut out of a large window that
// is filled from the stream: reading a field there is a pointer step, and a
// text is built at its size in one allocation. A record that runs past the
// window's end is finished straight from the stream, with the same results.
class RecordWindow {
public:
    // Reads nothing yet. The stream's remaining_hint therefore still covers all the file records
    // until the first top_up.
    explicit RecordWindow(in_stream& in) : in_(in) {}

    // Before each record: keeps at least kLow bytes ahead while the stream has them.
    void top_up() {
        // The unread bytes move to the front and the rest of the buffer is filled behind them.
        // With 3000 bytes left, which is under kLow, 128072 more are asked for.
        size_t left = static_cast<size_t>(end_ - next_);
        if (left >= kLow || at_end_) return;
        if (left) std::memmove(buf_, next_, left);
        size_t want = kSize - left;
        size_t got = in_.read(buf_ + left, want);
        // in_stream::read comes up short only at the end or on an error, so there is nothing more
        // to ask for. Records then run the window dry.
        if (got < want) at_end_ = true;
        next_ = buf_;
        end_ = next_ + left + got;
    }
    // Uses up the window before turning to the stream, which stands exactly at the byte after the
    // window. Reading from the stream while window bytes are left would take data out of order.
    size_t read(void* dest, size_t n) {
        size_t here = std::min(n, static_cast<size_t>(end_ - next_));
        std::memcpy(dest, next_, here);
        next_ += here;
        return here == n ? n : here + in_.read(static_cast<uint8_t*>(dest) + here, n - here);
    }
    bool byte(uint8_t& b) {
        if (next_ < end_) {
            b = *next_++;
            return true;
        }
        return in_.byte(b);
    }
    // A record's fixed part that the window's end cuts, zero-filled when
    // the data ends inside it.
    [[gnu::noinline]] bool fixed_across_end(uint8_t (&b)[kStandardFixed]) {
        // Starts at the record's first byte, since a failed take has moved nothing. The zeros let
        // the caller decode a cut record for its error message.
        size_t got = read(b, kStandardFixed);
        if (got < kStandardFixed) std::memset(b + got, 0, kStandardFixed - got);
        return got == kStandardFixed;
    }
    // The next n bytes when the window holds them, else nullptr.
    const uint8_t* take(size_t n) {
        // The pointer leads into the shared buffer, so it holds only until the next top_up moves
        // or overwrites the bytes.
        if (static_cast<size_t>(end_ - next_) < n) return nullptr;
        const uint8_t* p = next_;
        next_ += n;
        return p;
    }
    // A text field inside the window; else the general way.
    bool text_field(text_ref& text) {
        // Two bytes are the least a present text needs, its marker and the LF. If there are fewer,
        // or no LF lies in the window, nothing has been consumed and the general way starts from
        // the marker again.
        if (end_ - next_ >= 2) {
            if (*next_ == ' ') {
                ++next_;
                text.reset();
                return true;
            }
            if (const uint8_t* lf = find_lf(next_ + 1, end_)) {
                size_t len = static_cast<size_t>(lf - (next_ + 1));
                text.emplace(reinterpret_cast<const char*>(next_ + 1), std::min(len, DB_LINE_MAX));
                // Steps over the marker, the text and the LF: for 'Cabc' and its LF len is 3 and
                // the step is 5. The full len counts here even when the stored text was cut.
                next_ += len + 2;
                return true;
            }
        }
        return text_field_from(*this, text);
    }
    bool text_line(text_ref& text, size_t max) {
        size_t avail = static_cast<size_t>(end_ - next_);
        if (const void* lf = std::memchr(next_, '\n', avail)) {
            size_t len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - next_);
            text.emplace(reinterpret_cast<const char*>(next_), std::min(len, max));
            next_ += len + 1;
            return true;
        }
        // The rest of the window, then the stream up to the LF, within `max` in all.
        std::string out(reinterpret_cast<const char*>(next_), std::min(avail, max));
        // The window counts as empty from here on, so whatever follows comes from the stream until
        // the next top_up.
        next_ = end_;
        std::string more;
        // If the first part already filled max, the limit passed is 0 and the call merely skips to
        // the LF.
        bool found = in_.line(more, max - out.size());
        out += more;
        text = out;
        return found;
    }

private:
    static constexpr size_t kSize = 1u << 17;
    static constexpr size_t kLow = 4096;  // longer than nearly every record
    // Not from the heap: a large request there first merges the small
    // blocks that the freed catalogue left, which the new texts would reuse.
    alignas(64) static uint8_t buf_[kSize];
    in_stream& in_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool at_end_ = false;
};

// One buffer for the whole class: two windows in use at the same time would overwrite each other's
// bytes.
alignas(64) uint8_t RecordWindow::buf_[RecordWindow::kSize];

}  // namespace

bool get_file_fixed(in_stream& in, db_layout layout, db_file_fixed& f) {
    StreamSource src{in};
    return file_fixed_from(src, layout, f);
}

bool get_text_field(in_stream& in, std::optional<std::string>& text) {
    StreamSource src{in};
    return text_field_from(src, text);
}

// --- Writing the catalogue -------------------------------------------------------

void encode_catalogue(out_stream& out) {
    const Catalogue& c = catalogue;
    // Roughly what the records take, so the buffer grows once.
    out.buf.reserve(out.buf.size() + 64 + c.disk_total * 26u + c.subdir_total * 24u + c.file_total * 48u);
    // The counts go in front of the records, so the loops below must write exactly as many records
    // as are announced here.
    put_header(out, db_layout::standard, DB_VERSION, c.disk_total, c.subdir_total, c.file_total);
    for (uint16_t i = 0; i < c.disk_total; ++i) {
        const disk_entry& e = c.disk_table[i];
        db_disk d;
        std::memcpy(d.name, e.name, sizeof d.name);
        d.total_bytes = e.total_bytes;
        d.free_bytes = e.free_bytes;
        d.file_count = e.file_count;
        d.subdir_count = e.subdir_count;
        d.date_indexed = e.date_indexed;
        d.bootable = e.bootable;
        put_disk(out, db_layout::standard, d);
    }
    // A slot without a name is written as an empty path. Leaving the record out would shift the
    // indices that the file records refer to.
    static const std::string no_name;
    for (uint16_t j = 0; j < c.subdir_total; ++j) {
        const std::optional<std::string>& name = c.subdir_names[j];
        put_subdir(out, db_layout::standard, c.subdir_disks[j], name ? *name : no_name);
    }
    for (uint16_t i = 0; i < c.file_total; ++i) {
        const file_entry& e = c.file_table[i];
        db_file_fixed f;
        std::memcpy(f.name, e.name, sizeof f.name);
        std::memcpy(f.ext, e.ext, sizeof f.ext);
        f.date = e.date;
        f.time = e.time;
        f.size = e.size;
        f.disk = e.disk_index() | (e.is_member() ? DB_LARGE_MEMBER : 0);
        f.parent = e.parent;
        put_file_fixed(out, db_layout::standard, f);
        put_text_field(out, e.comment);
        put_text_field(out, e.category);
    }
}

// Compares the spelling only, with case ignored and both slashes equal: "C:/Data/A.DB" matches
// "c:\data\a.db". Two different spellings of one file through other directories do not match.
bool same_path(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (std::toupper(static_cast<unsigned char>(x)) != std::toupper(static_cast<unsigned char>(y))) return false;
    }
    return true;
}

// Unlike path_merge this keeps long directory names whole, so the file lands
// in the same directory.
std::string replace_extension(const std::string& path, const char* ext) {
    // Only the part after the last separator is searched, so a dot in a directory name is left
    // alone.
    size_t start = path.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    // Cuts at the first dot of the name, not the last: "D:\MY.DIR\LIST.OLD.DB" with ".BAK" gives
    // "D:\MY.DIR\LIST.BAK". A name without a dot just gets the extension added.
    size_t dot = path.find('.', start);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

namespace {

// A name beside `path` that is neither `path` nor `avoid`.
std::string beside(const std::string& path, const std::string* avoid, const char* first, const char* second) {
    std::string name = replace_extension(path, first);
    // For a path ending in ".$$$" the temporary name would be the target itself, so ".$$1" is used
    // instead. The two callers use different pairs of extensions, which keeps the temporary and
    // the kept file apart.
    if (same_path(name, path) || (avoid && same_path(name, *avoid))) name = replace_extension(path, second);
    return name;
}

// For clearing up: the result is dropped, because the caller already has an outcome of its own to
// report.
void remove_quietly(const std::string& path) {
    if (dos().file_exists(path)) dos().file_remove(path);
}

}  // namespace

// Yields the path itself when that already ends in .BAK, a case save_database turns away before it
// writes.
std::string backup_name_for(const std::string& path) { return replace_extension(path, ".BAK"); }
std::string temp_name_for(const std::string& path, const std::string* backup) {
    return beside(path, backup, ".$$$", ".$$1");
}

// Writes data under a temporary name, keeps the previous file under a second one, renames the new
// file to path and finally turns the kept file into the backup or deletes it. Returns a SAVE_ code
// telling which step failed. A null backup means that none is wanted; backup_existed, if given,
// tells whether an older backup was there.
int write_file_durably(const std::string& path, const std::string& data, const std::string* backup,
                       bool* backup_existed, bool private_file) {
    if (backup_existed) *backup_existed = false;
    const std::string tmp = temp_name_for(path, backup);
    const std::string keep = beside(path, backup, ".$$K", ".$$2");

    // The temporary file lies in the target's own directory, so that the later rename does not
    // have to cross from one file system to another.
    int h = dos().file_open(tmp, private_file ? OpenMode::write_private : OpenMode::write);
    if (h < 0) return SAVE_OPEN_FAILED;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size(); done += kWriteChunk) {
        size_t n = std::min(kWriteChunk, data.size() - done);
        ok = dos().file_write(h, data.data() + done, n) == static_cast<long>(n);
    }
    // The data must be on the disk before the rename gives it the real name; otherwise a crash
    // could leave that name on a file without its contents.
    if (ok) ok = dos().file_sync(h) == 0;
    if (!ok) {
        dos().file_close(h);
        remove_quietly(tmp);
        return SAVE_WRITE_FAILED;
    }
    if (dos().file_close(h) != 0) {
        remove_quietly(tmp);
        return SAVE_CLOSE_FAILED;
    }

    // The previous file gets a second name first, so that it can become the
    // backup or be put back, and `path` never goes missing.
    bool kept = false;
    if (dos().file_exists(path)) {
        remove_quietly(keep);  // left by a save that was killed
        if (dos().file_link_or_copy(path, keep) != 0) {
            remove_quietly(keep);
            remove_quietly(tmp);
            return SAVE_KEEP_FAILED;
        }
        // Steps that fail later look at this to decide between putting the old file back and
        // having nothing to restore.
        kept = true;
    }
    // Up to this point path still names the old file. If the rename fails, removing the two helper
    // files is all the undoing needed.
    if (dos().file_rename(tmp, path) != 0) {
        remove_quietly(tmp);
        if (kept) dos().file_remove(keep);
        return SAVE_RENAME_FAILED;
    }
    // The rename itself must be made durable too. If that fails, the old file is put back, or the
    // new one removed when there was none before, because the caller is told the save failed.
    if (dos().dir_sync(path) != 0) {
        if (kept)
            dos().file_rename(keep, path);
        else
            dos().file_remove(path);
        dos().dir_sync(path);
        return SAVE_WRITE_FAILED;
    }
    if (kept && backup) {
        // Has to be asked before the rename, after which a backup exists either way.
        bool existed = dos().file_exists(*backup);
        // Without its backup the save is withdrawn as a whole: the previous file returns to path
        // in place of the new one.
        if (dos().file_rename(keep, *backup) != 0) {
            dos().file_rename(keep, path);
            dos().dir_sync(path);
            if (backup_existed) *backup_existed = existed;
            return SAVE_BACKUP_FAILED;
        }
        // The new database is durable already; the backup's new name reaches
        // the disk with the next commit of the directory (a crash before it
        // leaves the older backup and the previous file under `keep`).
        if (backup_existed) *backup_existed = existed;
    } else if (kept) {
        // No backup was wanted, so the second name has served its purpose once the new file is in
        // place.
        dos().file_remove(keep);
    }
    return SAVE_OK;
}

// Encodes everything before any file is touched. Asks no questions, leaves unsaved_changes alone
// and passes a std::bad_alloc from the encoding on to the caller.
int save_catalogue_file(const std::string& path, bool make_bak) {
    out_stream out;
    encode_catalogue(out);
    std::string backup = backup_name_for(path);
    return write_file_durably(path, out.buf, make_bak ? &backup : nullptr);
}

// The save command: asks for the name, checks it, encodes, writes, and puts the result into a
// message. Each early return leaves the files and unsaved_changes as they were.
void save_database() {
    screen.below_menu = true;
    if (require_disks()) return;
    get_db_name(1);
    if (escape_flag) return;
    // Cuts the name to 60 characters, which fit the 64-byte buffer with the NUL, and keeps the cut
    // form as db_name for the messages and the next prompt.
    char name[64];
    std::snprintf(name, sizeof name, "%.60s", db_name.c_str());
    if (blank_in_name(name)) return;
    db_name = name;

    const std::string backup = backup_name_for(db_name);
    const bool make_bak = settings.make_bak != 0;
    char msg[256];
    // With equal names the last step of the save would rename the old file back over the new one.
    if (make_bak && same_path(backup, db_name)) {
        show_msg("You don't really want to use .BAK as the file extension do you?", 0);
        return;
    }
    if (check_drive(db_name.c_str())) return;
    // Must be found out before the write, since afterwards the file exists in any case; the
    // closing messages depend on it too. With backups on, the old file is kept, so no question is
    // asked.
    const bool exists = dos().file_exists(db_name);
    if (exists && !make_bak) {
        scr_puts((db_name + " already exists, OK to overwrite it (Y/N)? ").c_str(), true);
        if (!ask_yes_no(2)) {
            show_msg("Database not saved", MSG_NO_BEEP);
            return;
        }
    }

    scr_puts(("\nSaving to file " + db_name + "...").c_str(), true);
    out_stream out;
    // Memory can run out only before a file has been opened here, so the old database is
    // untouched.
    try {
        encode_catalogue(out);
    } catch (const std::bad_alloc&) {
        show_msg("Error writing file", 0);
        return;
    }
    bool backup_existed = false;
    int result = write_file_durably(db_name, out.buf, make_bak ? &backup : nullptr, &backup_existed);
    switch (result) {
    case SAVE_OK:
        // An old file was renamed only if there was one; an older backup is mentioned only if it
        // was there to be replaced.
        if (make_bak && exists) {
            if (backup_existed) scr_line("\nErasing old .BAK file", true);
            scr_puts(("\nOld file renamed " + backup + "\n").c_str(), true);
        }
        scr_line("\nReady", true);
        // Cleared on success alone, so after a failed save gettal still warns before it discards
        // the data.
        catalogue.unsaved_changes = false;
        return;
    case SAVE_OPEN_FAILED:
        std::snprintf(msg, sizeof msg, "Unable to open file %s for output", db_name.c_str());
        break;
    case SAVE_CLOSE_FAILED:
        std::snprintf(msg, sizeof msg, "Error closing file");
        break;
    case SAVE_KEEP_FAILED:
        // The second name is a step towards the backup only when backups are on; without them the
        // message does not mention a .BAK file the user never asked for.
        if (make_bak)
            std::snprintf(msg, sizeof msg, "Unable to rename %s as %s, new file not saved", db_name.c_str(),
                          backup.c_str());
        else
            std::snprintf(msg, sizeof msg, "Error writing file");
        break;
    case SAVE_RENAME_FAILED:
        // The backup argument must be the same one the write was given, or the message could name
        // a different temporary file.
        std::snprintf(msg, sizeof msg, "Unable to rename %s as %s, new file not saved",
                      temp_name_for(db_name, make_bak ? &backup : nullptr).c_str(), db_name.c_str());
        break;
    case SAVE_BACKUP_FAILED:
        if (backup_existed)
            std::snprintf(msg, sizeof msg, "Unable to erase old .BAK file, new file not saved");
        else
            std::snprintf(msg, sizeof msg, "Unable to rename %s as %s, new file not saved", db_name.c_str(),
                          backup.c_str());
        break;
    default:
        std::snprintf(msg, sizeof msg, "Error writing file");
        break;
    }
    show_msg(msg, 0);
}

// --- Loading ---------------------------------------------------------------------

namespace {

// Gives a text such as "README.TXT on" followed by the disk name, for the "Last good, first bad"
// message.
std::string describe(const char* name, const char* ext, uint32_t disk) {
    const Catalogue& c = catalogue;
    char buf[64];
    // The index may be the bad value being reported, so it is checked and an unknown disk gives an
    // empty name. The check uses the table's size because disk_total is not raised until a load
    // ends.
    const char* disk_name = disk < c.disk_table.size() ? c.disk_table[disk].name : "";
    std::snprintf(buf, sizeof buf, "%.8s.%.3s on %.11s", name, ext, disk_name);
    return buf;
}

}  // namespace

// Reads a whole database behind the rows already present (merge) or from slot 0. Without merge the
// caller must have freed the old catalogue first, as gettal does. Returns a LOAD_ code; info
// carries the needed sizes, the position reached and the rows for an error message.
int read_catalogue(in_stream& in, load_info& info) {
    Catalogue& c = catalogue;
    const bool merge = info.merge;
    // Added to the indices in the file to get indices in the tables; all zero without merge.
    const uint32_t base_d = merge ? c.disk_total : 0;
    const uint32_t base_s = merge ? c.subdir_total : 0;
    const uint32_t base_f = merge ? c.file_total : 0;
    // Slots the undo has to clear. The disk and subdirectory counts are raised before the read
    // that may fail, so a half-filled slot is included.
    uint32_t disks_touched = 0, subdirs_touched = 0, files_touched = 0;

    // Back to the state before the load: nothing of this file stays.
    auto undo = [&](int result) {
        for (uint32_t i = 0; i < files_touched; ++i) {
            c.file_table[base_f + i].comment.reset();
            c.file_table[base_f + i].category.reset();
        }
        for (uint32_t j = 0; j < subdirs_touched; ++j) {
            c.subdir_names[base_s + j].reset();
            c.subdir_disks[base_s + j] = 0;
        }
        for (uint32_t i = 0; i < disks_touched; ++i) c.disk_table[base_d + i] = disk_entry{};
        c.disk_total = static_cast<uint16_t>(base_d);
        c.subdir_total = static_cast<uint16_t>(base_s);
        c.file_total = static_cast<uint16_t>(base_f);
        // The old catalogue was freed before the load, so the Root that the rest of the program
        // counts on has to be made again.
        if (c.subdir_total == 0) make_root();
        return result;
    };

    try {
        db_header h;
        int header = get_header(in, h);
        if (header == HEADER_NOT_DATABASE || (header == HEADER_OK && h.layout != db_layout::standard))
            return undo(LOAD_NOT_DATABASE);
        if (header != HEADER_OK) return undo(LOAD_READ_ERROR);
        info.release1 = h.release1;
        // Without its Root record a file cannot be placed.
        if (h.subdirs == 0) return undo(LOAD_READ_ERROR);

        info.need_disks = base_d + h.disks;
        // A merge drops the file's own Root: 10 subdirectories present and 4 in the file need 13
        // slots, not 14.
        info.need_subdirs = base_s + h.subdirs - (merge ? 1 : 0);
        info.need_files = base_f + h.files;
        // Files and subdirectories must stay below their capacity, because one slot of each is the
        // work slot: with cap_files at 1000, 999 files fit and 1000 do not. Disks may fill their
        // table. Checking here means that no record is read for a database that cannot fit.
        if (info.need_disks > c.cap_disks || info.need_subdirs >= c.cap_subdirs || info.need_files >= c.cap_files)
            return undo(LOAD_TOO_LARGE);

        for (uint32_t i = 0; i < h.disks; ++i) {
            const uint32_t at = base_d + i;
            // nv, ns and nf hold the table index last reached in each section, for the message
            // about a read error.
            info.nv = static_cast<int>(at);
            db_disk d;
            disks_touched = i + 1;
            if (!get_disk(in, db_layout::standard, d)) return undo(LOAD_READ_ERROR);
            disk_entry& e = c.disk_table[at];
            std::memcpy(e.name, d.name, sizeof e.name);
            e.total_bytes = d.total_bytes;
            e.free_bytes = d.free_bytes;
            e.file_count = static_cast<uint16_t>(d.file_count);
            e.subdir_count = d.subdir_count;
            e.date_indexed = d.date_indexed;
            e.bootable = d.bootable;
        }

        uint32_t disk = 0;
        std::string path;
        uint32_t first = 0;
        if (merge) {
            // The file's Root is read only to get past it; the Root already in memory serves both.
            if (!get_subdir(in, db_layout::standard, disk, path)) return undo(LOAD_READ_ERROR);
            first = 1;
        }
        for (uint32_t j = first; j < h.subdirs; ++j) {
            // With base_s 10 and first 1, record 1 lands in slot 10 and record 3 in slot 12.
            const uint32_t at = base_s + j - first;
            info.ns = static_cast<int>(at);
            subdirs_touched = j - first + 1;
            if (!get_subdir(in, db_layout::standard, disk, path)) return undo(LOAD_READ_ERROR);
            // Disk numbers in the file start from 0, so they move up behind the disks already
            // here. The check that follows makes one exception: Root with disk 0 in a database
            // that holds no disks.
            disk += base_d;
            // A disk index outside the table would be followed by every listing.
            if (disk >= info.need_disks && !(at == 0 && disk == 0)) return undo(LOAD_READ_ERROR);
            c.subdir_disks[at] = static_cast<uint16_t>(disk);
            // Moving the path out is fine, because the next get_subdir gives it new contents
            // without relying on the old ones.
            c.subdir_names[at].emplace(std::move(path));
        }

        RecordWindow win(in);
        // Each text takes as many bytes in the pool as in the file, so the
        // rest of the file is room enough; without it the pool grows as it goes.
        try {
            c.texts.reserve(std::min<size_t>(in.remaining_hint(), size_t{h.files} * 2 * (DB_LINE_MAX + 2)));
        } catch (const std::bad_alloc&) {
        }
        // Slots past the ones read hold nothing of the catalogue, so the
        // undo may clear them all; the counters stay out of the loop.
        files_touched = h.files;
        for (uint32_t k = 0; k < h.files; ++k) {
            const uint32_t at = base_f + k;
            win.top_up();
            // The fixed part, read where it lies in the window.
            uint8_t cut[kStandardFixed];
            bool whole = true;
            // The usual case copies nothing. Only a record cut by the window's end is gathered in
            // `cut`, and only there can the record prove incomplete.
            const uint8_t* b = win.take(kStandardFixed);
            if (b == nullptr) {
                whole = win.fixed_across_end(cut);
                b = cut;
            }
            const uint16_t disk_word = get16(b + 21);
            const bool member = (disk_word & MEMBER_FLAG) != 0;
            uint32_t d = (disk_word & DISK_MASK) + base_d;
            uint32_t parent = get16(b + 23);
            // The subtraction of 1 for a directory matches the dropped Root: with base_s 10,
            // directory 3 of the file is 3 + 9 = 12, the slot its record went to. Parent 0 stays
            // 0, the shared Root.
            if (merge) {
                if (member)
                    parent += base_f;
                else if (parent != 0)
                    parent += base_s - 1;
            }
            // References that leave the tables (or point forward to an
            // archive not yet read) cannot be kept.
            bool bad_ref = d >= info.need_disks || (member ? parent >= at : parent >= info.need_subdirs);
            // Stops before the slot is filled, so the bad record is decoded on its own just for
            // the message. The row before it is named as the last good one; in a merge that may be
            // a row that was there already.
            if (!whole || bad_ref) {
                info.nf = static_cast<int>(at);
                if (at > 0) {
                    db_file_fixed f;
                    decode_fixed(b, db_layout::standard, f);
                    const file_entry& prev = c.file_table[at - 1];
                    info.have_last_good = true;
                    info.last_good = describe(prev.name, prev.ext, prev.disk_index());
                    info.first_bad = describe(f.name, f.ext, d);
                }
                return undo(LOAD_READ_ERROR);
            }
            file_entry& e = c.file_table[at];
            std::memcpy(e.name, b, 8);
            e.name[8] = 0;
            std::memcpy(e.ext, b + 9, 3);
            e.ext[3] = 0;
            e.date = get16(b + 13);
            e.time = get16(b + 15);
            e.size = get32(b + 17);
            e.disk = static_cast<uint16_t>(d | (member ? MEMBER_FLAG : 0));
            e.parent = static_cast<uint16_t>(parent);
            // A row whose directory belongs to another disk does not stop the load; only the first
            // such disk is noted, for gettal to report. Root is exempt, since files of different
            // disks share it.
            if (info.consistent && !member && parent != 0 && c.subdir_disks[parent] != d) {
                info.consistent = false;
                info.first_bad_disk = static_cast<uint16_t>(d);
            }
            // The comment stands before the category in the record, so it has to be read first,
            // and the category only if that went well.
            bool fields = win.text_field(e.comment);
            if (fields) {
                if (h.release1)
                    e.category.reset();
                else
                    fields = win.text_field(e.category);
            }
            // The data ended inside a text. The fixed part is already in the slot, so the name can
            // be taken from there; the undo clears the texts.
            if (!fields) {
                info.nf = static_cast<int>(at);
                if (at > 0) {
                    const file_entry& prev = c.file_table[at - 1];
                    info.have_last_good = true;
                    info.last_good = describe(prev.name, prev.ext, prev.disk_index());
                    info.first_bad = describe(e.name, e.ext, d);
                }
                return undo(LOAD_READ_ERROR);
            }
        }

        // Only here do the new rows begin to count. Until now the totals described the old state,
        // which is why a failure needs no renumbering.
        c.disk_total = static_cast<uint16_t>(info.need_disks);
        c.subdir_total = static_cast<uint16_t>(info.need_subdirs);
        c.file_total = static_cast<uint16_t>(info.need_files);
        return LOAD_OK;
    } catch (const std::bad_alloc&) {
        // Storing a text or a path may run out of memory at any record, so this exit clears the
        // slots just as a read error does.
        return undo(LOAD_NO_MEMORY);
    }
}

// The load command: settles merge or replace, gets the name, reads the file and reports. Returns 0
// when the load, or the configuration route, went through and 1 when it was given up or failed. A
// null parameter counts as 0.
int gettal(const int* parameter) {
    const int p = parameter ? *parameter : 0;
    Catalogue& c = catalogue;
    screen.below_menu = true;
    bool merge = false;
    if (c.disk_total > 0) {
        show_msg("\nMerge with in-memory database? ", MSG_NO_BEEP | MSG_NO_WAIT);
        if (ask_yes_no(2)) {
            merge = true;
        } else if (c.unsaved_changes) {
            show_msg("\nDatabase has not been saved, reading will destroy the in-memory data.\n"
                     "Do you want to do this? ",
                     MSG_NO_WAIT);
            if (!ask_yes_no(0)) return 1;
        }
    }
    // With 1 the limits come first: a configuration name is asked for and set_limits takes over,
    // so nothing below runs.
    if (p == 1) {
        get_cnf_name(0);
        if (escape_flag) return 1;
        int limits = LIMITS_GET_DB_AND_CNF;
        set_limits(&limits);
        return 0;
    }
    if (!skip_name) {
        scr_next_line();
        get_db_name(0);
        if (escape_flag) return 1;
    }
    // The flag holds for one call only; the next load asks for a name again.
    skip_name = false;
    if (check_drive(db_name.c_str())) return 1;

    char msg[400];
    // Opened before anything is freed, so a wrong name costs the user no data.
    int handle = dos().file_open(db_name, OpenMode::read);
    if (handle < 0) {
        std::snprintf(msg, sizeof msg, "File %s not found, any in-memory\ndata preserved, default name updated",
                      db_name.c_str());
        show_msg(msg, 0);
        return 1;
    }
    prev_subset_valid = false;
    // The block first: freeing the catalogue leaves small blocks that the
    // texts read next reuse, unless a large request merges them in between.
    in_stream in;
    bool attached = in.attach(handle);
    // From here on a load without merge has lost the old catalogue, so a later failure leaves it
    // with Root alone.
    if (!merge) free_catalogue();
    if (!attached) {
        dos().file_close(handle);
        // free_catalogue has taken Root away as well, and read_catalogue, which would have
        // restored it, is not going to run.
        if (!merge) make_root();
        show_msg("Out of memory in routine gettal, quit and restart recommended", 0);
        return 1;
    }
    scr_puts(("\nLoading from " + db_name + "...").c_str(), true);
    scr_cursor(1);

    load_info info;
    info.merge = merge;
    int result = read_catalogue(in, info);
    // Closed before the result is looked at, so each outcome below can return without leaking the
    // handle.
    int closed = dos().file_close(handle);
    switch (result) {
    case LOAD_OK:
        break;
    case LOAD_NOT_DATABASE:
        std::snprintf(msg, sizeof msg, "%s is not a TALLYVOL database!", db_name.c_str());
        show_msg(msg, 0);
        return 1;
    case LOAD_TOO_LARGE:
        std::snprintf(msg, sizeof msg, "Database too large, requires %u files, %u subdirectories, %u disks",
                      info.need_files, info.need_subdirs, info.need_disks);
        // The first message does not wait, so both lines stand together before a key is asked for.
        show_msg(msg, MSG_NO_WAIT);
        show_msg("Configuration info must be changed to read this database.", MSG_NO_BEEP);
        return 1;
    case LOAD_NO_MEMORY:
        show_msg("Out of memory in routine gettal, quit and restart recommended", 0);
        return 1;
    default: {
        int n = std::snprintf(msg, sizeof msg, "Error reading database, nv, ns, nf = %d, %d, %d.", info.nv, info.ns,
                              info.nf);
        // snprintf returns the length it would have needed, so n is checked against the buffer
        // before it serves as an offset.
        if (info.have_last_good && n > 0 && static_cast<size_t>(n) < sizeof msg)
            std::snprintf(msg + n, sizeof msg - static_cast<size_t>(n), "\nLast good, first bad: %s and %s",
                          info.last_good.c_str(), info.first_bad.c_str());
        show_msg(msg, MSG_NO_BEEP);
        return 1;
    }
    }

    // All records have been read by now, so a failed close is reported but the load still counts.
    if (closed != 0)
        show_msg("\nError closing file", 0);
    else
        scr_puts("\n\nDatabase load completed", true);
    // A merged catalogue matches no file on disk, so it counts as changed; one loaded alone equals
    // its file.
    c.unsaved_changes = merge;
    if (!info.consistent) {
        // Only the name of the first disk concerned is shown. The rows stay loaded and the user
        // just confirms with a key.
        char name[12];
        std::snprintf(name, sizeof name, "%.11s", c.disk_table[info.first_bad_disk].name);
        scr_puts("\nInconsistent subdirectory info found starting at disk ", true);
        scr_puts(name, true);
        scr_puts("\nContact Corvane for help with data recovery", true);
        get_key();
    }
    if (merge && duplicate_volumes_hook) duplicate_volumes_hook();
    return 0;
}

}  // namespace tal
