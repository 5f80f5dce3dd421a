#include "readers/common.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "console/screen.h"
#include "core/names.h"
#include "platform/platform.h"
#include "readers/comment_simd.h"
#include "readers/member_split_simd.h"
#include "readers/readers.h"

namespace tal {

namespace {

using platform::dos;

constexpr size_t kPage = 4096;
// A gap this small after the buffered bytes is read through rather than
// skipped with a seek: a seek and a read cost about as much as copying it.
constexpr uint64_t kNearGap = 16 * 1024;
// After a far jump only this much is read: chains with large members need
// one header per jump, not a full window.
constexpr size_t kSmallFill = 4096;

size_t round_up(size_t n) { return (n + kPage - 1) / kPage * kPage; }

// The block of the last input closed, kept for the next archive: a fresh
// block of a few megabytes costs a page fault per page, more than reading
// a large central directory into it.
constexpr size_t kKeepBlock = 4 * 1024 * 1024;
uint8_t* g_spare_block = nullptr;
size_t g_spare_capacity = 0;

}  // namespace

// ---------------------------------------------------------------------------
// ReaderInput

ReaderInput::~ReaderInput() {
    close();
    if (block_ != nullptr && capacity_ <= kKeepBlock && capacity_ > g_spare_capacity) {
        std::free(g_spare_block);
        g_spare_block = block_;
        g_spare_capacity = capacity_;
    } else {
        std::free(block_);
    }
}

bool ReaderInput::open(const char* path) {
    close();
    int h = dos().file_open(path, platform::OpenMode::read);
    if (h < 0) return false;
    handle_ = h;
    int64_t len = dos().file_size(h);
    length_ = len > 0 ? static_cast<uint64_t>(len) : 0;
    file_pos_ = 0;
    buffered_ = 0;
    start_ = 0;
    buf_pos_ = 0;
    failed_ = false;
    return true;
}

void ReaderInput::close() {
    if (handle_ >= 0) dos().file_close(handle_);
    handle_ = -1;
    buffered_ = 0;
    length_ = 0;
}

bool ReaderInput::reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    if (block_ == nullptr && g_spare_block != nullptr && capacity <= g_spare_capacity) {
        block_ = g_spare_block;
        capacity_ = g_spare_capacity;
        g_spare_block = nullptr;
        g_spare_capacity = 0;
        return true;
    }
    // One page more than asked, so kept bytes can be placed for an aligned read.
    size_t bytes = round_up(capacity) + kPage;
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(kPage, bytes));
    if (block == nullptr) return false;
    if (buffered_ > 0) std::memcpy(block + start_, block_ + start_, buffered_);
    std::free(block_);
    block_ = block;
    capacity_ = bytes - kPage;
    return true;
}

// Makes [pos, pos + n) buffered as far as the file has it.
bool ReaderInput::refill(uint64_t pos, size_t n) {
    if (handle_ < 0 || failed_) return false;
    uint64_t end = buf_pos_ + buffered_;
    size_t keep = 0;  // buffered bytes from pos on that stay
    uint64_t read_from = pos;
    bool far = true;
    if (buffered_ > 0 && pos >= buf_pos_ && pos <= end) {
        keep = static_cast<size_t>(end - pos);
        read_from = end;
        far = false;
    } else if (buffered_ > 0 && pos > end && pos - end <= kNearGap && file_pos_ == end) {
        read_from = end;  // read through the small gap instead of seeking
        far = false;
    }
    uint64_t left = length_ > read_from ? length_ - read_from : 0;
    size_t need = static_cast<size_t>(pos + n - read_from);
    size_t fill = far ? std::max(need, kSmallFill) : std::max(need, kWindow);
    fill = static_cast<size_t>(std::min<uint64_t>(fill, left));
    if (!reserve(std::max(kWindow, keep + fill))) {
        // Short of memory: only what was asked for.
        fill = std::min(fill, need);
        if (!reserve(keep + fill)) return false;
    }

    // The kept tail goes where the read that follows it starts on a page.
    size_t new_start = (kPage - keep % kPage) % kPage;
    if (keep > 0) std::memmove(block_ + new_start, block_ + start_ + (buffered_ - keep), keep);
    start_ = new_start;
    buffered_ = keep;
    buf_pos_ = read_from - keep;

    if (file_pos_ != read_from) {
        if (dos().file_seek(handle_, static_cast<int64_t>(read_from), platform::Whence::set) < 0) {
            failed_ = true;
            return false;
        }
        file_pos_ = read_from;
    }
    size_t added = 0;
    while (added < fill) {
        long got = dos().file_read(handle_, block_ + start_ + buffered_, fill - added);
        if (got < 0) {
            failed_ = true;
            break;
        }
        if (got == 0) break;
        buffered_ += static_cast<size_t>(got);
        added += static_cast<size_t>(got);
        file_pos_ += static_cast<uint64_t>(got);
    }
    // A gap read through is dropped from the front.
    if (buf_pos_ < pos) {
        size_t drop = static_cast<size_t>(std::min<uint64_t>(pos - buf_pos_, buffered_));
        start_ += drop;
        buffered_ -= drop;
        buf_pos_ += drop;
    }
    return true;
}

