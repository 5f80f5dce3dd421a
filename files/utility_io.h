// Streaming a database file record by record, as the utilities copy it:
// records are cut out of a large page-aligned window and written through a
// large buffer (long runs straight from the window), so the copy runs near
// the speed of a block copy and its memory does not grow with the file. Outputs are written under a temporary
// name beside their final name and take it only when the whole run
// succeeded.
//
// Contract:
// - block_reader: need(n) makes n bytes (n <= 4096) readable at ptr(); false
//   when the data ends first (a read fault counts as the end). text_field
//   and line give views into the window that stay valid until the next call.
//   Texts longer than 254 characters keep their first 254, as the loader
//   does. remaining() is what the file still holds, for checking counts
//   before anything is allocated for them.
// - block_writer: put() never fails by itself; after the first failed write
//   every later one is dropped and failed() stays true. finish() writes what
//   is buffered. Written blocks start going to the disk at once (a hint), so
//   the sync before the rename has little left to wait for. patch() rewrites bytes already written at an offset.
// - temp_output: create() makes a new private file beside `final_name`
//   (never through a name that exists); commit() syncs it, gives it the
//   permission bits of the file it replaces, closes it and renames it over
//   `final_name` (seal() and settle(), so that several outputs can all be
//   complete before any takes its name); discard() closes and removes it. A temp_output that was
//   neither committed nor discarded is discarded when it goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "core/database.h"

namespace tal {

class block_reader {
public:
    block_reader();
    ~block_reader();
    block_reader(const block_reader&) = delete;
    block_reader& operator=(const block_reader&) = delete;

    // False when the window cannot be allocated (then nothing is read).
    bool ok() const { return buf_ != nullptr; }
    void attach(int handle);
    // Reads a copy of the bytes (records are patched in the window).
    void attach_memory(const uint8_t* data, size_t size);

    bool need(size_t n) { return static_cast<size_t>(end_ - next_) >= n || more(n); }
    const uint8_t* ptr() const { return next_; }
    // The bytes in the window, which the caller may change before taking them.
    uint8_t* window() { return const_cast<uint8_t*>(next_); }
    size_t available() const { return static_cast<size_t>(end_ - next_); }
    void skip(size_t n) { next_ += n; }
    // One comment or category field: a blank is none; any other first byte
    // is followed by the text and LF.
    bool text_field(bool& present, const uint8_t*& text, size_t& len);
    // Up to the next LF (dropped), at most `max` characters kept.
    bool line(const uint8_t*& text, size_t& len, size_t max = DB_LINE_MAX);
    // Bytes still to come: the window's and the file's.
    uint64_t remaining() const;

private:
    bool more(size_t n);
    bool fill();
    int handle_ = -1;
    uint8_t* buf_ = nullptr;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool at_end_ = false;
    std::string side_;  // a line longer than the window
    std::vector<uint8_t> memory_;
};

class block_writer {
public:
    block_writer();
    ~block_writer();
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    bool ok() const { return buf_ != nullptr; }
    // handle < 0: the bytes are counted and dropped.
    void attach(int handle) { handle_ = handle; }
    // The bytes are appended to `sink` (tests, fuzzing).
    void attach_memory(std::string* sink) {
        handle_ = -1;
        sink_ = sink;
    }
    void put(const void* data, size_t n) {
        if (n >= kDirect) return put_large(data, n);
        if (kSize - used_ < n) drain();
        __builtin_memcpy(buf_ + used_, data, n);
        used_ += n;
    }
    void put_char(char c) {
        if (used_ == kSize) drain();
        buf_[used_++] = static_cast<uint8_t>(c);
    }
    void put_u16(uint16_t v);
    void put_u32(uint32_t v);
    void put_count(db_layout layout, uint32_t v) {
        layout == db_layout::large ? put_u32(v) : put_u16(static_cast<uint16_t>(v));
    }
    // "C", the text and LF, or a blank for none.
    void put_text_field(bool present, const uint8_t* text, size_t len);
    void put_line(const void* text, size_t len) {
        put(text, len);
        put_char('\n');
    }
    uint64_t position() const { return written_ + used_; }
    bool finish();
    bool patch(uint64_t offset, const void* data, size_t n);
    bool failed() const { return failed_; }

private:
    static constexpr size_t kSize = 1u << 20;
    // A run this long is written from where it lies, not copied first.
    static constexpr size_t kDirect = 1u << 16;
    // Writeback is started a few blocks at a time: fewer, larger requests.
    static constexpr uint64_t kWriteback = uint64_t{4} << 20;
    void write_out(const uint8_t* data, size_t n);
    void drain();
    void put_large(const void* data, size_t n);
    int handle_ = -1;
    std::string* sink_ = nullptr;
    uint8_t* buf_ = nullptr;
    size_t used_ = 0;
    uint64_t written_ = 0;
    uint64_t unsent_ = 0;  // written, its writeback not yet started
    bool failed_ = false;
};

struct temp_output {
    std::string final_name;
    std::string temp_name;
    int handle = -1;

    temp_output() = default;
    temp_output(const temp_output&) = delete;
    temp_output& operator=(const temp_output&) = delete;
    ~temp_output() { discard(); }

