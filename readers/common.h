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
//   the next helper that uses it. When the reader's messages say
//   open_failure_waits, the path is built apart from `scratch` and the
//   failure is a message that waits for a key.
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
//   them through QuickMembers (readers/quick_members.h) instead of
//   new_member, commit_member and memory_low, with the same results.
// - Corruption: call.corrupt() prints the directory part of search_spec,
//   the name and the reader's corrupted-data message. Return 0 afterwards.
//   Other messages about the file go through call.report(before, after),
//   which prints before, that path and after: a reader writes nothing to
//   the screen itself.
// - Positions walked by a chain must grow: call.advance(next) answers false
//   (and the reader reports corruption) when next is not beyond the last
//   position given to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/catalogue.h"
#include "core/names.h"
#include "readers/member_split.h"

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
    uint64_t file_pos_ = 0;     // where the platform's file position is
    uint8_t* block_ = nullptr;  // page-aligned allocation
    size_t capacity_ = 0;
    size_t start_ = 0;      // offset of the buffered bytes in block_
    size_t buffered_ = 0;   // bytes buffered
    uint64_t buf_pos_ = 0;  // file position of block_[start_]
    bool failed_ = false;
};

struct reader_messages {
    const char* corrupted;            // " is corrupted or not a ZIP archive\n"
    const char* out_of_memory;        // "Out of memory in zipadd"
    bool memory_stops_scan;           // out of memory sets stop_flag
    bool open_failure_waits = false;  // "Unable to open" waits for a key
};

struct member_name_rules {
    bool keep_case = false;        // split as stored, no upper-casing
    const char* separators = "/";  // the directory part ends at the last of these
};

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

    file_entry* new_member(const char* stored, size_t length, const member_name_rules& rules = {}, size_t readable = 0);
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

    void corrupt() { report("", messages_.corrupted); }
    void report(const char* before, const char* after);
    bool advance(uint64_t next) {
        if (chain_started_ && next <= last_pos_) return false;
        last_pos_ = next;
        chain_started_ = true;
        return true;
    }
    void start_chain(uint64_t first) {
        last_pos_ = first;
        chain_started_ = true;
    }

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
        catalogue.file_total = static_cast<uint32_t>(catalogue.file_total + n);
        members_ += static_cast<int>(n);
        memory_checks_ += static_cast<unsigned>(n);
    }

    // Asking the platform for the free memory can cost a system call, far
    // more than recording a member: it is asked at the first call and then
    // every kMemoryStride calls.
    static constexpr unsigned kMemoryStride = 64;
    bool memory_short();
    // search_spec without its "*.*", then the name.
    std::string path() const;

    const char* search_spec_;
    const char* name_;
    int setting_;
    reader_messages messages_;
    uint32_t archive_;
    uint32_t member_disk_;
    int members_ = 0;
    unsigned memory_checks_ = 0;
    uint64_t last_pos_ = 0;
    bool chain_started_ = false;
    ReaderInput in_;
};

// A comment as the catalogue keeps it: text[0, length) up to a NUL, with
// control characters, DEL and 0xFF as blanks, leading blanks dropped and runs
// of blanks kept to two, cut at kMaxComment characters and without trailing
// blanks. Writes it to out (kMaxComment + 1 bytes, NUL-ended; out may be
// text, as the result is never longer) and answers its length.
constexpr size_t kMaxComment = 64;
size_t tidy_comment(const char* text, size_t length, char* out);

}  // namespace tal
