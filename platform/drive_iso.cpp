#include "platform/drive_iso.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/clock.h"
#include "platform/drive_image.h"
#include "platform/le_fields.h"
#include "platform/short_names.h"

namespace tal::platform::drives {

namespace {

constexpr uint64_t BLOCK = 2048;
constexpr size_t MAX_DEPTH = 64;
// Far above any real directory (30,000 Rock Ridge entries take about 4 MiB);
// a bigger one is a damaged record, not worth reading.
constexpr uint64_t MAX_DIR_BYTES = uint64_t{64} << 20;
constexpr uint8_t FLAG_HIDDEN = 0x01;
constexpr uint8_t FLAG_ASSOCIATED = 0x04;  // a companion (Macintosh resource fork) of the file of its name
constexpr uint8_t FLAG_MULTI_EXTENT = 0x80;

// The library reports damaged images on stderr, over our screen.
void quiet_log(cdio_log_level_t, const char*) {}

void silence_library() {
    static const bool done = (cdio_log_set_handler(quiet_log), true);
    (void)done;
}

uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// The image file, shared by the drive and its open files.
struct ImageFd {
    int fd = -1;
    uint64_t bytes = 0;
    ~ImageFd() {
        if (fd >= 0) ::close(fd);
    }
};

// pread of exactly `n` bytes at `pos`; a read past the end of the image is
// sector not found.
int read_image(const ImageFd& img, uint64_t pos, uint8_t* dst, size_t n) {
    if (pos > img.bytes || n > img.bytes - pos) return CRIT_SECTOR_NOT_FOUND;
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(img.fd, dst + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CRIT_READ_FAULT;
        if (got == 0) return CRIT_SECTOR_NOT_FOUND;
        done += static_cast<size_t>(got);
    }
    return CRIT_NONE;
}

struct Extent {
    uint32_t lsn = 0;
    uint32_t size = 0;
};

struct Entry {
    std::string long_name;  // as the library gives it: the path component it resolves
    std::string name83;
    char fcb[11] = {};  // name83 as find-first patterns match it
    uint8_t attr = 0;
    uint16_t date = 0, time = 0;
    uint64_t size = 0;         // all extents together
    Extent first;              // file data; a directory's own extent
    std::vector<Extent> more;  // the file's further extents

