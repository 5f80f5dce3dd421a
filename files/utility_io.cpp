/*
 * Moves database bytes between files and memory in large blocks and brings finished outputs into
 * place. block_reader keeps the unread bytes between next_ and end_ and refills when a caller
 * needs more than that; block_writer collects small pieces and passes full buffers to a file, a
 * string or nowhere, counting them in each case. The header functions sit on top of both and fix
 * the layout, on which the width of every count and record depends. An output goes through create,
 * seal and settle in that order, and discard cleans up from any stage.
 */
#include "files/utility_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/le_fields.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

constexpr std::align_val_t kAlign{4096};
// Reads land at kPad, page aligned; what is left of the last block is moved
// in front of it, so records run on across the block's end.
constexpr size_t kPad = 4096;
constexpr size_t kWindow = 1u << 20;

}  // namespace

// --- Reading ------------------------------------------------------------------

block_reader::block_reader() {
    // A failed allocation gives null instead of throwing; ok() reports it, and attach then treats
    // the input as already ended.
    buf_ = static_cast<uint8_t*>(::operator new(kPad + kWindow, kAlign, std::nothrow));
    next_ = end_ = buf_;
}

block_reader::~block_reader() {
    if (buf_) ::operator delete(buf_, kAlign);
}

// Whatever was buffered from an earlier input is forgotten; reading starts at the handle's current
// position.
void block_reader::attach(int handle) {
    handle_ = handle;
    next_ = end_ = buf_;
    at_end_ = !buf_;
}

// The handle of -1 and at_end_ both keep fill from reading, so the copy is all there is, and buf_
// is not needed.
void block_reader::attach_memory(const uint8_t* data, size_t size) {
    handle_ = -1;
    memory_.assign(data, data + size);
    next_ = memory_.data();
    end_ = next_ + size;
    at_end_ = true;
}

// Moves the unread bytes to the front and reads more behind them; pointers into the window are
// invalid afterwards. With 100 bytes left they go to offset 3996 and the read lands at 4096, page
// aligned. With 5000 left, more than the pad holds, they go to offset 0 and the read lands at
// 5000, with less room.
bool block_reader::fill() {
    if (at_end_ || handle_ < 0) return false;
    size_t left = static_cast<size_t>(end_ - next_);
    uint8_t* at = buf_ + kPad;
    uint8_t* keep = left <= kPad ? at - left : buf_;
    if (left) std::memmove(keep, next_, left);
    // A long line may fill the window beyond the pad: read behind it.
    uint8_t* into = keep + left;
    size_t room = static_cast<size_t>(buf_ + kPad + kWindow - into);
    if (room == 0) return false;
    long got = dos().file_read(handle_, into, room);
    // Set before the result is checked, so the bytes kept stay readable even when the read fails
    // or finds the end.
    next_ = keep;
    end_ = into + (got > 0 ? got : 0);
    if (got <= 0) {
        at_end_ = true;
        return false;
    }
    return true;
}

// Loops because one read may bring fewer bytes than asked for. On false, what was left is still in
// the window.
bool block_reader::more(size_t n) {
    while (static_cast<size_t>(end_ - next_) < n)
        if (!fill()) return false;
    return true;
}

uint64_t block_reader::remaining() const {
    uint64_t buffered = static_cast<uint64_t>(end_ - next_);
    if (handle_ < 0 || at_end_) return buffered;
    int64_t size = dos().file_size(handle_);
    // Seeking by 0 from the current position only asks where the file stands, which is past the
    // buffered bytes. With a size of 5000, a position of 4000 and 300 bytes unread, 1300 remain.
    int64_t pos = dos().file_seek(handle_, 0, platform::Whence::cur);
    if (size < 0 || pos < 0 || pos > size) return buffered;
    return buffered + static_cast<uint64_t>(size - pos);
}

// Text longer than max is cut, but the whole line is consumed: with max 4, "abcdef" and its LF
// give "abcd" and advance 7 bytes. Data that ends without an LF gives false.
bool block_reader::line(const uint8_t*& text, size_t& len, size_t max) {
    size_t searched = 0;
    bool spilled = false;
    for (;;) {
        size_t have = static_cast<size_t>(end_ - next_);
        const void* lf = have > searched ? std::memchr(next_ + searched, '\n', have - searched) : nullptr;
        if (lf) {
            size_t n = static_cast<size_t>(static_cast<const uint8_t*>(lf) - next_);
            if (spilled) {
                side_.append(reinterpret_cast<const char*>(next_), std::min(n, max - side_.size()));
                text = reinterpret_cast<const uint8_t*>(side_.data());
                len = side_.size();
            } else {
                text = next_;
                len = std::min(n, max);
            }
            next_ += n + 1;
            return true;
        }
        // The offset counts from next_, so it still holds after fill moves the bytes, and no byte
        // is searched twice.
        searched = have;
        // A line the window cannot hold: its start is kept, the rest dropped.
        if (have >= kWindow / 2) {
            if (!spilled) side_.clear();
            spilled = true;
            // side_ never grows past max, so the subtraction cannot wrap; once it is full, further
            // pieces add nothing.
            side_.append(reinterpret_cast<const char*>(next_), std::min(have, max - side_.size()));
            next_ = end_;
            searched = 0;
        }
        if (!fill()) return false;
    }
}