    int create();  // 0, or a DOS error
    // seal: synced, its permission bits set, closed; settle: renamed over
    // final_name. commit does both. 0, or a DOS error (the temporary file
    // is then gone).
    int seal();
    int settle();
    int commit() { return seal() == 0 ? settle() : 1; }
    void discard();
};

// The magic line, the version line and the three counts, as the utilities
// read them: HEADER_OK, HEADER_NOT_DATABASE or HEADER_READ_ERROR.
int read_db_header(block_reader& in, db_header& h);
void write_db_header(block_writer& out, db_layout layout, uint32_t disks, uint32_t subdirs, uint32_t files);
// Where the three counts start in a header write_db_header wrote.
constexpr uint64_t DB_COUNTS_OFFSET = 9 + 5;
void encode_counts(uint8_t* b, db_layout layout, uint32_t disks, uint32_t subdirs, uint32_t files);
size_t counts_width(db_layout layout);

// Record widths of a layout.
inline size_t disk_record_width(db_layout l) { return l == db_layout::large ? 28 : 26; }
inline size_t file_fixed_width(db_layout l) { return l == db_layout::large ? 29 : 25; }
inline size_t count_width(db_layout l) { return l == db_layout::large ? 4 : 2; }
// The fewest bytes the header's counts need after it: every record at its
// smallest. Counts that claim more than the file holds are a read error.
bool counts_fit(const db_header& h, uint64_t remaining);

// A count field of a layout, as stored (the disk field with its member flag).
inline uint32_t load_count(const uint8_t* p, db_layout l) {
    return l == db_layout::large ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                                 : uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
inline void store_count(uint8_t* p, db_layout l, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    if (l == db_layout::large) {
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
}
inline uint32_t member_bit(db_layout l) { return l == db_layout::large ? 0x80000000u : 0x8000u; }
// The largest count or index a layout stores.
inline uint32_t count_max(db_layout l) { return l == db_layout::large ? 0xFFFFFFFFu : 0xFFFFu; }

// How a utility's copy of the records ended.
enum copy_status : int {
    COPY_OK = 0,
    COPY_READ_ERROR,   // the input ended early or holds what cannot be
    COPY_WRITE_ERROR,  // an output could not be written
    COPY_TOO_LARGE,    // a count or index no longer fits the output's layout
    COPY_ABORTED,      // Ctrl-Break
};
// Records between two looks at the abort flag.
constexpr uint32_t ABORT_POLL = 1u << 16;

}  // namespace tal

namespace tal {

// Up to two records a visitor puts before the one it was given.
struct record_prefix {
    uint8_t bytes[2 * 31];
    size_t len = 0;
};

// Copies `count` file records from `in`. For each, visit(rec, to, prefix)
// may change the fixed part at `rec` in place, sets the output it goes to
// and may put records before it into `prefix`; it returns COPY_OK or the
// error that ends the copy. Records are cut out of the window and written
// in runs, so a record costs little more than finding its end; a record the
// window does not hold whole (at its end, or a text beyond 254 characters,
// which is cut there) is taken field by field. Text fields are written
// with "C" before a text, as every writer writes them.
template <class Visit>
int copy_file_records(block_reader& in, db_layout layout, int fields, uint32_t count, Visit&& visit) {
    const size_t fw = file_fixed_width(layout);
    const size_t least = fw + static_cast<size_t>(fields);
    record_prefix prefix;
    uint32_t done = 0;
    while (done < count) {
        if (abort_flag) return COPY_ABORTED;
        if (!in.need(least)) return COPY_READ_ERROR;
        uint8_t* const start = in.window();
        uint8_t* const end = start + in.available();
        uint8_t* p = start;
        uint8_t* run = start;
        block_writer* run_out = nullptr;
        while (done < count && static_cast<size_t>(end - p) >= least) {
            uint8_t* q = p + fw;
            bool whole = true;
            for (int f = 0; f < fields; ++f) {
                if (q >= end) {
                    whole = false;
                    break;
                }
                if (*q == ' ') {
                    ++q;
                    continue;
                }
                size_t look = std::min<size_t>(static_cast<size_t>(end - q) - 1, DB_LINE_MAX + 1);
                auto* lf = static_cast<uint8_t*>(std::memchr(q + 1, '\n', look));
                if (!lf) {
                    whole = false;
                    break;
                }
                *q = 'C';
                q = lf + 1;
            }
            if (!whole) break;
            block_writer* to = nullptr;
            prefix.len = 0;
            if (int rc = visit(p, to, prefix); rc != COPY_OK) return rc;
            if (to != run_out || prefix.len) {
                if (run_out && p > run) run_out->put(run, static_cast<size_t>(p - run));
                run = p;
                run_out = to;
                if (prefix.len) to->put(prefix.bytes, prefix.len);
            }
            p = q;
            ++done;
        }
        if (run_out && p > run) run_out->put(run, static_cast<size_t>(p - run));
        in.skip(static_cast<size_t>(p - start));
        if (p != start || done == count) continue;
        // The record the window does not hold whole, field by field.
        uint8_t rec[29];
        if (!in.need(fw)) return COPY_READ_ERROR;
        std::memcpy(rec, in.ptr(), fw);
        in.skip(fw);
        block_writer* to = nullptr;
        prefix.len = 0;
        if (int rc = visit(rec, to, prefix); rc != COPY_OK) return rc;
        if (prefix.len) to->put(prefix.bytes, prefix.len);
        to->put(rec, fw);
        for (int f = 0; f < fields; ++f) {
            bool present = false;
            const uint8_t* text = nullptr;
            size_t len = 0;
            if (!in.text_field(present, text, len)) return COPY_READ_ERROR;
            to->put_text_field(present, text, len);
        }
        ++done;
    }
    return COPY_OK;
}

}  // namespace tal