    std::vector<Extent> extents() const {
        std::vector<Extent> all = {first};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

struct Dir {
    std::vector<Entry> entries;  // without "." and ".."
    uint16_t date = 0, time = 0;
};


// What the library does not give: each directory record's flags (hidden,
// more extents follow), with the extent and size that tie it to the
// library's entry.
struct RawRecord {
    uint32_t lsn = 0, size = 0;
    uint8_t flags = 0;
};

// Walks the records of a directory extent; false when one is malformed
// (shorter than its fixed part, a name that overruns it, or crossing a
// sector), which the library must never be given.
bool raw_records(const std::vector<uint8_t>& buf, std::vector<RawRecord>& out) {
    for (size_t sector = 0; sector < buf.size(); sector += BLOCK) {
        size_t off = 0;
        while (off < BLOCK) {
            const uint8_t* r = buf.data() + sector + off;
            uint8_t len = r[0];
            if (len == 0) break;  // the rest of the sector is padding
            if (len < 34 || off + len > BLOCK || 33u + r[32] > len) return false;
            RawRecord rec;
            rec.lsn = read_le32(r + 2);
            rec.size = read_le32(r + 10);
            rec.flags = r[25];
            out.push_back(rec);
            off += len;
        }
    }
    return true;
}

struct LibHandle {
    iso9660_t* iso = nullptr;
    ~LibHandle() {
        if (iso) iso9660_close(iso);
    }
};

class IsoFile final : public OpenFile {
public:
    IsoFile(std::shared_ptr<ImageFd> img, std::vector<Extent> extents, uint64_t size)
        : img_(std::move(img)), extents_(std::move(extents)), size_(size) {}

    long read_at(uint64_t pos, uint8_t* dst, size_t n, int& crit) override {
        if (pos >= size_) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
        size_t done = 0;
        uint64_t start = 0;  // of the extent in the file
        for (const Extent& e : extents_) {
            if (done == n) break;
            uint64_t at = pos + done;
            if (at < start + e.size) {
                uint64_t within = at - start;
                size_t take = static_cast<size_t>(std::min<uint64_t>(e.size - within, n - done));
                int rc = read_image(*img_, uint64_t{e.lsn} * BLOCK + within, dst + done, take);
                if (rc != CRIT_NONE) {
                    crit = rc;
                    return -DOSERR_FAIL_ON_INT24;
                }
                done += take;
            }
            start += e.size;
        }
        return static_cast<long>(done);
    }

    int64_t size() override { return static_cast<int64_t>(size_); }

private:
    std::shared_ptr<ImageFd> img_;
    std::vector<Extent> extents_;
    uint64_t size_;
};

class IsoDrive final : public Drive {
public:
    explicit IsoDrive(std::string path) : path_(std::move(path)) { silence_library(); }

    DiskFree disk_free(int& crit) override;
    int find(const Path& dir, const std::string& pattern, uint8_t mask, Search& out, int& crit) override;
    int label_find(char label[12], int& crit) override;
    LabelMedium label_medium() override { return LabelMedium::cdrom; }
    void idle() override {
        lib_.reset();
        img_.reset();
    }
    int open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) override;
    bool exists(const Path& path) override;

private:
    int mount();
    int image();
    int library(iso9660_t*& out);
    int list(const std::string& lib_path, const Extent& own, const Dir*& out, bool below = true);
    void read_below(const std::string& lib_path, const Dir& dir, size_t depth);
    int resolve(const Path& parts, size_t dirs, const Dir*& dir, bool& looped, std::string* lib_path);

    std::string path_;
    // What tells the image file apart from a changed one.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t size_ = 0;
    struct timespec mtime_ {};
    bool mounted_ = false;
    uint8_t extensions_ = ISO_EXTENSION_ALL;
    char label_[12] = {};
    uint32_t blocks_ = 0;  // volume space size
    Extent root_;
    // The directories read, by their extent: what the same records list is
    // the same, however many paths lead there.
    std::map<std::pair<uint32_t, uint32_t>, Dir> dirs_;
    uint64_t dir_bytes_ = 0;  // of directories read since the image was mounted
    std::vector<uint8_t> dir_buf_;
    std::vector<RawRecord> raw_;
    std::shared_ptr<ImageFd> img_;
    std::unique_ptr<LibHandle> lib_;
};

int IsoDrive::library(iso9660_t*& out) {
    if (!lib_) {
        auto h = std::make_unique<LibHandle>();
        h->iso = iso9660_open_ext(path_.c_str(), extensions_);
        if (!h->iso) return CRIT_UNKNOWN_MEDIA;
        lib_ = std::move(h);
    }
    out = lib_->iso;
    return CRIT_NONE;
}

// The image file open for reading. Only what is not yet read needs it, so a
// walk over directories already read opens nothing.
int IsoDrive::image() {
    if (img_) return CRIT_NONE;
    auto img = std::make_shared<ImageFd>();
    img->fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (img->fd < 0) return crit_of_open_errno(errno);
    struct stat fst;
    if (::fstat(img->fd, &fst) != 0) return CRIT_READ_FAULT;
    img->bytes = static_cast<uint64_t>(fst.st_size);
    img_ = std::move(img);
    return CRIT_NONE;
}

// The image's descriptors, read again when its file changed.
int IsoDrive::mount() {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
        mounted_ = false;
        return crit_of_open_errno(errno);
    }
    bool same = mounted_ && dev_ == st.st_dev && ino_ == st.st_ino && size_ == st.st_size &&
                mtime_.tv_sec == st.st_mtim.tv_sec && mtime_.tv_nsec == st.st_mtim.tv_nsec;
    if (!same) {
        mounted_ = false;
        dirs_.clear();
        dir_bytes_ = 0;
        lib_.reset();
        img_.reset();
    }
    if (same) return CRIT_NONE;
    int rc = image();
    if (rc != CRIT_NONE) return rc;
    if (!is_iso_image(path_)) return CRIT_UNKNOWN_MEDIA;

