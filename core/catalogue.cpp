#include "core/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/subset_store.h"
#include "platform/platform.h"

namespace tal {

Catalogue catalogue;
bool stop_flag = false;
uint16_t today[3] = {0, 1, 1};
catalogue_ui_services catalogue_ui;

namespace {

int limit_reached(const char* format, uint32_t capacity) {
    char msg[64];
    std::snprintf(msg, sizeof msg, format, static_cast<unsigned>(capacity));
    if (catalogue_ui.message) catalogue_ui.message(msg, true);
    stop_flag = true;
    return 1;
}

void write_text(const char* text) {
    if (catalogue_ui.write) catalogue_ui.write(text);
}

int refuse(const char* text) {
    if (catalogue_ui.message) catalogue_ui.message(text, false);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts

namespace {

constexpr size_t kTextHeader = 2;  // the 16-bit length
constexpr size_t kMaxText = 0xFFFF;
constexpr size_t kFirstPool = 64 * 1024;

size_t text_length(const char* at) {
    return static_cast<unsigned char>(at[0]) | static_cast<size_t>(static_cast<unsigned char>(at[1])) << 8;
}

// Visits every ref in the file table, the slots past the totals included:
// a load fills slots before it counts them.
template <class F>
void for_each_ref(F&& f) {
    for (file_entry& e : catalogue.file_table) {
        f(e.comment);
        f(e.category);
    }
}

}  // namespace

std::string_view text_ref::view() const {
    const text_pool& p = catalogue.texts;
    if (at_ == 0 || at_ + kTextHeader > p.size) return {};
    const char* at = p.bytes + at_;
    size_t n = text_length(at);
    if (at_ + kTextHeader + n > p.size) return {};
    return {at + kTextHeader, n};
}

void text_ref::drop() {
    catalogue.texts.garbage += kTextHeader + view().size();
    at_ = 0;
}

void text_ref::assign(const char* text, size_t length) {
    text_pool& p = catalogue.texts;
    length = std::min(length, kMaxText);
    const size_t need = kTextHeader + length;
    // A text taken from the pool itself must survive the pool moving.
    std::string copy;
    if (length > 0 && p.bytes != nullptr && text >= p.bytes && text < p.bytes + p.size) {
        copy.assign(text, length);
        text = copy.data();
    }
    if (std::max(p.size, kTextHeader) + need > p.limit) throw std::bad_alloc();
    if (p.size + need > p.capacity) p.reserve(need);
    reset();
    if (p.size == 0) p.size = kTextHeader;  // nothing is at position 0
    char* at = p.bytes + p.size;
    at[0] = static_cast<char>(length & 0xFF);
    at[1] = static_cast<char>(length >> 8);
    if (length > 0) std::memcpy(at + kTextHeader, text, length);
    at_ = static_cast<uint32_t>(p.size);
    p.size += need;
}

text_pool::~text_pool() { std::free(bytes); }

text_pool& text_pool::operator=(text_pool&& other) noexcept {
    std::swap(bytes, other.bytes);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
    std::swap(garbage, other.garbage);
    std::swap(limit, other.limit);
    return *this;
}

void text_pool::reserve(size_t more) {
    const size_t used = std::max(size, kTextHeader);
    if (used + more <= capacity) return;
    if (garbage > used / 2) {
        pack();
        if (size + more <= capacity) return;
    }
    size_t want = std::max({kFirstPool, capacity * 2, std::max(size, kTextHeader) + more});
    // Positions are 32-bit.
    if (want > 0xFFFFFFFFu) want = 0xFFFFFFFFu;
    if (std::max(size, kTextHeader) + more > want) throw std::bad_alloc();
    // Positions do not change when the block grows, so the refs stay.
    auto* grown = static_cast<char*>(std::realloc(bytes, want));
    if (grown == nullptr) throw std::bad_alloc();
    bytes = grown;
    capacity = want;
}

void text_pool::pack() {
    if (size == 0) return;
    size_t live = kTextHeader;
    for_each_ref([&](text_ref& r) {
        if (r.at_ != 0) live += kTextHeader + r.view().size();
    });
    auto* packed = static_cast<char*>(std::malloc(std::max(live, capacity)));
    if (packed == nullptr) return;  // keeps the garbage; the next growth asks again
    size_t at = kTextHeader;
    packed[0] = packed[1] = 0;
    for_each_ref([&](text_ref& r) {
        if (r.at_ == 0) return;
        std::string_view v = r.view();
        packed[at] = static_cast<char>(v.size() & 0xFF);
        packed[at + 1] = static_cast<char>(v.size() >> 8);
        if (!v.empty()) std::memcpy(packed + at + kTextHeader, v.data(), v.size());
        r.at_ = static_cast<uint32_t>(at);
        at += kTextHeader + v.size();
    });
    std::free(bytes);
    bytes = packed;
    capacity = std::max(live, capacity);
    size = at;
    garbage = 0;
}

void text_pool::clear() {
    for_each_ref([](text_ref& r) { r.at_ = 0; });
    size = 0;
    garbage = 0;
}

// ---------------------------------------------------------------------------

int commit_file() {
    Catalogue& c = catalogue;
    ++c.file_total;
    if (c.file_total < c.cap_files) {
        if ((c.file_total & (PROGRESS_STRIDE - 1)) == 0) report_progress("Indexed", c.file_total, 0);
        return 0;
    }
    --c.file_total;
    return limit_reached("Reached limit of %u files", c.cap_files);
}

uint32_t committed_files() {
    const Catalogue& c = catalogue;
    uint32_t n = c.file_total;
    while (n > 0 && c.file_table[n - 1].disk_index() >= c.disk_total) --n;
    return n;
}

uint32_t committed_subdirs() {
    const Catalogue& c = catalogue;
    uint32_t n = c.subdir_total;
    // Root stays whatever it says.
    while (n > 1 && c.subdir_disks[n - 1] >= c.disk_total) --n;
    return n;
}

int commit_subdir() {
    Catalogue& c = catalogue;
    ++c.subdir_total;
    if (c.subdir_total < c.cap_subdirs) return 0;
    --c.subdir_total;
    return limit_reached("Reached limit of %u subdirectories", c.cap_subdirs);
}

int disk_room() {
    if (catalogue.disk_total < catalogue.cap_disks) return 0;
    return limit_reached("Reached limit of %u disks", catalogue.cap_disks);
}

void free_catalogue() {
    Catalogue& c = catalogue;
    bool report = c.disk_total != 0;
    if (report) write_text("Freeing previously used space...");
    for (uint32_t i = 0; i < c.subdir_total && i < c.subdir_names.size(); ++i) c.subdir_names[i].reset();
    // Every slot's texts, the work slot's too: a build stopped by a limit may
    // have left some there.
    c.texts.clear();
    c.file_total = c.disk_total = c.subdir_total = 0;
    c.grouped = true;
    if (report && catalogue_ui.newline) catalogue_ui.newline();
}

void make_root() {
    Catalogue& c = catalogue;
    if (c.cap_subdirs == 0) return;
    c.subdir_names[0] = "Root";
    c.subdir_disks[0] = 0;
    c.subdir_total = 1;
}

namespace {

// Runs of removed rows, in old indices and ascending order; tables grouped
// by disk give one run. new index = old index - rows removed below it.
class removed_runs {
public:
    void add(uint32_t at) {
        if (!runs_.empty() && runs_.back().end == at)
            ++runs_.back().end;
        else
            runs_.push_back({at, at + 1, count_});
        ++count_;
    }
    void add_run(uint32_t start, uint32_t end) {
        if (start == end) return;
        if (!runs_.empty() && runs_.back().end == start)
            runs_.back().end = end;
        else
            runs_.push_back({start, end, count_});
        count_ += end - start;
    }
    void reserve(size_t runs) { runs_.reserve(runs); }
    uint32_t count() const { return count_; }
    bool contains(uint32_t old) const {
        auto it =
            std::upper_bound(runs_.begin(), runs_.end(), old, [](uint32_t v, const run& r) { return v < r.start; });
        return it != runs_.begin() && old < (it - 1)->end;
    }
    // The new index of a row that was not removed.
    uint32_t renumber(uint32_t old) const {
        if (runs_.empty() || old < runs_.front().start) return old;
        if (old >= runs_.back().end) return old - count_;
        auto it =
            std::upper_bound(runs_.begin(), runs_.end(), old, [](uint32_t v, const run& r) { return v < r.start; });
        const run& r = *(it - 1);  // the last run starting at or below `old`
        return old - r.before - (std::min(old, r.end) - r.start);
    }

private:
    struct run {
        uint32_t start, end;  // [start, end)
        uint32_t before;      // rows removed below start
    };
    std::vector<run> runs_;
    uint32_t count_ = 0;
};

// Disk k's rows in grouped tables: one run in each table, found by binary
// search; only the rows behind them move, and the rows before them point
// below them.
void remove_grouped_rows(uint32_t k) {
    Catalogue& c = catalogue;
    auto first_dir_of = [&](uint32_t disk) {
        return static_cast<uint32_t>(
            std::lower_bound(c.subdir_disks.begin() + 1, c.subdir_disks.begin() + c.subdir_total, disk) -
            c.subdir_disks.begin());
    };
    const uint32_t sa = first_dir_of(k), sb = first_dir_of(k + 1), dirs = sb - sa;
    const row_range rows = disk_file_rows(k);
    const uint32_t a = rows.first, b = rows.last, files = b - a;

    for (uint32_t j = sa; j < sb; ++j) c.subdir_names[j].reset();
    for (uint32_t j = sb; j < c.subdir_total; ++j) {
        c.subdir_disks[j - dirs] = c.subdir_disks[j] - 1;
        // Not onto itself: a moved-from name would be lost when the disk
        // had no directories.
        if (dirs != 0) c.subdir_names[j - dirs] = std::move(c.subdir_names[j]);
    }
    for (uint32_t j = c.subdir_total - dirs; j < c.subdir_total; ++j) {
        c.subdir_names[j].reset();
        c.subdir_disks[j] = 0;
    }
    c.subdir_total -= dirs;

    for (uint32_t i = a; i < b; ++i) {
        c.file_table[i].comment.reset();
        c.file_table[i].category.reset();
    }
    for (uint32_t i = b; i < c.file_total; ++i) {
        file_entry& e = c.file_table[i];
        e.disk = (e.disk & MEMBER_FLAG) | (e.disk_index() - 1);
        if (e.is_member()) {
            if (e.parent >= b) e.parent -= files;
        } else if (e.parent >= sb) {
            e.parent -= dirs;
        }
        if (files != 0) c.file_table[i - files] = std::move(e);
    }
    for (uint32_t i = c.file_total - files; i < c.file_total; ++i) c.file_table[i] = file_entry{};
    c.file_total -= files;
}

}  // namespace

row_range disk_file_rows(uint32_t k) {
    const Catalogue& c = catalogue;
    if (!c.grouped) return {0, c.file_total};
    auto first_row_of = [&](uint32_t disk) {
        return static_cast<uint32_t>(
            std::partition_point(c.file_table.begin(), c.file_table.begin() + c.file_total,
                                 [disk](const file_entry& e) { return e.disk_index() < disk; }) -
            c.file_table.begin());
    };
    return {first_row_of(k), first_row_of(k + 1)};
}

int remove_disk(const char* name, const char* word, int first) {
    Catalogue& c = catalogue;
    if (first < 0) first = 0;
    uint32_t k = static_cast<uint32_t>(first);
    while (k < c.disk_total && std::strncmp(c.disk_table[k].name, name, 11) != 0) ++k;
    if (k >= c.disk_total) return 1;

    write_text("Volume ");
    write_text(name);
    write_text(" ");
    write_text(word);

    // A previous selection would name rows that move or go.
    prev_subset_valid = false;
    std::move(c.disk_table.begin() + k + 1, c.disk_table.begin() + c.disk_total, c.disk_table.begin() + k);
    --c.disk_total;
    c.disk_table[c.disk_total] = disk_entry{};

    if (c.grouped) {
        remove_grouped_rows(k);
        c.unsaved_changes = true;
        return 0;
    }

    // Subdirectories first, so the files' pass can renumber their parents.
    removed_runs gone_dirs;
    for (uint32_t j = 1; j < c.subdir_total; ++j) {
        const uint32_t disk = c.subdir_disks[j];
        if (disk == k) {
            gone_dirs.add(j);
            c.subdir_names[j].reset();
            continue;
        }
        const uint32_t to = j - gone_dirs.count();
        c.subdir_disks[to] = disk > k ? disk - 1 : disk;
        if (to != j) c.subdir_names[to] = std::move(c.subdir_names[j]);
    }
    for (uint32_t j = c.subdir_total - gone_dirs.count(); j < c.subdir_total; ++j) {
        c.subdir_names[j].reset();
        c.subdir_disks[j] = 0;
    }
    c.subdir_total -= gone_dirs.count();

    // One pass over the files: the disk's rows go, the rest close up. A
    // member's archive lies below it, so it is renumbered already; a parent
    // among the removed rows (a member cut off from its archive) points at the
    // row that takes the archive's place, as before.
    removed_runs gone_files;
    const bool dirs_moved = gone_dirs.count() != 0;
    for (uint32_t i = 0; i < c.file_total; ++i) {
        file_entry& e = c.file_table[i];
        const uint32_t disk = e.disk_index();
        if (disk == k) {
            e.comment.reset();
            e.category.reset();
            gone_files.add(i);
            continue;
        }
        if (disk > k) e.disk = (e.disk & MEMBER_FLAG) | (disk - 1);
        if (e.is_member()) {
            if (e.parent < i) e.parent = gone_files.renumber(e.parent);
        } else if (dirs_moved && e.parent != 0) {
            // A directory of the removed disk (a row that disagrees with
            // its directory) leaves the row in the root.
            e.parent = gone_dirs.contains(e.parent) ? 0 : gone_dirs.renumber(e.parent);
        }
        if (gone_files.count()) c.file_table[i - gone_files.count()] = std::move(e);
    }
    for (uint32_t i = c.file_total - gone_files.count(); i < c.file_total; ++i) c.file_table[i] = file_entry{};
    c.file_total -= gone_files.count();

    c.unsaved_changes = true;
    return 0;
}

int remove_marked_disks(const std::vector<bool>& gone) {
    Catalogue& c = catalogue;
    const uint32_t disks = c.disk_total;
    if (gone.size() < disks) return 1;
    std::vector<uint32_t> new_disk, new_dir;
    removed_runs gone_files;
    try {
        new_disk.resize(disks);
        new_dir.resize(c.subdir_total);
        // Grouped tables remove one run of rows per disk at most, so the
        // pass below cannot run out of memory half way.
        if (c.grouped) gone_files.reserve(static_cast<size_t>(std::count(gone.begin(), gone.begin() + disks, true)));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    constexpr uint32_t kGone = 0xFFFFFFFFu;
    uint32_t kept_disks = 0;
    for (uint32_t k = 0; k < disks; ++k) {
        new_disk[k] = gone[k] ? kGone : kept_disks;
        if (!gone[k]) c.disk_table[kept_disks++] = c.disk_table[k];
    }
    if (kept_disks == disks) return 0;
    for (uint32_t k = kept_disks; k < disks; ++k) c.disk_table[k] = disk_entry{};
    c.disk_total = kept_disks;
    prev_subset_valid = false;
    // A row of a disk beyond the table (never committed) keeps its place.
    auto disk_of = [&](uint32_t d) { return d < disks ? new_disk[d] : d - (disks - kept_disks); };

    // Root stays; the other directories of the removed disks go.
    uint32_t to = c.subdir_total > 0 ? 1 : 0;
    if (to) new_dir[0] = 0;
    for (uint32_t j = 1; j < c.subdir_total; ++j) {
        const uint32_t d = disk_of(c.subdir_disks[j]);
        if (d == kGone) {
            new_dir[j] = kGone;
            c.subdir_names[j].reset();
            continue;
        }
        new_dir[j] = to;
        c.subdir_disks[to] = d;
        if (to != j) c.subdir_names[to] = std::move(c.subdir_names[j]);
        ++to;
    }
    for (uint32_t j = to; j < c.subdir_total; ++j) {
        c.subdir_names[j].reset();
        c.subdir_disks[j] = 0;
    }
    c.subdir_total = to;

    // One pass over the files, a run of rows of one disk at a time: a kept
    // run moves down in one piece and is renumbered in place. A member's
    // archive lies below it; an archive that went (a member on another disk
    // than its archive) leaves the member pointing at the row in its place,
    // as remove_disk does.
    static_assert(std::is_trivially_copyable_v<file_entry>);
    file_entry* t = c.file_table.data();
    const uint32_t n = c.file_total, dirs = static_cast<uint32_t>(new_dir.size());
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n;) {
        const uint32_t raw = t[i].disk_index();
        uint32_t j = i + 1;
        while (j < n && t[j].disk_index() == raw) ++j;
        const uint32_t d = disk_of(raw);
        if (d == kGone) {
            // Without any text in the pool there is none to drop.
            if (c.texts.size != 0)
                for (uint32_t p = i; p < j; ++p) {
                    t[p].comment.reset();
                    t[p].category.reset();
                }
            gone_files.add_run(i, j);
            i = j;
            continue;
        }
        const uint32_t shift = i - kept, rows = j - i;
        if (shift != 0) std::memmove(static_cast<void*>(t + kept), t + i, size_t{rows} * sizeof(file_entry));
        for (uint32_t p = kept; p < kept + rows; ++p) {
            file_entry& e = t[p];
            e.disk = (e.disk & MEMBER_FLAG) | d;
            if (e.is_member()) {
                if (e.parent < p + shift) e.parent = e.parent >= i ? e.parent - shift : gone_files.renumber(e.parent);
            } else if (e.parent < dirs) {
                const uint32_t to_dir = new_dir[e.parent];
                e.parent = to_dir == kGone ? 0 : to_dir;
            }
        }
        // The slots the run left and did not cover again hold copies of its
        // text refs, which must not be dropped through them later: cleared
        // now, while they are at hand. With no text in the pool every ref is
        // none already.
        if (shift != 0 && c.texts.size != 0)
            for (uint32_t p = std::max(i, kept + rows); p < j; ++p) {
                t[p].comment = text_ref{};
                t[p].category = text_ref{};
            }
        kept += rows;
        i = j;
    }

    c.file_total = kept;
    c.unsaved_changes = true;
    return 0;
}

uint64_t table_bytes(uint32_t files, uint32_t subdirs, uint32_t disks) {
    return uint64_t{files} * (sizeof(file_entry) + sizeof(uint32_t)) +
           uint64_t{subdirs} * (sizeof(std::optional<std::string>) + sizeof(uint32_t)) +
           uint64_t{disks} * sizeof(disk_entry);
}

bool allocate_tables(uint32_t files, uint32_t subdirs, uint32_t disks) {
    release_tables();
    // One file slot is the work slot; the subdirectories need Root and a work slot.
    bool fits = files >= 1 && subdirs >= 2 && files <= MAX_FILES && subdirs <= MAX_SUBDIRS && disks <= MAX_DISKS &&
                table_bytes(files, subdirs, disks) <= platform::dos().largest_free_block();
    Catalogue& c = catalogue;
    if (fits) {
        try {
            c.file_table.resize(files);
            subset_index.resize(files);
            c.subdir_names.resize(subdirs);
            c.subdir_disks.resize(subdirs);
            c.disk_table.resize(disks);
        } catch (const std::bad_alloc&) {
            fits = false;
        }
    }
    if (!fits) {
        release_tables();
        return false;
    }
    c.cap_files = files;
    c.cap_subdirs = subdirs;
    c.cap_disks = disks;
    return true;
}

void release_tables() {
    Catalogue& c = catalogue;
    std::vector<disk_entry>().swap(c.disk_table);
    std::vector<uint32_t>().swap(c.subdir_disks);
    std::vector<std::optional<std::string>>().swap(c.subdir_names);
    c.texts.clear();
    std::vector<file_entry>().swap(c.file_table);
    std::vector<uint32_t>().swap(subset_index);
    subset_count = 0;
    c.cap_disks = c.cap_subdirs = c.cap_files = 0;
    // Without tables nothing can be counted.
    c.disk_total = c.subdir_total = c.file_total = 0;
    c.grouped = true;
}

int require_disks() { return catalogue.disk_total > 0 ? 0 : refuse("No disks in database"); }

int require_files() { return catalogue.file_total > 0 ? 0 : refuse("No files in database"); }

void reset_catalogue() {
    catalogue = Catalogue{};
    stop_flag = false;

    reset_subset_store();
}

}  // namespace tal
