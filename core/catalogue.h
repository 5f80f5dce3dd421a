// The in-memory catalogue: disks, subdirectories and file entries.
//
// Contract:
// - One instance, `catalogue`. Tables are grouped by disk in disk order;
//   entries are addressed by index only, never by pointer across an
//   operation that adds or removes entries.
// - The slot at file_total (and subdir_total) is the work slot: a new entry
//   is written there, then commit_file / commit_subdir counts it.
// - Subdirectory 0 is "Root" whenever tables are allocated.
// - Subdirectory names are owned by their slots. Comments and categories of
//   file entries live in the catalogue's text pool: a record holds only a
//   text_ref, so a record stays small and thousands of comments need no
//   allocation each.
// - A text_ref is meaningful only in an entry of catalogue.file_table (the
//   pool may move texts, and then rewrites the refs it finds there). A view
//   of a text stays valid until the next text is stored or the catalogue is
//   freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"  // packed_date, packed_time

namespace tal {

// A comment or category: none, or a text (possibly empty) in the pool. Used
// like std::optional<std::string>; storing a text may throw std::bad_alloc.
class text_ref {
public:
    text_ref() = default;
    explicit text_ref(std::nullopt_t) {}

    bool has_value() const { return at_ != 0; }
    explicit operator bool() const { return at_ != 0; }
    std::string_view view() const;  // empty when none
    std::string_view operator*() const { return view(); }
    struct arrow {
        std::string_view text;
        const std::string_view* operator->() const { return &text; }
    };
    arrow operator->() const { return {view()}; }
    std::string value_or(std::string_view otherwise) const { return std::string(has_value() ? view() : otherwise); }
    std::optional<std::string> copy() const {
        return has_value() ? std::optional<std::string>(std::string(view())) : std::nullopt;
    }

    void reset() {
        if (at_ != 0) drop();
    }
    // As assignment, for a text that does not lie in the pool (a reader's
    // or the loader's buffer): the common case is inline.
    inline void emplace(const char* text, size_t length);
    text_ref& operator=(std::nullopt_t) {
        reset();
        return *this;
    }
    text_ref& operator=(std::string_view text) {
        assign(text.data(), text.size());
        return *this;
    }
    text_ref& operator=(const char* text) { return *this = std::string_view(text); }
    text_ref& operator=(const std::string& text) { return *this = std::string_view(text); }
    text_ref& operator=(const std::optional<std::string>& text) {
        if (text) return *this = std::string_view(*text);
        reset();
        return *this;
    }

    friend bool operator==(const text_ref& a, std::string_view b) { return a.has_value() && a.view() == b; }
    friend bool operator==(const text_ref& a, const char* b) { return a == std::string_view(b); }
    friend bool operator==(const text_ref& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const text_ref& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const text_ref& a, const std::optional<std::string>& b) {
        return b ? a == std::string_view(*b) : !a.has_value();
    }
    friend bool operator==(const text_ref& a, const text_ref& b) {
        return a.has_value() == b.has_value() && a.view() == b.view();
    }

private:
    friend struct text_pool;
    void assign(const char* text, size_t length);
    void drop();
    uint32_t at_ = 0;  // position in the pool, 0 = none
};

// The archive-member bit of a file entry's disk word; the rest is the index.
constexpr uint32_t MEMBER_FLAG = 0x80000000u;
constexpr uint32_t DISK_MASK = 0x7fffffffu;

struct disk_entry {
    char name[12] = {};  // 11 characters blank padded, then NUL
    uint32_t total_bytes = 0;
    uint32_t free_bytes = 0;
    uint32_t file_count = 0;
    uint32_t subdir_count = 0;
    uint16_t date_indexed = 0;
    char bootable = 'N';  // 'Y', 'N', '?' (dummy entry)
};

struct file_entry {
    char name[9] = {};
    char ext[4] = {};
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
    uint32_t disk = 0;    // bit 31 member_flag, bits 0..30 disk index
    uint32_t parent = 0;  // subdir index, or archive's file index for a member
    text_ref comment;
    text_ref category;