    // Rock Ridge names where the plain tree has them, else Joliet's.
    for (uint8_t mask :
         {static_cast<uint8_t>(ISO_EXTENSION_ALL & ~ISO_EXTENSION_JOLIET), static_cast<uint8_t>(ISO_EXTENSION_ALL)}) {
        lib_.reset();
        extensions_ = mask;
        iso9660_t* iso = nullptr;
        int rc = library(iso);
        if (rc != CRIT_NONE) return rc;
        iso9660_stat_t* root = iso9660_ifs_stat(iso, "/");
        if (!root) return CRIT_UNKNOWN_MEDIA;
        root_.lsn = static_cast<uint32_t>(root->lsn);
        root_.size = root->size;
        iso9660_stat_free(root);
        if (mask & ISO_EXTENSION_JOLIET) break;
        // The root's own entry carries the Rock Ridge marker; only a sane
        // root is handed to the library.
        bool rock = false;
        uint64_t bytes = (uint64_t{root_.size} + BLOCK - 1) / BLOCK * BLOCK;
        std::vector<uint8_t> buf(static_cast<size_t>(std::min(bytes, MAX_DIR_BYTES)));
        std::vector<RawRecord> raw;
        if (bytes <= MAX_DIR_BYTES &&
            read_image(*img_, uint64_t{root_.lsn} * BLOCK, buf.data(), buf.size()) == CRIT_NONE &&
            raw_records(buf, raw) && !raw.empty()) {
            if (CdioList_t* stats = iso9660_ifs_readdir(iso, "/")) {
                CdioListNode_t* first = _cdio_list_begin(stats);
                rock = first && static_cast<iso9660_stat_t*>(_cdio_list_node_data(first))->rr.b3_rock == yep;
                iso9660_filelist_free(stats);
            }
        }
        if (rock) break;
    }
    iso9660_t* iso = nullptr;
    rc = library(iso);
    if (rc != CRIT_NONE) return rc;
    iso9660_pvd_t pvd;
    if (!iso9660_ifs_read_pvd(iso, &pvd)) return CRIT_UNKNOWN_MEDIA;
    int space = iso9660_get_pvd_space_size(&pvd);
    blocks_ = space > 0 ? static_cast<uint32_t>(space) : 0;
    std::memset(label_, ' ', 11);
    label_[11] = 0;
    if (char* id = iso9660_get_volume_id(&pvd)) {
        std::string text = id;
        free(id);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        for (size_t i = 0; i < text.size() && i < 11; ++i) {
            char c = short_names::upper(std::string_view(&text[i], 1))[0];
            bool keeps = c == ' ' || short_names::is_valid_83(std::string(1, c));
            label_[i] = keeps ? c : '_';
        }
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = st.st_size;
    mtime_ = st.st_mtim;
    mounted_ = true;
    return CRIT_NONE;
}

// The directory the library knows as `lib_path`, whose extent is `own`;
// with `below`, every directory under it is read too while the image and
// the library are open (a walk comes to them next, and opening the library
// again for each costs more than reading it), their faults left for when
// they are read for themselves.
int IsoDrive::list(const std::string& lib_path, const Extent& own, const Dir*& out, bool below) {
    std::pair<uint32_t, uint32_t> key = {own.lsn, own.size};
    auto hit = dirs_.find(key);
    if (hit != dirs_.end()) {
        out = &hit->second;
        return CRIT_NONE;
    }
    uint64_t bytes = (uint64_t{own.size} + BLOCK - 1) / BLOCK * BLOCK;
    if (bytes > MAX_DIR_BYTES) return CRIT_SECTOR_NOT_FOUND;
    // Records that point at ever other extents could make a small image read
    // without end; no real disc has more directory than data.
    int rc = image();
    if (rc != CRIT_NONE) return rc;
    if (dir_bytes_ + bytes > 2 * img_->bytes + (uint64_t{1} << 20)) return CRIT_SECTOR_NOT_FOUND;
    dir_bytes_ += bytes;
    // Kept from one directory to the next: a walk reads hundreds.
    std::vector<uint8_t>& buf = dir_buf_;
    buf.resize(static_cast<size_t>(bytes));
    rc = read_image(*img_, uint64_t{own.lsn} * BLOCK, buf.data(), buf.size());  // a directory is small
    if (rc != CRIT_NONE) return rc;
    std::vector<RawRecord>& raw = raw_;
    raw.clear();
    if (!raw_records(buf, raw)) return CRIT_SECTOR_NOT_FOUND;

    Dir dir;
    if (!raw.empty()) {
        iso9660_t* iso = nullptr;
        rc = library(iso);
        if (rc != CRIT_NONE) return rc;
        CdioList_t* stats = iso9660_ifs_readdir(iso, lib_path.c_str());
        if (!stats) return CRIT_SECTOR_NOT_FOUND;
        bool plain = iso9660_ifs_get_joliet_level(iso) == 0;
        // The names the 8.3 names are made from: the long names themselves,
        // or plain names without their version.
        std::vector<std::string> shown;
        std::vector<bool> stripped;  // shown differs from the library's name
        dir.entries.reserve(raw.size());
        shown.reserve(raw.size());
        stripped.reserve(raw.size());
        size_t cursor = 0;
        const char* last = nullptr;  // the library's name of the last entry, while it has more extents to come
        bool last_kept = false;      // ... and whether that entry is one of ours
        CdioListNode_t* node;
        _CDIO_LIST_FOREACH(node, stats) {
            auto* s = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
            uint32_t lsn = static_cast<uint32_t>(s->lsn);
            uint8_t flags = 0;
            for (size_t j = cursor; j < raw.size(); ++j) {
                if (raw[j].lsn == lsn && raw[j].size == s->size) {
                    flags = raw[j].flags;
                    cursor = j + 1;
                    break;
                }
            }
            const char* name = s->filename;
            bool is_dir = s->type == iso9660_stat_s::_STAT_DIR;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                if (name[1] == 0) dos_stamp_from_tm(s->tm, dir.date, dir.time);
                last = nullptr;
                continue;
            }
            if (last && !is_dir && std::strcmp(last, name) == 0) {
                if (last_kept) {
                    Entry& e = dir.entries.back();
                    e.size += s->size;
                    e.more.push_back({lsn, s->size});
                }
                if (!(flags & FLAG_MULTI_EXTENT)) last = nullptr;
                continue;
            }
            last = !is_dir && (flags & FLAG_MULTI_EXTENT) ? name : nullptr;
            last_kept = name[0] != 0 && !(flags & FLAG_ASSOCIATED);
            if (!last_kept) continue;
            Entry& e = dir.entries.emplace_back();
            e.attr = is_dir ? (ATTR_DIRECTORY | ATTR_READONLY) : (ATTR_ARCHIVE | ATTR_READONLY);
            if (flags & FLAG_HIDDEN) e.attr |= ATTR_HIDDEN;
            dos_stamp_from_tm(s->tm, e.date, e.time);
            e.size = s->size;
            e.first = {lsn, s->size};
            std::string& text = shown.emplace_back(name);
            bool cut = false;
            if (plain && s->rr.b3_rock != yep) {
                // "README.TXT;1" is README.TXT, "EMPTY.;1" is EMPTY.
                size_t semi = text.rfind(';');
                cut = semi != std::string::npos || (!text.empty() && text.back() == '.');
                if (semi != std::string::npos) text.resize(semi);
                if (!text.empty() && text.back() == '.') text.pop_back();
                if (text.empty()) text = "_";
                if (cut) e.long_name = name;
            }
            stripped.push_back(cut);
        }
        std::vector<std::string> names = short_names::assign(shown);
        for (size_t i = 0; i < names.size(); ++i) {
            Entry& e = dir.entries[i];
            if (!stripped[i]) e.long_name = std::move(shown[i]);
            std::string fcb = short_names::to_fcb(names[i]);
            std::memcpy(e.fcb, fcb.data(), std::min(fcb.size(), sizeof e.fcb));
            e.name83 = std::move(names[i]);
        }
        iso9660_filelist_free(stats);
    }
    out = &dirs_.emplace(key, std::move(dir)).first->second;
    if (below) read_below(lib_path, *out, 1);
    return CRIT_NONE;
}

// Depth first, as a walk comes to them. A directory already read is not
// entered again, so a record that points back at an ancestor ends there.
void IsoDrive::read_below(const std::string& lib_path, const Dir& dir, size_t depth) {
    if (depth > MAX_DEPTH) return;
    for (const Entry& e : dir.entries) {
        if (!(e.attr & ATTR_DIRECTORY) || dirs_.count({e.first.lsn, e.first.size})) continue;
        std::string path = lib_path + e.long_name + "/";
        const Dir* sub = nullptr;
        if (list(path, e.first, sub, false) == CRIT_NONE) read_below(path, *sub, depth + 1);
    }
}

bool names_entry(const Entry& e, const std::string& component) {
    std::string up = short_names::upper(component);
    return e.name83 == up || short_names::upper(e.long_name) == up;
}

// The directory reached by the first `dirs` components of `parts`. `looped`
// when it leads back into one of its ancestors (or too deep): it reads as
// empty.
int IsoDrive::resolve(const Path& parts, size_t dirs, const Dir*& dir, bool& looped, std::string* lib_path) {
    int rc = mount();
    if (rc != CRIT_NONE) return rc;
    looped = false;
    std::string path = "/";
    std::vector<uint32_t> on_path = {root_.lsn};
    rc = list(path, root_, dir);
    if (rc != CRIT_NONE) return rc;
    for (size_t i = 0; i < dirs; ++i) {
        const Entry* hit = nullptr;
        for (const Entry& e : dir->entries) {
            if ((e.attr & ATTR_DIRECTORY) && names_entry(e, parts[i])) {
                hit = &e;
                break;
            }
        }
        if (!hit) return -DOSERR_PATH_NOT_FOUND;
        uint32_t lsn = hit->first.lsn;
        if (std::find(on_path.begin(), on_path.end(), lsn) != on_path.end() || on_path.size() > MAX_DEPTH) {
            looped = true;
            return i + 1 == dirs ? CRIT_NONE : -DOSERR_PATH_NOT_FOUND;
        }
        on_path.push_back(lsn);
        path += hit->long_name + "/";
        Extent own = hit->first;
        rc = list(path, own, dir);
        if (rc != CRIT_NONE) return rc;
    }
    if (lib_path) *lib_path = path;
    return CRIT_NONE;
}

// Splits a resolve result into the drive's answer: 0, a DOS error, or a fault.
int answer(int rc, int& crit) {
    if (rc == CRIT_NONE) return 0;
    if (rc < 0) return -rc;
    crit = rc;
    return DOSERR_FAIL_ON_INT24;
}

DiskFree IsoDrive::disk_free(int& crit) {
    int rc = mount();
    if (rc != CRIT_NONE) {
        crit = rc;
        return DiskFree{};
    }
    DiskFree out;
    out.sectors_per_cluster = 1;
    out.bytes_per_sector = BLOCK;
    out.total_clusters = blocks_;
    out.avail_clusters = 0;
    out.total_bytes = saturate(uint64_t{blocks_} * BLOCK);
    out.free_bytes = 0;
    return out;
}

int IsoDrive::find(const Path& dir, const std::string& pattern, uint8_t mask, Search& s, int& crit) {
    const Dir* d = nullptr;
    bool looped = false;
    int rc = answer(resolve(dir, dir.size(), d, looped, nullptr), crit);
    if (rc != 0) return rc;
    std::string want = short_names::pattern_to_fcb(pattern);
    if (mask & ATTR_VOLUME) {
        if (dir.empty() && std::string_view(label_, 11) != std::string(11, ' ') &&
            short_names::fcb_match(want, std::string_view(label_, 11)))
            s.items.push_back(make_found(short_names::label_to_name(label_).c_str(), ATTR_VOLUME, d->date, d->time, 0));
        return 0;
    }
    if (looped) return 0;
    if (!dir.empty() && (mask & ATTR_DIRECTORY)) {
        for (const char* dots : {".", ".."}) {
            if (short_names::fcb_match(want, short_names::to_fcb(dots)))
                s.items.push_back(make_found(dots, ATTR_DIRECTORY | ATTR_READONLY, d->date, d->time, 0));
        }
    }
    for (const Entry& e : d->entries) {
        if (!wanted(e.attr, mask) || !short_names::fcb_match(want, std::string_view(e.fcb, sizeof e.fcb))) continue;
        uint32_t size = (e.attr & ATTR_DIRECTORY) ? 0 : saturate(e.size);
        s.items.push_back(make_found(e.name83.c_str(), e.attr, e.date, e.time, size));
    }
    return 0;
}

int IsoDrive::label_find(char label[12], int& crit) {
    int rc = mount();
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    if (std::string_view(label_, 11) == std::string(11, ' ')) return DOSERR_NO_MORE_FILES;
    std::memcpy(label, label_, 12);
    return 0;
}

int IsoDrive::open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) {
    const Dir* d = nullptr;
    bool looped = false;
    int rc = answer(resolve(path, path.size() - 1, d, looped, nullptr), crit);
    if (rc != 0) return rc;
    if (looped) return DOSERR_FILE_NOT_FOUND;
    for (const Entry& e : d->entries) {
        if (!names_entry(e, path.back())) continue;
        if (e.attr & ATTR_DIRECTORY) return DOSERR_ACCESS_DENIED;
        if (mode != OpenMode::read) return DOSERR_ACCESS_DENIED;
        rc = image();
        if (rc != CRIT_NONE) return answer(rc, crit);
        pos = 0;
        out = std::make_unique<IsoFile>(img_, e.extents(), e.size);
        return 0;
    }
    return mode == OpenMode::read ? DOSERR_FILE_NOT_FOUND : DOSERR_ACCESS_DENIED;
}

bool IsoDrive::exists(const Path& path) {
    const Dir* d = nullptr;
    bool looped = false;
    if (resolve(path, path.size() - 1, d, looped, nullptr) != CRIT_NONE || looped) return false;
    for (const Entry& e : d->entries)
        if (!(e.attr & ATTR_DIRECTORY) && names_entry(e, path.back())) return true;
    return false;
}

// A changer whose images may be of either kind: each image gets the drive of
// its kind when it goes in.
class MixedChanger final : public Drive {
public:
    explicit MixedChanger(std::vector<std::string> images) : images_(std::move(images)) {}