const uint8_t* ReaderInput::fetch_more(uint64_t pos, size_t n, size_t& got) {
    got = 0;
    if (handle_ < 0 || pos >= length_) return nullptr;
    n = std::min<size_t>(n, kMaxWindow);
    n = static_cast<size_t>(std::min<uint64_t>(n, length_ - pos));
    uint64_t end = buf_pos_ + buffered_;
    if (!(buffered_ > 0 && pos >= buf_pos_ && pos + n <= end)) {
        refill(pos, n);
        end = buf_pos_ + buffered_;
        if (buffered_ == 0 || pos < buf_pos_ || pos >= end) return nullptr;
    }
    got = static_cast<size_t>(std::min<uint64_t>(n, end - pos));
    return block_ + start_ + static_cast<size_t>(pos - buf_pos_);
}

size_t ReaderInput::read_some(uint64_t pos, void* dst, size_t n) {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(dst);
    while (done < n) {
        size_t got = 0;
        const uint8_t* p = fetch(pos + done, n - done, got);
        if (p == nullptr || got == 0) break;
        std::memcpy(out + done, p, got);
        done += got;
    }
    return done;
}

bool ReaderInput::read(uint64_t pos, void* dst, size_t n) { return read_some(pos, dst, n) == n; }

// ---------------------------------------------------------------------------
// ReaderCall

ReaderCall::ReaderCall(const char* search_spec, const char* name, int setting, const reader_messages& messages)
    : search_spec_(search_spec),
      name_(name),
      setting_(setting),
      messages_(messages),
      archive_(catalogue.file_total > 0 ? catalogue.file_total - 1 : 0),
      member_disk_((catalogue.disk_total & DISK_MASK) | MEMBER_FLAG) {}

int ReaderCall::open() {
    if (messages_.open_failure_waits) {
        const std::string file = path();
        if (in_.open(file.c_str())) return 0;
        show_msg("Unable to open ", MSG_NO_BEEP | MSG_NO_WAIT);
        show_msg(file.c_str(), MSG_AT_CURSOR);
        return 1;
    }
    // The path: search_spec without its "*.*", then the name.
    size_t dir = std::strlen(search_spec_);
    dir = dir >= 3 ? dir - 3 : 0;
    size_t name_len = std::strlen(name_);
    if (dir > 511) dir = 511;
    if (dir + name_len > 511) name_len = 511 - dir;
    std::memcpy(scratch, search_spec_, dir);
    std::memcpy(scratch + dir, name_, name_len);
    scratch[dir + name_len] = 0;
    if (in_.open(scratch)) return 0;
    scr_puts("Unable to open ", true);
    scr_puts(scratch, true);
    scr_puts("\n", true);
    return 1;
}

file_entry& ReaderCall::archive_entry() { return catalogue.file_table[archive_]; }