bool block_reader::text_field(bool& present, const uint8_t*& text, size_t& len) {
    if (!need(1)) return false;
    uint8_t first = *next_++;
    // Any first byte other than a blank announces a text; its value is not checked.
    present = first != ' ';
    if (!present) {
        text = nullptr;
        len = 0;
        return true;
    }
    // Usually the text and its LF lie in the window.
    size_t have = static_cast<size_t>(end_ - next_);
    // One more than the longest text, to make room for its LF. If none is found, the text is too
    // long or runs past the window, and line handles both.
    size_t look = std::min(have, DB_LINE_MAX + 1);
    if (const void* lf = std::memchr(next_, '\n', look)) {
        text = next_;
        len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - next_);
        next_ += len + 1;
        return true;
    }
    return line(text, len, DB_LINE_MAX);
}

// --- Writing ------------------------------------------------------------------

block_writer::block_writer() { buf_ = static_cast<uint8_t*>(::operator new(kSize, kAlign, std::nothrow)); }

block_writer::~block_writer() {
    if (buf_) ::operator delete(buf_, kAlign);
}

// written_ grows even after a failure or without a destination, so position() keeps counting what
// was put.
void block_writer::write_out(const uint8_t* data, size_t n) {
    if (sink_) sink_->append(reinterpret_cast<const char*>(data), n);
    if (handle_ >= 0 && !failed_ && n > 0) {
        long wrote = dos().file_write(handle_, data, n);
        // A short write counts as a failure too, since the rest is not tried again.
        if (wrote != static_cast<long>(n)) failed_ = true;
    }
    written_ += n;
    // The output is synced before it takes its name: its blocks go to the
    // disk while the rest is copied, not all at that sync.
    if (handle_ >= 0 && !failed_ && written_ - unsent_ >= kWriteback) {
        dos().file_start_writeback(handle_, unsent_, written_ - unsent_);
        unsent_ = written_;
    }
}

void block_writer::drain() {
    if (!buf_) {
        failed_ = true;
        return;
    }
    write_out(buf_, used_);
    used_ = 0;
}

void block_writer::put_large(const void* data, size_t n) {
    // The buffered bytes come earlier in the output, so they must be written before this run.
    drain();
    if (!buf_) return;
    write_out(static_cast<const uint8_t*>(data), n);
}

void block_writer::put_u16(uint16_t v) {
    uint8_t b[2];
    write_le16(b, v);
    put(b, 2);
}

void block_writer::put_u32(uint32_t v) {
    uint8_t b[4];
    write_le32(b, v);
    put(b, 4);
}

// The counterpart of block_reader::text_field. The text must not hold an LF, which would end the
// field early.
void block_writer::put_text_field(bool present, const uint8_t* text, size_t len) {
    if (!present) {
        put_char(' ');
        return;
    }
    put_char('C');
    put(text, len);
    put_char('\n');
}

bool block_writer::finish() {
    drain();
    return !failed_;
}

bool block_writer::patch(uint64_t offset, const void* data, size_t n) {
    // The bytes to be changed may still be in the buffer, so everything is written out first.
    if (!finish()) return false;
    if (sink_) {
        if (offset + n > sink_->size()) return failed_ = true, false;
        std::memcpy(sink_->data() + offset, data, n);
        return true;
    }
    if (handle_ < 0) return true;
    if (dos().file_seek(handle_, static_cast<int64_t>(offset), platform::Whence::set) != static_cast<int64_t>(offset))
        return failed_ = true, false;
    bool ok = dos().file_write(handle_, data, n) == static_cast<long>(n);
    // Back to the end, so that later blocks are appended and do not overwrite what follows the
    // patch.
    if (dos().file_seek(handle_, 0, platform::Whence::end) < 0) ok = false;
    if (!ok) failed_ = true;
    return ok;
}

// --- Outputs ------------------------------------------------------------------

int temp_output::create() {
    // Starting with the "exists" error lets the loop begin; only that error leads to another name,
    // any other ends the search and is returned.
    int h = -platform::DOSERR_FILE_EXISTS;
    for (unsigned n = 0; h == -platform::DOSERR_FILE_EXISTS && n < SPARE_NAMES; ++n) {
        std::string name = spare_name(final_name, n);
        if (same_path(name, final_name)) continue;
        h = dos().file_open(name, platform::OpenMode::create_private);
        if (h >= 0) temp_name = name;
    }
    if (h < 0) return -h;
    handle = h;
    return 0;
}

