#include "reports/line_source.h"

#include <cstring>

#include "platform/platform.h"

namespace tal {

namespace {

constexpr size_t kBlock = 64 * 1024;

// Refills the block; false at the end or on a read error.
bool refill(line_source& src) {
    src.at = src.fill = 0;
    if (src.ended) return false;
    if (!src.block) src.block.reset(new char[kBlock]);
    long got = 0;
    if (src.handle >= 0) {
        got = platform::dos().file_read(src.handle, src.block.get(), kBlock);
        if (got < 0) src.failed = true;
    } else if (src.memory) {
        size_t n = std::min(kBlock, src.memory_size - src.memory_at);
        std::memcpy(src.block.get(), src.memory + src.memory_at, n);
        src.memory_at += n;
        got = static_cast<long>(n);
    }
    if (got <= 0) {
        src.ended = true;
        return false;
    }
    src.fill = static_cast<size_t>(got);
    return true;
}

// The next raw byte, -1 at the end; peek leaves it in place.
inline int peek_byte(line_source& src) {
    if (src.at == src.fill && !refill(src)) return -1;
    return static_cast<unsigned char>(src.block[src.at]);
}

}  // namespace

bool open_lines(line_source& src, const char* path) {
    close_lines(src);
    src.handle = platform::dos().file_open(path, platform::OpenMode::read);
    if (src.handle < 0) {
        src.handle = -1;
        return false;
    }
    return true;
}

void memory_lines(line_source& src, const char* bytes, size_t size) {
    close_lines(src);
    src.memory = bytes;
    src.memory_size = size;
}

void rewind_lines(line_source& src) {
    if (src.handle >= 0) platform::dos().file_seek(src.handle, 0, platform::Whence::set);
    src.memory_at = 0;
    src.at = src.fill = 0;
    src.ended = src.failed = src.cut = false;
}

void close_lines(line_source& src) {
    if (src.handle >= 0) platform::dos().file_close(src.handle);
    src.handle = -1;
    src.memory = nullptr;
    src.memory_size = src.memory_at = 0;
    src.at = src.fill = 0;
    src.ended = src.failed = src.cut = false;
}

bool at_end(line_source& src) { return peek_byte(src) < 0; }

int next_line(line_source& src, char* buf, int size, bool strip_high, bool expand_tabs) {
    src.cut = false;
    if (size <= 0) return -1;
    const int room = size - 1;
    int kept = 0;
    bool any = false;
    for (;;) {
        int raw = peek_byte(src);
        if (raw < 0) break;
        any = true;
        uint8_t b = strip_high ? static_cast<uint8_t>(raw & 0x7F) : static_cast<uint8_t>(raw);
        if (b == '\n') {
            ++src.at;
            break;
        }
        if (b == '\r') {
            // Text mode: a carriage return before the line feed is not text.
            if (kept == room) {
                src.cut = true;
                break;
            }
            ++src.at;
            int after = peek_byte(src);
            if (after >= 0 && (strip_high ? (after & 0x7F) : after) == '\n') {
                ++src.at;
                break;
            }
            buf[kept++] = '\r';
            continue;
        }
        if (kept == room) {
            src.cut = true;
            break;
        }
        ++src.at;
        if (expand_tabs && raw == 9) {
            do buf[kept++] = ' ';
            while (kept % 8 != 0 && kept < room);
            continue;
        }
        buf[kept++] = static_cast<char>(b);
    }
    buf[kept] = 0;
    if (!any) return -1;
    return kept;
}

void skip_rest(line_source& src, bool strip_high) {
    if (!src.cut) return;
    for (;;) {
        int raw = peek_byte(src);
        if (raw < 0) break;
        ++src.at;
        if ((strip_high ? (raw & 0x7F) : raw) == '\n') break;
    }
    src.cut = false;
}

}  // namespace tal
