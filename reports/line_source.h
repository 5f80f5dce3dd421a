// Lines of a text file, read through the platform in large blocks (one
// read per block, never a seek per line), or from bytes in memory.
//
// Contract:
// - A line ends at a line feed, which is dropped; a carriage return just
//   before it is dropped too (text mode). A last line without a line feed
//   is delivered like any other.
// - next_line keeps at most size - 1 characters and a terminator. A longer
//   line stops there with `cut` set; its rest is what the next call reads
//   (nothing is lost), or skip_rest drops it.
// - strip_high clears bit 7 of each byte before it is looked at, so 0x8A
//   ends a line as 0x0A does. expand_tabs turns a byte 9 of the file (not one
//   that became 9 by stripping) into blanks up to the next multiple of 8,
//   never past size - 1; a tab that fills the buffer cuts the line there.
// - A read error ends the lines as the end of the file does, with `failed`
//   set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tal {

struct line_source {
    int handle = -1;               // platform file handle, or -1
    const char* memory = nullptr;  // or these bytes
    size_t memory_size = 0;
    size_t memory_at = 0;
    std::unique_ptr<char[]> block;  // the bytes read ahead
    size_t at = 0, fill = 0;
    bool ended = false;   // no byte left
    bool failed = false;  // a read failed
    bool cut = false;     // the last line did not fit
};

// Opens `path` for reading; false when it cannot be opened.
bool open_lines(line_source& src, const char* path);
// Lines of bytes in memory (kept by the caller).
void memory_lines(line_source& src, const char* bytes, size_t size);
// Back to the first line.
void rewind_lines(line_source& src);
void close_lines(line_source& src);
// One line into buf; its length, or -1 at the end of the file with nothing
// read (buf then holds an empty text).
int next_line(line_source& src, char* buf, int size, bool strip_high, bool expand_tabs);
// Drops what is left of a line that was cut.
void skip_rest(line_source& src, bool strip_high);
// True when no byte is left.
bool at_end(line_source& src);

}  // namespace tal
