#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/catalogue.h"
#include "core/database.h"
#include "core/db_decode.h"
#include "platform/le_fields.h"

namespace tal {

namespace {

using namespace db_detail;

class RecordWindow {
public:
    explicit RecordWindow(in_stream& in) : in_(in) {}

    // Before each record: keeps at least kLow bytes ahead while the stream has them.
    void top_up() {
        size_t left = static_cast<size_t>(end_ - next_);
        if (left >= kLow || at_end_) return;
        if (left) std::memmove(buf_, next_, left);
        size_t want = kSize - left;
        size_t got = in_.read(buf_ + left, want);
        if (got < want) at_end_ = true;
        next_ = buf_;
        end_ = next_ + left + got;
    }
    size_t read(void* dest, size_t n) {
        size_t here = std::min(n, static_cast<size_t>(end_ - next_));
        std::memcpy(dest, next_, here);
        next_ += here;
        return here == n ? n : here + in_.read(static_cast<uint8_t*>(dest) + here, n - here);
    }
    bool byte(uint8_t& b) {
        if (next_ < end_) {
            b = *next_++;
            return true;
        }
        return in_.byte(b);
    }
    // A record's fixed part that the window's end cuts, zero-filled when
    // the data ends inside it.
    [[gnu::noinline]] bool fixed_across_end(uint8_t* b, size_t width) {
        size_t got = read(b, width);
        if (got < width) std::memset(b + got, 0, width - got);
        return got == width;
    }
    // The next n bytes when the window holds them, else nullptr.
    const uint8_t* take(size_t n) {
        if (static_cast<size_t>(end_ - next_) < n) return nullptr;
        const uint8_t* p = next_;
        next_ += n;
        return p;
    }
    // A text field inside the window; else the general way.
    bool text_field(text_ref& text) {
        if (end_ - next_ >= 2) {
            if (*next_ == ' ') {
                ++next_;
                text.reset();
                return true;
            }
            if (const uint8_t* lf = find_lf(next_ + 1, end_)) {
                size_t len = static_cast<size_t>(lf - (next_ + 1));
                text.emplace(reinterpret_cast<const char*>(next_ + 1), std::min(len, DB_LINE_MAX));
                next_ += len + 2;
                return true;
            }
        }
        return text_field_from(*this, text);
    }
    bool text_line(text_ref& text, size_t max) {
        size_t avail = static_cast<size_t>(end_ - next_);
        if (const void* lf = std::memchr(next_, '\n', avail)) {
            size_t len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - next_);
            text.emplace(reinterpret_cast<const char*>(next_), std::min(len, max));
            next_ += len + 1;
            return true;
        }
        // The rest of the window, then the stream up to the LF, within `max` in all.
        std::string out(reinterpret_cast<const char*>(next_), std::min(avail, max));
        next_ = end_;
        std::string more;
        bool found = in_.line(more, max - out.size());
        out += more;
        text = out;
        return found;
    }

private:
    static constexpr size_t kSize = 1u << 17;
    static constexpr size_t kLow = 4096;  // longer than nearly every record
    // Not from the heap: a large request there first merges the small
    // blocks that the freed catalogue left, which the new texts would reuse.
    alignas(64) static uint8_t buf_[kSize];
    in_stream& in_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool at_end_ = false;
};

alignas(64) uint8_t RecordWindow::buf_[RecordWindow::kSize];

}  // namespace

// --- Loading ---------------------------------------------------------------------

