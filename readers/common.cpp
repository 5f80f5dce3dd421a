#include "readers/common.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "console/screen.h"
#include "indexing/names.h"
#include "platform/platform.h"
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
// Asking the platform for the free memory can cost a system call, far more
// than recording a member; it is asked at the first member and then every
// kMemoryStride members.
constexpr unsigned kMemoryStride = 64;

size_t round_up(size_t n) { return (n + kPage - 1) / kPage * kPage; }

}  // namespace

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void dos_stamp_from_unix(uint32_t seconds, uint16_t& date, uint16_t& time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        date = packed_date(1980, 1, 1);
        time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = packed_date(2107, 12, 31);
        time = packed_time(23, 59, 58);
        return;
    }
    date = packed_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    time = packed_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---------------------------------------------------------------------------
// ReaderInput

ReaderInput::~ReaderInput() {
    close();
    std::free(block_);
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
    size_t keep = 0;          // buffered bytes from pos on that stay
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

const uint8_t* ReaderInput::fetch(uint64_t pos, size_t n, size_t& got) {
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

ReaderCall::ReaderCall(const char* search_spec, const char* name, int setting,
                       const reader_messages& messages)
    : search_spec_(search_spec),
      name_(name),
      setting_(setting),
      messages_(messages),
      archive_(static_cast<uint16_t>(catalogue.file_total > 0 ? catalogue.file_total - 1 : 0)) {}

int ReaderCall::open() {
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

file_entry* ReaderCall::new_member(const char* stored, size_t length, const member_name_rules& rules) {
    Catalogue& c = catalogue;
    if (c.file_total >= c.file_table.size()) {
        stop_flag = true;
        return nullptr;
    }
    // The name part: after the last separator, up to a NUL.
    const char* seps = rules.separators;
    const void* nul = std::memchr(stored, 0, length);
    size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - stored) : length;
    size_t from = 0;
    if (seps[0] != 0 && seps[1] == 0) {
        const void* last = memrchr(stored, seps[0], end);
        if (last != nullptr) from = static_cast<size_t>(static_cast<const char*>(last) - stored) + 1;
    } else if (seps[0] != 0) {
        for (size_t i = end; i-- > 0;) {
            if (std::strchr(seps, stored[i]) != nullptr) {
                from = i + 1;
                break;
            }
        }
    }
    char text[kMaxCommentRead + 1];
    size_t n = std::min(end - from, kMaxCommentRead);
    for (size_t i = 0; i < n; ++i) text[i] = rules.keep_case ? stored[from + i] : ascii_upper(stored[from + i]);
    text[n] = 0;
    file_entry& e = c.file_table[c.file_total];
    split_name(text, e.name, e.ext);
    e.date = 0;
    e.time = 0;
    e.size = 0;
    e.comment.reset();
    e.category.reset();
    e.disk = static_cast<uint16_t>((c.disk_total & DISK_MASK) | MEMBER_FLAG);
    e.parent = archive_;
    return &e;
}

int ReaderCall::commit_member() {
    if (commit_file() != 0) return 1;
    ++members_;
    return 0;
}

file_entry* ReaderCall::member(int k) {
    if (k < 0 || k >= members_) return nullptr;
    return &catalogue.file_table[archive_ + 1 + k];
}

bool ReaderCall::memory_low() {
    if (memory_checks_++ % kMemoryStride != 0) return false;
    if (dos().largest_free_block() >= kLowMemory) return false;
    show_msg("Almost out of memory, directory partially processed", 0);
    return true;
}

int ReaderCall::comment(file_entry& entry, const uint8_t* text, size_t length) {
    length = std::min(length, kMaxCommentRead);
    if (length > 0) std::memcpy(scratch, text, length);
    if (store_comment(scratch, entry, static_cast<int>(length)) == 0) return COMMENT_OK;
    out_of_memory();
    return COMMENT_NO_MEMORY;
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

void ReaderCall::corrupt() {
    size_t dir = std::strlen(search_spec_);
    dir = dir >= 3 ? dir - 3 : 0;
    std::string text(search_spec_, dir);
    text += name_;
    text += messages_.corrupted;
    scr_puts(text.c_str(), true);
}

bool ReaderCall::advance(uint64_t next) {
    if (chain_started_ && next <= last_pos_) return false;
    last_pos_ = next;
    chain_started_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Comment text

void tidy_text(char* text) {
    enum { leading, word, one, many } state = leading;
    char* out = text;
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        bool space = c < 0x20 || c == 0x20 || c == 0x7f || c == 0xff;
        if (!space) {
            *out++ = static_cast<char>(c);
            state = word;
            continue;
        }
        switch (state) {
        case leading:
        case many:
            break;
        case word:
            *out++ = ' ';
            state = one;
            break;
        case one:
            *out++ = ' ';
            state = many;
            break;
        }
    }
    *out = 0;
}

int store_comment(char* buf, file_entry& entry, int length) {
    if (length < 0) length = 0;
    buf[length] = 0;
    tidy_text(buf);
    size_t n = std::strlen(buf);
    if (n > 64) n = 64;
    while (n > 0 && buf[n - 1] == ' ') --n;
    buf[n] = 0;
    if (n == 0) return 0;
    try {
        entry.comment = std::string(buf, n);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

}  // namespace tal