file_entry* ReaderCall::new_member(const char* stored, size_t length, const member_name_rules& rules, size_t readable) {
    Catalogue& c = catalogue;
    if (c.file_total >= c.file_table.size()) {
        stop_flag = true;
        return nullptr;
    }
    file_entry& e = c.file_table[c.file_total];
    const char* seps = rules.separators;
    if (length <= kMaxCommentRead && (seps[0] == 0 || seps[1] == 0)) {
        // The common case: the whole name within the split's reach and one
        // separator at most, found in one pass over the name.
        char copy[kMaxCommentRead + kNameSlack];
        if (readable < length + kNameSlack) {
            std::memcpy(copy, stored, length);
            stored = copy;
        }
        member_split::split_into(stored, length, seps[0], !rules.keep_case, e.name, e.ext);
    } else {
        // The name part: after the last separator, up to a NUL, split where
        // it lies. Upper-casing the split parts gives the same name and
        // extension as upper-casing first, since it changes no "." or "*".
        if (const void* nul = std::memchr(stored, 0, length)) {
            length = static_cast<size_t>(static_cast<const char*>(nul) - stored);
        }
        const char* from = stored;
        for (size_t i = length; seps[0] != 0 && i-- > 0;) {
            if (std::strchr(seps, stored[i]) != nullptr) {
                from = stored + i + 1;
                break;
            }
        }
        split_name(from, std::min(static_cast<size_t>(stored + length - from), kMaxCommentRead), e.name, e.ext,
                   !rules.keep_case);
    }
    // A slot left by a stopped walk may still hold texts.
    if (e.comment) e.comment.reset();
    if (e.category) e.category.reset();
    e.date = 0;
    e.time = 0;
    e.size = 0;
    e.disk = member_disk_;
    e.parent = archive_;
    return &e;
}

file_entry* ReaderCall::member(int k) {
    if (k < 0 || k >= members_) return nullptr;
    return &catalogue.file_table[archive_ + 1 + k];
}

bool ReaderCall::memory_short() {
    if (dos().largest_free_block() >= kLowMemory) return false;
    show_msg("Almost out of memory, directory partially processed", 0);
    return true;
}

int ReaderCall::comment(file_entry& entry, const uint8_t* text, size_t length, size_t readable) {
    const char* from = reinterpret_cast<const char*>(text);
    char tidied[kMaxComment + 1];
    size_t n = length;
    if (readable < (length + 15) / 16 * 16 || !comment_is_tidy(from, length)) {
        n = tidy_comment(from, std::min(length, kMaxCommentRead), tidied);
        from = tidied;
    }
    if (n == 0) return COMMENT_OK;
    try {
        entry.comment.emplace(from, n);
    } catch (const std::bad_alloc&) {
        out_of_memory();
        return COMMENT_NO_MEMORY;
    }
    return COMMENT_OK;
}

int ReaderCall::read_comment(file_entry& entry, uint64_t pos, size_t length) {
    length = std::min(length, kMaxCommentRead);
    size_t got = 0;
    const uint8_t* p = in_.fetch(pos, length, got);
    if (length > 0 && (p == nullptr || got < length)) return COMMENT_READ_FAILED;
    return comment(entry, p, length);
}

void ReaderCall::out_of_memory() {
    show_msg(messages_.out_of_memory, 0);
    if (messages_.memory_stops_scan) stop_flag = true;
}

std::string ReaderCall::path() const {
    const size_t dir = std::strlen(search_spec_);
    std::string path(search_spec_, dir >= 3 ? dir - 3 : 0);
    path += name_;
    return path;
}

void ReaderCall::report(const char* before, const char* after) { scr_puts((before + path() + after).c_str(), true); }

// ---------------------------------------------------------------------------
// Comment text

namespace {

// The blank rule of comments over text[0, length) up to a NUL, written to out
// (which may be text: it never gets ahead) until limit bytes are written:
// control characters, DEL and 0xFF count as blanks; blanks before the first
// other character are dropped, and of each later run of blanks the first two
// are kept, as spaces. Answers how many bytes were written.
size_t tidy_into(const char* text, size_t length, char* out, size_t limit) {
    size_t n = 0;
    int run = 0;  // blanks kept since the last other character
    for (size_t i = 0; i < length && n < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) break;
        if (c > 0x20 && c != 0x7f && c != 0xff) {
            out[n++] = static_cast<char>(c);
            run = 0;
        } else if (n > 0 && run < 2) {
            out[n++] = ' ';
            ++run;
        }
    }
    return n;
}

}  // namespace

void tidy_text(char* text) { text[tidy_into(text, std::strlen(text), text, SIZE_MAX)] = 0; }

// What is cut off past kMaxComment cannot change the characters before it,
// so the tidying stops there.
size_t tidy_comment(const char* text, size_t length, char* out) {
    size_t n = tidy_into(text, length, out, kMaxComment);
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
    return n;
}

int store_comment(char* buf, file_entry& entry, int length) {
    size_t n = tidy_comment(buf, length < 0 ? 0 : static_cast<size_t>(length), buf);
    if (n == 0) return 0;
    try {
        entry.comment = std::string(buf, n);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

}  // namespace tal