namespace {

std::string describe(const char* name, const char* ext, uint32_t disk) {
    const Catalogue& c = catalogue;
    char buf[64];
    const char* disk_name = disk < c.disk_table.size() ? c.disk_table[disk].name : "";
    std::snprintf(buf, sizeof buf, "%.8s.%.3s on %.11s", name, ext, disk_name);
    return buf;
}

// One load in progress: where the file's rows go (behind the catalogue's
// when merging) and how many slots of each table it has written.
struct load_run {
    load_info& info;
    bool merge = false;
    uint32_t base_d = 0, base_s = 0, base_f = 0;
    uint32_t disks_touched = 0, subdirs_touched = 0, files_touched = 0;
    bool grouped = true;  // rows in disk order, each in a directory of its disk
};

// Back to the state before the load: nothing of this file stays.
int undo(const load_run& run, int result) {
    Catalogue& c = catalogue;
    for (uint32_t i = 0; i < run.files_touched; ++i) {
        c.file_table[run.base_f + i].comment.reset();
        c.file_table[run.base_f + i].category.reset();
    }
    for (uint32_t j = 0; j < run.subdirs_touched; ++j) {
        c.subdir_names[run.base_s + j].reset();
        c.subdir_disks[run.base_s + j] = 0;
    }
    for (uint32_t i = 0; i < run.disks_touched; ++i) c.disk_table[run.base_d + i] = disk_entry{};
    c.disk_total = run.base_d;
    c.subdir_total = run.base_s;
    c.file_total = run.base_f;
    if (c.subdir_total == 0) make_root();
    return result;
}

// Magic, version and counts; the counts must fit the tables.
int read_header(in_stream& in, load_run& run, db_header& h) {
    const Catalogue& c = catalogue;
    load_info& info = run.info;
    int header = get_header(in, h);
    if (header == HEADER_NOT_DATABASE) return LOAD_NOT_DATABASE;
    if (header != HEADER_OK) return LOAD_READ_ERROR;
    info.release1 = h.release1;
    // Without its Root record a file cannot be placed.
    if (h.subdirs == 0) return LOAD_READ_ERROR;

    info.large = h.layout == db_layout::large;
    // In 64 bits: a large file's counts may pass 32 bits added to the tables'.
    const uint64_t disks = uint64_t{run.base_d} + h.disks;
    const uint64_t subdirs = uint64_t{run.base_s} + h.subdirs - (run.merge ? 1 : 0);
    const uint64_t files = uint64_t{run.base_f} + h.files;
    info.need_disks = static_cast<uint32_t>(std::min<uint64_t>(disks, UINT32_MAX));
    info.need_subdirs = static_cast<uint32_t>(std::min<uint64_t>(subdirs, UINT32_MAX));
    info.need_files = static_cast<uint32_t>(std::min<uint64_t>(files, UINT32_MAX));
    if (disks > c.cap_disks || subdirs >= c.cap_subdirs || files >= c.cap_files) return LOAD_TOO_LARGE;
    return LOAD_OK;
}

int read_disks(in_stream& in, load_run& run, const db_header& h) {
    Catalogue& c = catalogue;
    for (uint32_t i = 0; i < h.disks; ++i) {
        const uint32_t at = run.base_d + i;
        run.info.nv = static_cast<int>(at);
        db_disk d;
        run.disks_touched = i + 1;
        if (!get_disk(in, h.layout, d)) return LOAD_READ_ERROR;
        disk_entry& e = c.disk_table[at];
        std::memcpy(e.name, d.name, sizeof e.name);
        e.total_bytes = d.total_bytes;
        e.free_bytes = d.free_bytes;
        e.file_count = d.file_count;
        e.subdir_count = d.subdir_count;
        e.date_indexed = d.date_indexed;
        e.bootable = d.bootable;
    }
    return LOAD_OK;
}

// The subdirectory records; a merge skips the file's own Root.
int read_subdirs(in_stream& in, load_run& run, const db_header& h) {
    Catalogue& c = catalogue;
    uint32_t disk = 0;
    std::string path;
    uint32_t first = 0;
    if (run.merge) {
        if (!get_subdir(in, h.layout, disk, path)) return LOAD_READ_ERROR;
        first = 1;
    }
    for (uint32_t j = first; j < h.subdirs; ++j) {
        const uint32_t at = run.base_s + j - first;
        run.info.ns = static_cast<int>(at);
        run.subdirs_touched = j - first + 1;
        if (!get_subdir(in, h.layout, disk, path)) return LOAD_READ_ERROR;
        const uint64_t owner = uint64_t{disk} + run.base_d;
        // A disk index outside the table would be followed by every listing.
        if (owner >= run.info.need_disks && !(at == 0 && owner == 0)) return LOAD_READ_ERROR;
        if (at > 0 && owner < c.subdir_disks[at - 1] && at - 1 > 0) run.grouped = false;
        c.subdir_disks[at] = static_cast<uint32_t>(owner);
        c.subdir_names[at].emplace(std::move(path));
    }
    return LOAD_OK;
}

// Names the last good and the first bad file record for the error message.
void note_bad_file(load_info& info, uint32_t at, const char* name, const char* ext, uint32_t disk) {
    info.nf = static_cast<int>(at);
    if (at == 0) return;
    const file_entry& prev = catalogue.file_table[at - 1];
    info.have_last_good = true;
    info.last_good = describe(prev.name, prev.ext, prev.disk_index());
    info.first_bad = describe(name, ext, disk);
}

// The file records, the bulk of the file, cut out of the record window; one
// loop per layout, so the standard one stays as tight as it was.
template <db_layout Layout>
int read_files(in_stream& in, load_run& run, const db_header& h) {
    constexpr bool kLarge = Layout == db_layout::large;
    constexpr size_t kFixed = kLarge ? 29 : kStandardFixed;
    Catalogue& c = catalogue;
    load_info& info = run.info;
    const bool merge = run.merge;
    const uint32_t base_d = run.base_d, base_s = run.base_s, base_f = run.base_f;
    RecordWindow win(in);
    // Each text takes as many bytes in the pool as in the file, so the
    // rest of the file is room enough; without it the pool grows as it goes.
    try {
        c.texts.reserve(std::min<size_t>(in.remaining_hint(), size_t{h.files} * 2 * (DB_LINE_MAX + 2)));
    } catch (const std::bad_alloc&) {
    }
    // Slots past the ones read hold nothing of the catalogue, so the
    // undo may clear them all; the counters stay out of the loop.
    run.files_touched = h.files;
    uint64_t last_disk = base_f > 0 ? c.file_table[base_f - 1].disk_index() : 0;
    for (uint32_t k = 0; k < h.files; ++k) {
        const uint32_t at = base_f + k;
        if ((k & (PROGRESS_STRIDE - 1)) == 0 && k != 0) report_progress("Loading", k, h.files);
        win.top_up();
        // The fixed part, read where it lies in the window.
        uint8_t cut[kFixed];
        bool whole = true;
        const uint8_t* b = win.take(kFixed);
        if (b == nullptr) {
            whole = win.fixed_across_end(cut, kFixed);
            b = cut;
        }
        bool member;
        uint64_t d;
        uint64_t parent;
        if constexpr (kLarge) {
            const uint32_t disk_word = read_le32(b + 21);
            member = (disk_word & DB_LARGE_MEMBER) != 0;
            d = uint64_t{disk_word & ~DB_LARGE_MEMBER} + base_d;
            parent = read_le32(b + 25);
        } else {
            const uint16_t disk_word = read_le16(b + 21);
            member = (disk_word & DB_STANDARD_MEMBER) != 0;
            d = uint64_t{static_cast<uint32_t>(disk_word & DB_STANDARD_DISK_MASK)} + base_d;
            parent = read_le16(b + 23);
        }
        if (merge) {
            if (member)
                parent += base_f;
            else if (parent != 0)
                parent += base_s - 1;
        }
        // References that leave the tables (or point forward to an
        // archive not yet read) cannot be kept.
        bool bad_ref = d >= info.need_disks || (member ? parent >= at : parent >= info.need_subdirs);
        if (!whole || bad_ref) {
            db_file_fixed f;
            decode_fixed(b, Layout, f);
            note_bad_file(info, at, f.name, f.ext, static_cast<uint32_t>(std::min<uint64_t>(d, UINT32_MAX)));
            if (h.files >= PROGRESS_STRIDE) report_progress("Loading", h.files, h.files);
            return LOAD_READ_ERROR;
        }
        file_entry& e = c.file_table[at];
        std::memcpy(e.name, b, 8);
        e.name[8] = 0;
        std::memcpy(e.ext, b + 9, 3);
        e.ext[3] = 0;
        e.date = read_le16(b + 13);
        e.time = read_le16(b + 15);
        e.size = read_le32(b + 17);
        e.disk = static_cast<uint32_t>(d) | (member ? MEMBER_FLAG : 0);
        e.parent = static_cast<uint32_t>(parent);
        if (info.consistent && !member && parent != 0 && c.subdir_disks[parent] != d) {
            info.consistent = false;
            info.first_bad_disk = static_cast<uint32_t>(d);
        }
        if (d < last_disk) run.grouped = false;
        last_disk = d;
        bool fields = win.text_field(e.comment);
        if (fields) {
            if (h.release1)
                e.category.reset();
            else
                fields = win.text_field(e.category);
        }
        if (!fields) {
            note_bad_file(info, at, e.name, e.ext, static_cast<uint32_t>(d));
            if (h.files >= PROGRESS_STRIDE) report_progress("Loading", h.files, h.files);
            return LOAD_READ_ERROR;
        }
    }
    if (h.files >= PROGRESS_STRIDE) report_progress("Loading", h.files, h.files);
    return LOAD_OK;
}

}  // namespace

int read_catalogue(in_stream& in, load_info& info) {
    Catalogue& c = catalogue;
    load_run run{info};
    run.merge = info.merge;
    if (run.merge) {
        run.base_d = c.disk_total;
        run.base_s = c.subdir_total;
        run.base_f = c.file_total;
    }
    try {
        db_header h;
        int result = read_header(in, run, h);
        if (result == LOAD_OK) result = read_disks(in, run, h);
        if (result == LOAD_OK) result = read_subdirs(in, run, h);
        if (result == LOAD_OK)
            result = h.layout == db_layout::large ? read_files<db_layout::large>(in, run, h)
                                                  : read_files<db_layout::standard>(in, run, h);
        if (result != LOAD_OK) return undo(run, result);
        c.disk_total = info.need_disks;
        c.subdir_total = info.need_subdirs;
        c.file_total = info.need_files;
        c.grouped = c.grouped && run.grouped && info.consistent;
        return LOAD_OK;
    } catch (const std::bad_alloc&) {
        return undo(run, LOAD_NO_MEMORY);
    }
}

}  // namespace tal