    DiskFree disk_free(int& crit) override {
        Drive* d = current(crit);
        return d ? d->disk_free(crit) : DiskFree{};
    }
    int find(const Path& dir, const std::string& pattern, uint8_t mask, Search& out, int& crit) override {
        Drive* d = current(crit);
        return d ? d->find(dir, pattern, mask, out, crit) : DOSERR_FAIL_ON_INT24;
    }
    int label_find(char label[12], int& crit) override {
        Drive* d = current(crit);
        return d ? d->label_find(label, crit) : DOSERR_FAIL_ON_INT24;
    }
    int label_create(const char label[11], int& crit) override {
        Drive* d = current(crit);
        return d ? d->label_create(label, crit) : DOSERR_FAIL_ON_INT24;
    }
    int label_rename(const char old_label[11], const char new_label[11], int& crit) override {
        Drive* d = current(crit);
        return d ? d->label_rename(old_label, new_label, crit) : DOSERR_FAIL_ON_INT24;
    }
    LabelMedium label_medium() override {
        int crit = CRIT_NONE;
        Drive* d = current(crit);
        // An empty drive says so when the label is written.
        return d ? d->label_medium() : LabelMedium::writable;
    }
    void next_disk() override {
        if (disk_ < images_.size()) ++disk_;
        drive_.reset();
    }
    void idle() override {
        if (drive_) drive_->idle();
    }
    int open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) override {
        Drive* d = current(crit);
        return d ? d->open(path, mode, out, pos, crit) : DOSERR_FAIL_ON_INT24;
    }
    bool exists(const Path& path) override {
        int crit = CRIT_NONE;
        Drive* d = current(crit);
        return d && d->exists(path);
    }

private:
    Drive* current(int& crit) {
        if (disk_ >= images_.size()) {
            crit = CRIT_NOT_READY;
            return nullptr;
        }
        if (!drive_) drive_ = make_disk_image_drive(images_[disk_]);
        return drive_.get();
    }

    std::vector<std::string> images_;
    size_t disk_ = 0;
    std::unique_ptr<Drive> drive_;
};

}  // namespace

bool is_iso_image(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[5] = {};
    ssize_t got = ::pread(fd, magic, sizeof magic, 16 * BLOCK + 1);
    ::close(fd);
    return got == sizeof magic && std::memcmp(magic, "CD001", 5) == 0;
}

std::unique_ptr<Drive> make_iso_drive(const std::string& path) { return std::make_unique<IsoDrive>(path); }

std::unique_ptr<Drive> make_disk_image_drive(const std::string& path) {
    if (is_iso_image(path)) return make_iso_drive(path);
    return make_image_drive(path);
}

std::unique_ptr<Drive> make_mixed_changer_drive(std::vector<std::string> images) {
    return std::make_unique<MixedChanger>(std::move(images));
}

}  // namespace tal::platform::drives