    bool is_member() const { return (disk & MEMBER_FLAG) != 0; }
    uint32_t disk_index() const { return disk & DISK_MASK; }
    bool is_id_entry() const { return !is_member() && name[0] == 0 && ext[0] == 'I' && ext[1] == 'D' && ext[2] == 0; }
};

// The texts of the file entries: each a 16-bit length and its bytes, stored
// one after another. Replaced texts stay as garbage until it outweighs the
// rest, when the live texts are packed and the refs in file_table rewritten.
struct text_pool {
    char* bytes = nullptr;
    size_t size = 0;  // bytes in use; 0 or from 2 on, so no text is at 0
    size_t capacity = 0;
    size_t garbage = 0;  // bytes of texts known to be dropped
    // Storing a text that would take the bytes in use past this fails as
    // out of memory (tests of the out-of-memory paths).
    size_t limit = std::numeric_limits<size_t>::max();
    text_pool() = default;
    text_pool(const text_pool&) = delete;
    text_pool& operator=(const text_pool&) = delete;
    text_pool& operator=(text_pool&& other) noexcept;
    ~text_pool();
    // Room for `more` bytes of texts ahead of time; may throw std::bad_alloc.
    void reserve(size_t more);
    void clear();  // drops every text; the refs in file_table become none
    void pack();   // drops the garbage now
};

struct Catalogue {
    std::vector<disk_entry> disk_table;                    // size cap_disks
    std::vector<uint32_t> subdir_disks;                    // size cap_subdirs
    std::vector<std::optional<std::string>> subdir_names;  // size cap_subdirs
    std::vector<file_entry> file_table;                    // size cap_files
    uint32_t disk_total = 0, subdir_total = 0, file_total = 0;
    uint32_t cap_disks = 0, cap_subdirs = 0, cap_files = 0;
    bool unsaved_changes = false;
    // Rows of the file and subdirectory tables in disk order, each file row
    // in a directory of its own disk. Indexing and removing keep it so; the
    // loader clears it for a file that is not, and the tables are then
    // walked whole.
    bool grouped = true;
    text_pool texts;
};

extern Catalogue catalogue;
extern bool stop_flag;
// The day the program runs on, as start-up read or asked it: year - 1900,
// month, day. Disks are dated with it when they are indexed.
extern uint16_t today[3];

// Copies a short text in a few word moves; a string instruction or a call
// costs more than the copy at these lengths.
inline void copy_short(char* dst, const char* src, size_t n) {
    if (n >= 16) {
        for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(dst + i, src + i, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

inline void text_ref::emplace(const char* text, size_t length) {
    text_pool& p = catalogue.texts;
    const size_t end = p.size + 2 + length;
    if (at_ != 0 || p.size == 0 || length > 0xFFFF || end > p.capacity || end > p.limit) {
        assign(text, length);
        return;
    }
    char* at = p.bytes + p.size;
    at[0] = static_cast<char>(length & 0xFF);
    at[1] = static_cast<char>(length >> 8);
    copy_short(at + 2, text, length);
    at_ = static_cast<uint32_t>(p.size);
    p.size = end;
}

// The rows of committed disks. While a disk is being indexed its rows stand
// at the end of the file and subdirectory tables with its disk index equal
// to disk_total, counted before the disk is; these leave them out.
uint32_t committed_files();
uint32_t committed_subdirs();

// The file rows [first, last) that may belong to disk k: its own rows when
// the tables are grouped, else all of them.
struct row_range {
    uint32_t first, last;
};
row_range disk_file_rows(uint32_t k);

int commit_file();
int commit_subdir();
int disk_room();
void free_catalogue();
void make_root();
int remove_disk(const char* name, const char* word, int first);
// Removes every disk k with gone[k] set, with its directories and file
// rows, in one pass over each table; the rest close up in order, renumbered
// as remove_disk would leave them. Says nothing. 1 when memory for the
// renumbering runs out (nothing changed) or gone is shorter than the disks.
int remove_marked_disks(const std::vector<bool>& gone);
// The largest tables the 31-bit indices address; memory decides below that.
constexpr uint32_t MAX_FILES = DISK_MASK, MAX_SUBDIRS = DISK_MASK, MAX_DISKS = DISK_MASK;
// Bytes the tables of these capacities take.
uint64_t table_bytes(uint32_t files, uint32_t subdirs, uint32_t disks);
// Tables of `files` / `subdirs` / `disks` entries, zero-filled, and the
// subset index array; false (and no tables) when a limit is out of bounds
// (files at least 1, subdirectories at least 2, none above the maxima), the
// tables would take more than the largest free block, or memory runs out.
bool allocate_tables(uint32_t files, uint32_t subdirs, uint32_t disks);
void release_tables();  // frees the five arrays; cap_* and the totals become 0
// 0 when the catalogue holds a disk (a file), else "No disks in database"
// ("No files in database") is told without waiting and 1 returned.
int require_disks();
int require_files();

// How the tables talk to the user without knowing the screen; the programs
// connect the console here at start (connect_file_services). A null service
// drops the text; results and stop_flag are the same either way.
// - message: show_msg, for a full table ("Reached limit of %d files",
//   waiting for a key) or an empty catalogue (not waiting).
// - write, newline: text at the cursor, for "Freeing previously used
//   space..." and "Volume NAME replaced".
// - progress: how far a long run has got ("Loading", 65536 of 1000000;
//   total 0 when not known), called every PROGRESS_STRIDE entries, and with
//   done = total at the end of a run that long; the service shows it a few
//   times a second at most and clears it at the end.
struct catalogue_ui_services {
    void (*message)(const char* text, bool wait) = nullptr;
    void (*write)(const char* text) = nullptr;
    void (*newline)() = nullptr;
    void (*progress)(const char* what, uint32_t done, uint32_t total) = nullptr;
};

// Entries between two progress calls.
constexpr uint32_t PROGRESS_STRIDE = 1u << 16;
inline void report_progress(const char* what, uint32_t done, uint32_t total);
extern catalogue_ui_services catalogue_ui;

inline void report_progress(const char* what, uint32_t done, uint32_t total) {
    if (catalogue_ui.progress) catalogue_ui.progress(what, done, total);
}

// Back to the program's initial state (tests).
void reset_catalogue();

}  // namespace tal
