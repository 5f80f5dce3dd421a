// The buffered streams the database and configuration files are read and
// written through: large blocks through platform::dos().file_*, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tal {

// Writes go out in pieces of this size so one huge call cannot stall.
constexpr size_t DB_WRITE_CHUNK = 1u << 20;

// Output to a platform file handle, written in pieces of `flush_at` bytes
// (handle < 0: everything stays in `buf`). After the first failed write every
// further write is dropped and `failed` stays; call flush() at the end.
struct out_stream {
    int handle = -1;
    std::string buf;
    bool failed = false;
    size_t flush_at = 1u << 18;

    void put(const void* data, size_t n);
    void put_u8(uint8_t v) { put_char(static_cast<char>(v)); }
    void put_char(char c) {
        buf.push_back(c);
        if (handle >= 0 && buf.size() >= flush_at) flush();
    }
    void put_u16(uint16_t v);
    void put_u32(uint32_t v);
    // Writes what is buffered; false when the write failed (now or before).
    bool flush();
};

// Input from a platform file handle, read in large page-aligned blocks, or
// from memory. Reads never go past the data.
class in_stream {
public:
    in_stream() = default;
    in_stream(const in_stream&) = delete;
    in_stream& operator=(const in_stream&) = delete;
    ~in_stream();

    // Reads the open handle through a block of `block_size` bytes; false when
    // the block cannot be allocated.
    bool attach(int handle, size_t block_size = 1u << 17);
    void attach_memory(const void* data, size_t size);

    // Bytes delivered (fewer than n only at the end of the data).
    size_t read(void* dest, size_t n);
    // Bytes left to read, as far as the file's size tells.
    size_t remaining_hint() const;
    bool byte(uint8_t& b);
    bool u16(uint16_t& v);
    bool u32(uint32_t& v);
    // One line up to its LF: keeps at most `max` characters and drops the
    // rest of a longer line. False when the data ends before the LF.
    bool line(std::string& out, size_t max);
    // Skips through the next byte equal to `stop`; false at the end.
    bool skip_past(uint8_t stop);

private:
    bool fill();
    int handle_ = -1;
    uint8_t* block_ = nullptr;
    size_t block_size_ = 0;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool at_end_ = false;
};

// Writes the string's characters and an LF; -1 when a write failed.
int write_line(const char* s, out_stream& out);

// Writes the string's characters and an LF; -1 when a write failed.
int write_line(const char* s, out_stream& out);

}  // namespace tal
