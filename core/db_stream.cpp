/*
 * Moves bytes between callers and platform file handles through buffers. Output gathers in `buf`
 * and goes to the handle once `flush_at` bytes are there; without a handle it stays in memory for
 * the caller to take. Input is a window from `next_` to `end_`, lying either in the stream's own
 * block or in the caller's memory; fill() loads a new block when the window is empty, and the
 * readers consume from it. An attach call has to come before reading. Neither stream closes its
 * handle.
 */
#include "core/db_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/le_fields.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

constexpr std::align_val_t kBlockAlign{4096};

}  // namespace

void out_stream::put(const void* data, size_t n) {
    buf.append(static_cast<const char*>(data), n);
    if (handle >= 0 && buf.size() >= flush_at) flush();
}

void out_stream::put_u16(uint16_t v) {
    uint8_t b[2];
    write_le16(b, v);
    put(b, 2);
}

void out_stream::put_u32(uint32_t v) {
    uint8_t b[4];
    write_le32(b, v);
    put(b, 4);
}

bool out_stream::flush() {
    // With no handle `buf` is the result, so it is left as it is.
    if (handle < 0) return !failed;
    size_t done = 0;
    while (!failed && done < buf.size()) {
        size_t n = std::min(DB_WRITE_CHUNK, buf.size() - done);
        long wrote = dos().file_write(handle, buf.data() + done, n);
        // A short write counts as a failure and ends the loop; the rest of the piece is not tried
        // again.
        if (wrote != static_cast<long>(n)) failed = true;
        done += n;
    }
    // Emptied after a failure too, so a failed stream does not keep growing while its caller goes
    // on putting.
    buf.clear();
    return !failed;
}

in_stream::~in_stream() {
    // Memory from the aligned new must be released with the same alignment.
    if (block_) ::operator delete(block_, kBlockAlign);
}

bool in_stream::attach(int handle, size_t block_size) {
    if (block_) ::operator delete(block_, kBlockAlign);
    block_ = static_cast<uint8_t*>(::operator new(block_size, kBlockAlign, std::nothrow));
    handle_ = handle;
    block_size_ = block_ ? block_size : 0;
    next_ = end_ = block_;
    at_end_ = false;
    return block_ != nullptr;
}

void in_stream::attach_memory(const void* data, size_t size) {
    // A handle of -1 makes fill() report the end once the window is used up. The data is not
    // copied, so it must outlive the reads.
    handle_ = -1;
    next_ = static_cast<const uint8_t*>(data);
    end_ = next_ + size;
    at_end_ = false;
}

bool in_stream::fill() {
    // Unread bytes are never overwritten: a block is loaded only into an empty window.
    if (next_ < end_) return true;
    if (at_end_ || handle_ < 0 || !block_) {
        at_end_ = true;
        return false;
    }
    long got = dos().file_read(handle_, block_, block_size_);
    // A read error looks like the end of the data; callers notice it by their short count.
    if (got <= 0) {
        at_end_ = true;
        return false;
    }
    next_ = block_;
    end_ = block_ + got;
    return true;
}

size_t in_stream::read(void* dest, size_t n) {
    auto* out = static_cast<uint8_t*>(dest);
    if (static_cast<size_t>(end_ - next_) >= n) {
        // With nothing attached the pointers are null, which memcpy does not allow even for zero
        // bytes.
        if (n) std::memcpy(out, next_, n);
        next_ += n;
        return n;
    }
    size_t done = 0;
    // With the default block of 131072 bytes and 20000 of them unread, a request for 100000 first
    // takes the 20000 from the window; the other 80000 are at least 65536, so they are read
    // directly into `dest`.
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
        size_t take = std::min(n - done, static_cast<size_t>(end_ - next_));
        std::memcpy(out + done, next_, take);
        next_ += take;
        done += take;
    }
    return done;
}

size_t in_stream::remaining_hint() const {
    size_t buffered = static_cast<size_t>(end_ - next_);
    if (handle_ < 0 || at_end_) return buffered;
    int64_t size = dos().file_size(handle_);
    int64_t pos = dos().file_seek(handle_, 0, platform::Whence::cur);
    if (size < 0 || pos < 0 || pos > size) return buffered;
    // The file position is already past the buffered bytes, so the two parts add up: 600 of 1000
    // bytes loaded and 100 consumed give 500 + 400 = 900.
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
    v = read_le16(b);
    return true;
}

bool in_stream::u32(uint32_t& v) {
    uint8_t b[4];
    if (read(b, 4) != 4) return false;
    v = read_le32(b);
    return true;
}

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
    // The line crosses a block border or is the last one without an LF, so it is gathered piece by
    // piece. On false, `out` still holds the text found before the end.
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

int write_line(const char* s, out_stream& out) {
    out.put(s, std::strlen(s));
    out.put_char('\n');
    // A 0 does not mean the line is on disk, as it may still wait in `buf`; flush() gives the
    // final answer.
    return out.failed ? -1 : 0;
}
}  // namespace tal