int temp_output::seal() {
    if (handle < 0) return platform::DOSERR_INVALID_HANDLE;
    // Taken while the old file is still there, as its permission bits are copied to the new one.
    // Without an old file an empty identity is passed.
    platform::FileIdentity before;
    if (dos().file_identity(final_name, before) != 0) before = platform::FileIdentity{};
    int rc = dos().file_sync(handle);
    if (rc == 0) rc = dos().file_mode_like(handle, before);
    // The file is closed even after an error, and the first error is the one returned. Clearing
    // handle keeps discard from closing it twice.
    int closed = dos().file_close(handle);
    handle = -1;
    if (rc == 0) rc = closed;
    if (rc != 0) discard();
    return rc;
}

int temp_output::settle() {
    if (temp_name.empty()) return platform::DOSERR_INVALID_HANDLE;
    int rc = dos().file_rename(temp_name, final_name);
    if (rc != 0) {
        discard();
        return rc;
    }
    // The temporary name no longer stands for this output, so a later discard must not remove
    // anything under it.
    temp_name.clear();
    dos().dir_sync(final_name);
    return 0;
}

// Can be called repeatedly and after settle, since both fields are cleared once dealt with; the
// destructor relies on this.
void temp_output::discard() {
    if (handle >= 0) dos().file_close(handle);
    handle = -1;
    if (!temp_name.empty()) dos().file_remove(temp_name);
    temp_name.clear();
}

// --- Header -------------------------------------------------------------------

int read_db_header(block_reader& in, db_header& h) {
    const uint8_t* text = nullptr;
    size_t len = 0;
    if (!in.line(text, len, 8)) return HEADER_NOT_DATABASE;
    std::string magic(reinterpret_cast<const char*>(text), len);
    if (magic == "TALLYVOL")
        h.layout = db_layout::standard;
    else if (magic == "TALLYBIG")
        h.layout = db_layout::large;
    else
        return HEADER_NOT_DATABASE;
    if (!in.line(text, len, 6)) return HEADER_READ_ERROR;
    h.version.assign(reinterpret_cast<const char*>(text), len);
    h.release1 = !h.version.empty() && h.version[0] == '1';
    // The counts take 6 bytes in the standard layout and 12 in the large one, so the magic must be
    // read first.
    size_t w = count_width(h.layout);
    if (!in.need(3 * w)) return HEADER_READ_ERROR;
    const uint8_t* p = in.ptr();
    uint32_t* counts[3] = {&h.disks, &h.subdirs, &h.files};
    for (int i = 0; i < 3; ++i) *counts[i] = w == 4 ? read_le32(p + 4 * i) : read_le16(p + 2 * i);
    in.skip(3 * w);
    return HEADER_OK;
}

size_t counts_width(db_layout layout) { return 3 * count_width(layout); }

// The standard layout stores only the low 16 bits: 70000 would become 4464. count_max gives the
// limit to check against.
void encode_counts(uint8_t* b, db_layout layout, uint32_t disks, uint32_t subdirs, uint32_t files) {
    const uint32_t v[3] = {disks, subdirs, files};
    for (int i = 0; i < 3; ++i) {
        if (layout == db_layout::large)
            write_le32(b + 4 * i, v[i]);
        else
            write_le16(b + 2 * i, static_cast<uint16_t>(v[i]));
    }
}

void write_db_header(block_writer& out, db_layout layout, uint32_t disks, uint32_t subdirs, uint32_t files) {
    out.put_line(layout == db_layout::large ? "TALLYBIG" : "TALLYVOL", 8);
    // DB_COUNTS_OFFSET allows 5 bytes for this line, so the version must stay four characters long
    // or patched counts land in the wrong place.
    out.put_line(DB_VERSION, std::strlen(DB_VERSION));
    uint8_t b[12];
    encode_counts(b, layout, disks, subdirs, files);
    out.put(b, counts_width(layout));
}

// Worked out in 64 bits, so huge counts cannot wrap to a small sum. In the standard layout 2
// disks, 3 subdirectories and 10 files need 52 + 9 + 270 = 331 bytes; in release 1, with one text
// field per file, 321.
bool counts_fit(const db_header& h, uint64_t remaining) {
    const uint64_t w = count_width(h.layout);
    // A subdirectory record holds its disk index and an LF at least, a file
    // record its fixed part and two one-byte fields.
    uint64_t least = uint64_t{h.disks} * disk_record_width(h.layout) + uint64_t{h.subdirs} * (w + 1) +
                     uint64_t{h.files} * (file_fixed_width(h.layout) + (h.release1 ? 1 : 2));
    return least <= remaining;
}

}  // namespace tal
