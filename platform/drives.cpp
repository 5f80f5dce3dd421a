#include "platform/drives.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glob.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crit_codes.h"
#include "platform/fat_image.h"
#include "platform/host_dir.h"
#include "platform/short_names.h"

namespace tal::platform::drives {

namespace {

constexpr int DOSERR_INVALID_FUNCTION = 1;
constexpr int DOSERR_TOO_MANY_OPEN = 4;
constexpr int DOSERR_NOT_SAME_DEVICE = 17;
constexpr int FIRST_HANDLE = 5;
constexpr size_t READ_BUFFER = 4096;
constexpr size_t COPY_BUFFER = 128 * 1024;

struct Drive {
    DriveMapping map;
    size_t disk = 0;  // changer: index of the image in the drive
    std::shared_ptr<fat::Volume> vol;  // mounted image, checked against its file on each use
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
};

std::array<std::optional<Drive>, 26> g_drives;

struct Found {
    char name[13] = {};
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
};

struct Search {
    std::vector<Found> items;
    size_t next = 0;
    int fault = CRIT_NONE;  // met after the last item
};

struct Handle {
    OpenMode mode = OpenMode::read;
    int fd = -1;  // host file
    std::shared_ptr<fat::Volume> vol;  // image file
    std::vector<uint32_t> clusters;
    int chain_fault = CRIT_NONE;  // met past the last cluster
    uint64_t size = 0;
    uint64_t pos = 0;
    bool device = false;  // a character device: no positions
    std::unique_ptr<uint8_t[]> buf;
    uint64_t buf_start = 0;
    size_t buf_len = 0;
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
};

std::vector<std::unique_ptr<Handle>> g_handles;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

AlignedBuffer page_aligned(size_t n) {
    return AlignedBuffer(static_cast<uint8_t*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)));
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        reset(o.fd_);
        o.fd_ = -1;
        return *this;
    }
    ~Fd() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

char upper_letter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_host_drive(int d) {
    if (d < 0 || d >= 26) return false;
    if (!g_drives[d]) return d == 2;
    return g_drives[d]->map.kind == DriveMapping::Kind::directory;
}

bool drive_exists(int d) { return d >= 0 && d < 26 && (g_drives[d] || d == 2); }

std::string host_root(int d) { return g_drives[d] ? g_drives[d]->map.host_path : std::string("/"); }

std::optional<std::string> working_dir() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
}

std::vector<std::string> split_host(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// A DOS path taken apart: the drive and the components from the drive's
// root, "." and ".." already applied (never above the root).
struct Parsed {
    int drive = 2;
    std::vector<std::string> parts;
};

int parse(const std::string& dos, Parsed& p) {
    std::string rest = dos;
    p.parts.clear();
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        p.drive = upper_letter(rest[0]) - 'A';
        rest = rest.substr(2);
    } else {
        p.drive = current_drive();
    }
    if (!drive_exists(p.drive)) return DOSERR_INVALID_DRIVE;
    if (rest.empty() || !is_sep(rest[0])) {
        // Relative: the unmapped C: has the host working directory as its
        // current directory; every other drive sits at its root.
        if (p.drive == 2 && !g_drives[2]) {
            auto cwd = working_dir();
            if (!cwd) return DOSERR_PATH_NOT_FOUND;
            p.parts = split_host(*cwd);
        }
    }
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        std::string comp = rest.substr(i, j - i);
        if (comp == "..") {
            if (!p.parts.empty()) p.parts.pop_back();
        } else if (!comp.empty() && comp != ".") {
            p.parts.push_back(comp);
        }
        i = j + 1;
    }
    return 0;
}

// Splits a find-first argument into its directory and its pattern.
void split_pattern(const std::string& spec, std::string& dir, std::string& pattern) {
    size_t start = (spec.size() >= 2 && spec[1] == ':') ? 2 : 0;
    size_t sep = spec.find_last_of("\\/");
    if (sep == std::string::npos || sep < start) {
        dir = spec.substr(0, start);
        pattern = spec.substr(start);
    } else {
        dir = spec.substr(0, sep + 1);
        pattern = spec.substr(sep + 1);
    }
}

int crit_of_open_errno(int e) { return (e == ENOENT || e == ENOTDIR) ? CRIT_NOT_READY : CRIT_READ_FAULT; }

// ---- host directories ------------------------------------------------------

struct HostLoc {
    Fd dir;
    std::string dir_path;
    std::string leaf;  // existing host name, or the name as written
    bool leaf_exists = false;
};

// The host paths of the directories that the last resolution went through,
// each for a second after it was looked up: a scan lists a directory and
// then enters its subdirectories one by one, so the next resolution mostly
// starts at the parent instead of at the drive's root. Only paths are kept:
// an open descriptor would keep a medium busy that the user wants to
// unmount. A rename or removal through this layer drops them.
struct LastDir {
    bool valid = false;
    int drive = 0;
    std::vector<std::string> parts;  // upper case
    std::vector<std::string> paths;  // paths[k]: after parts[0..k), so one more than parts
    std::vector<std::chrono::steady_clock::time_point> until;  // likewise
};
LastDir g_last_dir;

void forget_last_dir() { g_last_dir = LastDir{}; }

// Opens the directory that holds the last component (want_leaf) or the one
// the whole path names. Returns 0, a DOS error, or DOSERR_FAIL_ON_INT24 with
// `crit` set.
int resolve_host(const Parsed& p, bool want_leaf, HostLoc& loc, int& crit) {
    if (want_leaf && p.parts.empty()) return DOSERR_PATH_NOT_FOUND;
    size_t dirs = want_leaf ? p.parts.size() - 1 : p.parts.size();
    auto now = std::chrono::steady_clock::now();
    LastDir& last = g_last_dir;
    LastDir next;
    next.valid = true;
    next.drive = p.drive;
    size_t start = 0;
    if (last.valid && last.drive == p.drive) {
        size_t k = 0;
        while (k < last.parts.size() && k < dirs && now < last.until[k + 1] &&
               last.parts[k] == short_names::upper(p.parts[k]))
            ++k;
        int fd = k > 0 ? ::open(last.paths[k].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (fd >= 0) {
            loc.dir.reset(fd);
            loc.dir_path = last.paths[k];
            start = k;
            next.parts.assign(last.parts.begin(), last.parts.begin() + static_cast<long>(k));
            next.paths.assign(last.paths.begin(), last.paths.begin() + static_cast<long>(k) + 1);
            next.until.assign(last.until.begin(), last.until.begin() + static_cast<long>(k) + 1);
        }
    }
    if (loc.dir.get() < 0) {
        std::string root = host_root(p.drive);
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            crit = crit_of_open_errno(errno);
            return DOSERR_FAIL_ON_INT24;
        }
        loc.dir.reset(fd);
        loc.dir_path = root;
        next.paths.push_back(root);
        next.until.push_back(std::chrono::steady_clock::time_point::max());
    }
    for (size_t i = start; i < dirs; ++i) {
        auto name = host_dir::lookup(loc.dir.get(), p.parts[i]);
        if (!name) return DOSERR_PATH_NOT_FOUND;
        int sub = ::openat(loc.dir.get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub < 0) {
            if (errno == EIO) {
                crit = CRIT_READ_FAULT;
                return DOSERR_FAIL_ON_INT24;
            }
            return errno == EACCES ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND;
        }
        loc.dir.reset(sub);
        if (loc.dir_path.back() != '/') loc.dir_path += '/';
        loc.dir_path += *name;
        next.parts.push_back(short_names::upper(p.parts[i]));
        next.paths.push_back(loc.dir_path);
        next.until.push_back(now + std::chrono::seconds(1));
    }
    last = std::move(next);
    if (want_leaf) {
        auto name = host_dir::lookup(loc.dir.get(), p.parts.back());
        loc.leaf_exists = name.has_value();
        loc.leaf = name ? *name : p.parts.back();
    }
    return 0;
}

std::string join_host(const std::string& dir, const std::string& leaf) {
    return dir.back() == '/' ? dir + leaf : dir + "/" + leaf;
}

// ---- images ----------------------------------------------------------------

std::optional<std::string> image_path(const Drive& d) {
    if (d.map.kind == DriveMapping::Kind::image) return d.map.host_path;
    if (d.map.kind == DriveMapping::Kind::changer && d.disk < d.map.images.size()) return d.map.images[d.disk];
    return std::nullopt;
}

// The volume in the drive, mounted again when its file changed.
int mount(int drive, std::shared_ptr<fat::Volume>& out) {
    Drive& d = *g_drives[drive];
    auto path = image_path(d);
    if (!path) return CRIT_NOT_READY;
    struct stat st;
    if (::stat(path->c_str(), &st) != 0) {
        d.vol.reset();
        return crit_of_open_errno(errno);
    }
    if (d.vol && d.dev == st.st_dev && d.ino == st.st_ino && d.size == st.st_size &&
        d.mtime.tv_sec == st.st_mtim.tv_sec && d.mtime.tv_nsec == st.st_mtim.tv_nsec) {
        if (d.vol->fd < 0) {
            int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat fst;
            if (fd >= 0 && ::fstat(fd, &fst) == 0 && fst.st_dev == d.dev && fst.st_ino == d.ino) {
                d.vol->fd = fd;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (d.vol->fd >= 0) {
            out = d.vol;
            return CRIT_NONE;
        }
    }
    d.vol.reset();
    int rc = fat::mount_file(*path, d.vol);
    if (rc != CRIT_NONE) return rc;
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.size = st.st_size;
    d.mtime = st.st_mtim;
    out = d.vol;
    return CRIT_NONE;
}

// A mapped image is not kept open between calls (so its medium can be
// unmounted); only its boot sector and FAT are. Open files keep theirs.
void close_idle_images() {
    for (auto& d : g_drives) {
        if (d && d->vol && d->vol.use_count() == 1 && d->vol->fd >= 0) {
            ::close(d->vol->fd);
            d->vol->fd = -1;
        }
    }
}

struct ImagesIdleAfter {
    ~ImagesIdleAfter() { close_idle_images(); }
};

struct ImageLoc {
    std::shared_ptr<fat::Volume> vol;
    uint32_t cluster = 0;  // directory; 0 = root
    bool looped = false;   // the directory is one of its own ancestors
};

bool same_name(const char* entry_name, const std::string& component) {
    return short_names::upper(entry_name) == short_names::upper(component);
}

int resolve_image(const Parsed& p, size_t dirs, ImageLoc& loc, int& crit) {
    int rc = mount(p.drive, loc.vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    std::vector<uint32_t> on_path = {0};
    if (loc.vol->geo.fat_bits == 32) on_path.push_back(loc.vol->geo.root_cluster);
    loc.cluster = 0;
    for (size_t i = 0; i < dirs; ++i) {
        if (loc.looped) return DOSERR_PATH_NOT_FOUND;
        fat::Listing l = fat::read_dir(*loc.vol, loc.cluster);
        const fat::Entry* hit = nullptr;
        for (const fat::Entry& e : l.entries) {
            if ((e.attr & ATTR_VOLUME) || !(e.attr & ATTR_DIRECTORY)) continue;
            if (std::strcmp(e.name, ".") == 0 || std::strcmp(e.name, "..") == 0) continue;
            if (same_name(e.name, p.parts[i])) {
                hit = &e;
                break;
            }
        }
        if (!hit) {
            if (l.fault != CRIT_NONE) {
                crit = l.fault;
                return DOSERR_FAIL_ON_INT24;
            }
            return DOSERR_PATH_NOT_FOUND;
        }
        loc.cluster = hit->cluster;
        if (std::find(on_path.begin(), on_path.end(), loc.cluster) != on_path.end()) loc.looped = true;
        on_path.push_back(loc.cluster);
    }
    return 0;
}

// The non-directory, non-label entry named `leaf` in the directory `loc`.
int image_file(const ImageLoc& loc, const std::string& leaf, fat::Entry& out, int& crit) {
    if (loc.looped || leaf.find_first_of("*?") != std::string::npos) return DOSERR_FILE_NOT_FOUND;
    fat::Listing l = fat::read_dir(*loc.vol, loc.cluster);
    for (const fat::Entry& e : l.entries) {
        if (e.attr & (ATTR_VOLUME | ATTR_DIRECTORY)) continue;
        if (same_name(e.name, leaf)) {
            out = e;
            return 0;
        }
    }
    if (l.fault != CRIT_NONE) {
        crit = l.fault;
        return DOSERR_FAIL_ON_INT24;
    }
    return DOSERR_FILE_NOT_FOUND;
}

void now_dos(uint16_t& date, uint16_t& time) { host_dir::dos_datetime(std::time(nullptr), date, time); }

// ---- searches --------------------------------------------------------------

bool wanted(uint8_t attr, uint8_t mask) {
    if (attr & ATTR_VOLUME) return false;
    return (attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) == 0;
}

void fill(FindData& dta, const Found& f) {
    dta.attr = f.attr;
    dta.time = f.time;
    dta.date = f.date;
    dta.size = f.size;
    std::memcpy(dta.name, f.name, sizeof dta.name);
}

Found make_found(const char* name, uint8_t attr, uint16_t date, uint16_t time, uint32_t size) {
    Found f;
    std::memcpy(f.name, name, std::min<size_t>(std::strlen(name), 12));
    f.attr = attr;
    f.date = date;
    f.time = time;
    f.size = size;
    return f;
}

int next_item(Search& s, FindData& dta, int& crit) {
    if (s.next < s.items.size()) {
        fill(dta, s.items[s.next++]);
        return 0;
    }
    if (s.fault != CRIT_NONE) {
        crit = s.fault;
        s.fault = CRIT_NONE;
        return DOSERR_FAIL_ON_INT24;
    }
    return DOSERR_NO_MORE_FILES;
}

int gather_image(const Parsed& p, const std::string& pattern, uint8_t mask, Search& s, int& crit) {
    ImageLoc loc;
    int rc = resolve_image(p, p.parts.size(), loc, crit);
    if (rc != 0) return rc;
    if (loc.looped) return 0;  // read as empty, so no walk goes round
    fat::Listing l = fat::read_dir(*loc.vol, loc.cluster);
    std::string want = short_names::pattern_to_fcb(pattern);
    bool label_search = mask & ATTR_VOLUME;
    for (const fat::Entry& e : l.entries) {
        std::string_view raw(reinterpret_cast<const char*>(e.raw_name), 11);
        if (label_search) {
            if (!(e.attr & ATTR_VOLUME) || !p.parts.empty() || !short_names::fcb_match(want, raw)) continue;
            s.items.push_back(make_found(e.name, e.attr, e.date, e.time, 0));
            break;
        }
        if (!wanted(e.attr, mask) || !short_names::fcb_match(want, raw)) continue;
        s.items.push_back(make_found(e.name, e.attr, e.date, e.time, (e.attr & ATTR_DIRECTORY) ? 0 : e.size));
    }
    if (!(label_search && !s.items.empty())) s.fault = l.fault;
    return 0;
}

int gather_host(const Parsed& p, const std::string& pattern, uint8_t mask, Search& s, int& crit) {
    HostLoc loc;
    int rc = resolve_host(p, false, loc, crit);
    if (rc != 0) return rc;
    if (mask & ATTR_VOLUME) {
        if (!p.parts.empty()) return 0;
        auto label = host_dir::fs_label(loc.dir_path);
        if (label && short_names::fcb_match(short_names::pattern_to_fcb(pattern), *label)) {
            struct stat st {};
            ::fstat(loc.dir.get(), &st);
            uint16_t date, time;
            host_dir::dos_datetime(st.st_mtime, date, time);
            s.items.push_back(make_found(short_names::label_to_name(*label).c_str(), ATTR_VOLUME, date, time, 0));
        }
        return 0;
    }
    struct stat dir_st {};
    bool have_st = ::fstat(loc.dir.get(), &dir_st) == 0;
    std::vector<host_dir::Entry> entries;
    int fault = CRIT_NONE;
    rc = host_dir::list(loc.dir.get(), loc.dir_path, pattern, !p.parts.empty(), entries, fault,
                        have_st ? &dir_st : nullptr);
    if (rc != 0) {
        if (rc == EIO) {
            crit = CRIT_READ_FAULT;
            return DOSERR_FAIL_ON_INT24;
        }
        return rc == EACCES ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND;
    }
    s.items.reserve(entries.size());
    for (const host_dir::Entry& e : entries)
        if (wanted(e.attr, mask)) s.items.push_back(make_found(e.name, e.attr, e.date, e.time, e.size));
    s.fault = fault;
    return 0;
}

// ---- file handles ----------------------------------------------------------

Handle* handle_of(int h) {
    size_t i = static_cast<size_t>(h - FIRST_HANDLE);
    if (h < FIRST_HANDLE || i >= g_handles.size()) return nullptr;
    return g_handles[i].get();
}

int add_handle(std::unique_ptr<Handle> h) {
    for (size_t i = 0; i < g_handles.size(); ++i) {
        if (!g_handles[i]) {
            g_handles[i] = std::move(h);
            return static_cast<int>(i) + FIRST_HANDLE;
        }
    }
    g_handles.push_back(std::move(h));
    return static_cast<int>(g_handles.size() - 1) + FIRST_HANDLE;
}

// Reads at the handle's absolute position `pos`, not moving it.
long raw_read(Handle& h, uint64_t pos, uint8_t* dst, size_t n, int& crit) {
    if (!h.vol) {
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(h.fd, dst + done, n - done, static_cast<off_t>(pos + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EIO) {
                    crit = CRIT_READ_FAULT;
                    return -DOSERR_FAIL_ON_INT24;
                }
                return -DOSERR_ACCESS_DENIED;
            }
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<long>(done);
    }
    if (pos >= h.size) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, h.size - pos));
    const fat::Geometry& g = h.vol->geo;
    uint64_t cb = g.cluster_bytes();
    size_t done = 0;
    while (done < n) {
        uint64_t at = pos + done;
        size_t idx = static_cast<size_t>(at / cb);
        if (idx >= h.clusters.size()) {
            crit = h.chain_fault != CRIT_NONE ? h.chain_fault : CRIT_SECTOR_NOT_FOUND;
            return -DOSERR_FAIL_ON_INT24;
        }
        // One read for a run of consecutive clusters.
        uint64_t within = at % cb;
        uint64_t len = cb - within;
        size_t last = idx;
        while (len < n - done && last + 1 < h.clusters.size() && h.clusters[last + 1] == h.clusters[last] + 1) {
            ++last;
            len += cb;
        }
        len = std::min<uint64_t>(len, n - done);
        int rc = fat::read_at(*h.vol, fat::cluster_offset(g, h.clusters[idx]) + within, dst + done, len);
        if (rc != CRIT_NONE) {
            crit = rc;
            return -DOSERR_FAIL_ON_INT24;
        }
        done += static_cast<size_t>(len);
    }
    return static_cast<long>(done);
}

int errno_to_dos(int e) {
    switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: return DOSERR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_OPEN;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    default: return DOSERR_ACCESS_DENIED;
    }
}

// A DOS error for a failed host write-side call, or the fail code with
// `crit` set for the faults the critical-error handler hears about.
int write_errno(int e, int& crit) {
    if (e == EROFS) {
        crit = CRIT_WRITE_PROTECT;
        return DOSERR_FAIL_ON_INT24;
    }
    if (e == EIO) {
        crit = CRIT_WRITE_FAULT;
        return DOSERR_FAIL_ON_INT24;
    }
    return errno_to_dos(e);
}

int copy_file(int src, int dst) {
    AlignedBuffer buf = page_aligned(COPY_BUFFER);
    if (!buf) return ENOMEM;
    for (;;) {
        ssize_t got = ::read(src, buf.get(), COPY_BUFFER);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        ssize_t off = 0;
        while (off < got) {
            ssize_t put = ::write(dst, buf.get() + off, static_cast<size_t>(got - off));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            off += put;
        }
    }
}

std::string temp_leaf(const std::string& leaf, unsigned n) {
    return "." + leaf + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(n);
}

}  // namespace

// ---- drive map -------------------------------------------------------------

void reset() {
    for (auto& d : g_drives) d.reset();
    g_handles.clear();
    host_dir::forget_names();
    forget_last_dir();
}

std::string map_drive(char letter, const std::string& host_path) {
    char L = upper_letter(letter);
    std::string name = std::string(1, L) + ":";
    if (L < 'A' || L > 'Z') return "drive letter '" + std::string(1, letter) + "' is not A to Z";
    if (host_path.empty()) return "drive " + name + " has no path";
    std::string path = host_path;
    if (path[0] != '/') {
        auto cwd = working_dir();
        if (!cwd) return "drive " + name + " " + host_path + ": the working directory is unknown";
        path = join_host(*cwd, path);
    }
    Drive d;
    d.map.letter = L;
    d.map.host_path = path;
    if (path.find_first_of("*?") != std::string::npos) {
        glob_t g{};
        int rc = ::glob(path.c_str(), 0, nullptr, &g);
        std::vector<std::string> found;
        if (rc == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i) {
                struct stat st;
                if (::stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) found.emplace_back(g.gl_pathv[i]);
            }
        }
        ::globfree(&g);
        if (found.empty()) return "drive " + name + " " + host_path + ": no image file matches";
        std::sort(found.begin(), found.end());
        d.map.kind = DriveMapping::Kind::changer;
        d.map.images = std::move(found);
    } else {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return "drive " + name + " " + host_path + ": " + std::strerror(errno);
        if (S_ISDIR(st.st_mode)) {
            d.map.kind = DriveMapping::Kind::directory;
        } else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
            std::shared_ptr<fat::Volume> vol;
            if (fat::mount_file(path, vol) == CRIT_UNKNOWN_MEDIA)
                return "drive " + name + " " + host_path + ": not a FAT12, FAT16 or FAT32 image";
            d.map.kind = DriveMapping::Kind::image;
        } else {
            return "drive " + name + " " + host_path + ": neither a directory nor an image file";
        }
    }
    g_drives[L - 'A'] = std::move(d);
    forget_last_dir();  // its paths may be those of the letter's previous mapping
    return "";
}

namespace {

std::string map_entry(const std::string& entry) {
    if (entry.size() < 3 || entry[1] != '=' || !std::isalpha(static_cast<unsigned char>(entry[0])))
        return "cannot read drive entry \"" + entry + "\" (expected L=PATH)";
    return map_drive(entry[0], entry.substr(2));
}

}  // namespace

std::vector<std::string> configure(const std::optional<std::string>& taldrives, std::vector<std::string>& args) {
    std::vector<std::string> messages;
    if (taldrives) {
        size_t i = 0;
        const std::string& s = *taldrives;
        while (i <= s.size()) {
            size_t j = s.find(';', i);
            if (j == std::string::npos) j = s.size();
            std::string entry = s.substr(i, j - i);
            if (!entry.empty()) {
                std::string msg = map_entry(entry);
                if (!msg.empty()) messages.push_back("TALDRIVES: " + msg);
            }
            i = j + 1;
        }
    }
    // The options stand before the positional parameters; args[0] is the
    // program name unless it is already an option.
    size_t i = (!args.empty() && args[0].rfind("--drive", 0) != 0) ? 1 : 0;
    while (i < args.size()) {
        std::string entry;
        if (args[i] == "--drive") {
            if (i + 1 >= args.size()) {
                messages.push_back("--drive: missing L=PATH");
                args.erase(args.begin() + static_cast<long>(i));
                break;
            }
            entry = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        } else if (args[i].rfind("--drive=", 0) == 0) {
            entry = args[i].substr(8);
            args.erase(args.begin() + static_cast<long>(i));
        } else {
            break;
        }
        std::string msg = map_entry(entry);
        if (!msg.empty()) messages.push_back("--drive: " + msg);
    }
    return messages;
}

const DriveMapping* mapping(char letter) {
    char L = upper_letter(letter);
    if (L < 'A' || L > 'Z' || !g_drives[L - 'A']) return nullptr;
    return &g_drives[L - 'A']->map;
}

int current_drive() { return 2; }

std::optional<std::string> current_dir() {
    if (g_drives[2]) return std::string("C:\\");
    auto cwd = working_dir();
    if (!cwd) return std::nullopt;
    std::string out = "C:";
    std::string parent = "/";
    for (const std::string& part : split_host(*cwd)) {
        std::string shown = short_names::upper(part);
        Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int err = 0;
        auto names = dir.get() >= 0 ? host_dir::names_of(dir.get(), err) : nullptr;
        if (names) {
            for (size_t i = 0; i < names->host.size(); ++i)
                if (names->host[i] == part) shown = names->short83[i];
        }
        out += "\\" + shown;
        parent = join_host(parent, part);
    }
    if (out.size() == 2) out += "\\";
    return out;
}

DiskFree disk_free(int drive, int& crit) {
    ImagesIdleAfter idle;
    crit = CRIT_NONE;
    DiskFree out;
    if (!drive_exists(drive)) return out;
    if (is_host_drive(drive)) {
        std::string root = host_root(drive);
        struct stat st;
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            crit = CRIT_NOT_READY;
            return out;
        }
        DiskFree f;
        int rc = host_dir::disk_free(root, f);
        if (rc != 0) {
            crit = rc == EIO ? CRIT_READ_FAULT : CRIT_NOT_READY;
            return out;
        }
        return f;
    }
    std::shared_ptr<fat::Volume> vol;
    int rc = mount(drive, vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return out;
    }
    const fat::Geometry& g = vol->geo;
    auto product = [](uint64_t a, uint64_t b) {
        uint64_t v = a * b;  // both below 2^32 and 2^17: no overflow
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    };
    out.sectors_per_cluster = g.sectors_per_cluster;
    out.bytes_per_sector = g.bytes_per_sector;
    out.total_clusters = g.cluster_count;
    out.avail_clusters = fat::free_clusters(*vol);
    out.total_bytes = product(g.cluster_count, g.cluster_bytes());
    out.free_bytes = product(out.avail_clusters, g.cluster_bytes());
    return out;
}

int find_first(const std::string& spec, uint8_t attr_mask, FindData& dta, int& crit) {
    ImagesIdleAfter idle;
    crit = CRIT_NONE;
    dta.state.reset();
    std::string dir, pattern;
    split_pattern(spec, dir, pattern);
    Parsed p;
    int rc = parse(dir, p);
    if (rc != 0) return rc;
    if (pattern.empty()) return DOSERR_NO_MORE_FILES;
    auto s = std::make_shared<Search>();
    rc = is_host_drive(p.drive) ? gather_host(p, pattern, attr_mask, *s, crit)
                                : gather_image(p, pattern, attr_mask, *s, crit);
    if (rc != 0) return rc;
    dta.state = s;
    return next_item(*s, dta, crit);
}

int find_next(FindData& dta, int& crit) {
    crit = CRIT_NONE;
    auto* s = static_cast<Search*>(dta.state.get());
    if (!s) return DOSERR_NO_MORE_FILES;
    return next_item(*s, dta, crit);
}

int label_find(int drive, char label[12], int& crit) {
    ImagesIdleAfter idle;
    crit = CRIT_NONE;
    if (!drive_exists(drive)) return DOSERR_INVALID_DRIVE;
    if (is_host_drive(drive)) {
        std::string root = host_root(drive);
        struct stat st;
        if (::stat(root.c_str(), &st) != 0) {
            crit = CRIT_NOT_READY;
            return DOSERR_FAIL_ON_INT24;
        }
        auto l = host_dir::fs_label(root);
        if (!l) return DOSERR_NO_MORE_FILES;
        std::memcpy(label, l->data(), 11);
        label[11] = 0;
        return 0;
    }
    std::shared_ptr<fat::Volume> vol;
    int rc = mount(drive, vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    fat::Listing root = fat::read_dir(*vol, 0);
    const fat::Entry* e = fat::find_label(root);
    if (!e) {
        if (root.fault != CRIT_NONE) {
            crit = root.fault;
            return DOSERR_FAIL_ON_INT24;
        }
        return DOSERR_NO_MORE_FILES;
    }
    std::memcpy(label, e->raw_name, 11);
    label[11] = 0;
    return 0;
}

namespace {

int write_image_label(int drive, const char old_label[11], const char new_label[11], int& crit) {
    if (is_host_drive(drive)) return DOSERR_ACCESS_DENIED;
    std::shared_ptr<fat::Volume> vol;
    int rc = mount(drive, vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    fat::Listing root = fat::read_dir(*vol, 0);
    const fat::Entry* e = fat::find_label(root);
    if (!e && root.fault != CRIT_NONE) {
        crit = root.fault;
        return DOSERR_FAIL_ON_INT24;
    }
    uint64_t where = 0;
    if (old_label) {
        if (!e) return DOSERR_FILE_NOT_FOUND;
        std::string_view raw(reinterpret_cast<const char*>(e->raw_name), 11);
        if (!short_names::fcb_match(std::string_view(old_label, 11), raw)) return DOSERR_FILE_NOT_FOUND;
        where = e->offset;
    } else if (e) {
        return DOSERR_ACCESS_DENIED;  // DOS keeps one label
    }
    uint16_t date, time;
    now_dos(date, time);
    Drive& d = *g_drives[drive];
    rc = fat::write_label(*image_path(d), *vol, where, new_label, date, time);
    d.vol.reset();
    if (rc == fat::ROOT_FULL) return DOSERR_ACCESS_DENIED;
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    return 0;
}

}  // namespace

int label_create(int drive, const char label[11], int& crit) {
    ImagesIdleAfter idle;
    crit = CRIT_NONE;
    if (!drive_exists(drive)) return DOSERR_INVALID_DRIVE;
    return write_image_label(drive, nullptr, label, crit);
}

int label_rename(int drive, const char old_label[11], const char new_label[11], int& crit) {
    ImagesIdleAfter idle;
    crit = CRIT_NONE;
    if (!drive_exists(drive)) return DOSERR_INVALID_DRIVE;
    return write_image_label(drive, old_label, new_label, crit);
}

void next_disk(int drive) {
    if (drive < 0 || drive >= 26 || !g_drives[drive]) return;
    Drive& d = *g_drives[drive];
    if (d.map.kind != DriveMapping::Kind::changer) return;
    if (d.disk < d.map.images.size()) ++d.disk;
    d.vol.reset();
}

// ---- files -------------------------------------------------------------------

int file_open(const std::string& path, OpenMode mode, int& crit) {
    ImagesIdleAfter idle;
    crit = CRIT_NONE;
    Parsed p;
    int rc = parse(path, p);
    if (rc != 0) return -(rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc);
    auto h = std::make_unique<Handle>();
    h->mode = mode;
    if (!is_host_drive(p.drive)) {
        if (mode != OpenMode::read) return -DOSERR_ACCESS_DENIED;
        if (p.parts.empty()) return -DOSERR_ACCESS_DENIED;
        ImageLoc loc;
        rc = resolve_image(p, p.parts.size() - 1, loc, crit);
        if (rc != 0) return -rc;
        fat::Entry e;
        rc = image_file(loc, p.parts.back(), e, crit);
        if (rc != 0) return -rc;
        h->vol = loc.vol;
        h->size = e.size;
        uint64_t cb = loc.vol->geo.cluster_bytes();
        uint64_t need = (e.size + cb - 1) / cb;
        if (need > 0) {
            h->chain_fault = fat::chain(*loc.vol, e.cluster, static_cast<uint32_t>(need), h->clusters);
            if (h->clusters.size() < need && h->chain_fault == CRIT_NONE) h->chain_fault = CRIT_SECTOR_NOT_FOUND;
        }
    } else {
        HostLoc loc;
        rc = resolve_host(p, true, loc, crit);
        if (rc != 0) return -(rc == DOSERR_PATH_NOT_FOUND && p.parts.empty() ? DOSERR_ACCESS_DENIED : rc);
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        switch (mode) {
        case OpenMode::read: flags |= O_RDONLY; break;
        case OpenMode::write:
        case OpenMode::write_private: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case OpenMode::append: flags |= O_WRONLY | O_CREAT; break;
        case OpenMode::read_write: flags |= O_RDWR; break;
        }
        int fd = ::openat(loc.dir.get(), loc.leaf.c_str(), flags, mode == OpenMode::write_private ? 0600 : 0666);
        if (fd < 0) {
            int e = errno;
            if (e == EIO) {
                crit = CRIT_READ_FAULT;
                return -DOSERR_FAIL_ON_INT24;
            }
            return -(mode == OpenMode::read ? errno_to_dos(e) : write_errno(e, crit));
        }
        h->fd = fd;
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
            !(S_ISREG(st.st_mode) || (mode != OpenMode::read && S_ISCHR(st.st_mode))))
            return -DOSERR_ACCESS_DENIED;
        // Opened without blocking so a FIFO could not hang us; files block.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (mode == OpenMode::append && S_ISREG(st.st_mode)) h->pos = static_cast<uint64_t>(st.st_size);
        h->device = S_ISCHR(st.st_mode);
    }
    return add_handle(std::move(h));
}

long file_read(int handle, void* buf, size_t n, int& crit) {
    crit = CRIT_NONE;
    Handle* h = handle_of(handle);
    if (!h) return -DOSERR_INVALID_HANDLE;
    if (n == 0) return 0;
    if (h->mode == OpenMode::write || h->mode == OpenMode::write_private || h->mode == OpenMode::append)
        return -DOSERR_ACCESS_DENIED;
    auto* dst = static_cast<uint8_t*>(buf);
    size_t done = 0;
    if (h->buf_len > 0 && h->pos >= h->buf_start && h->pos < h->buf_start + h->buf_len) {
        size_t avail = static_cast<size_t>(h->buf_start + h->buf_len - h->pos);
        size_t take = std::min(avail, n);
        std::memcpy(dst, h->buf.get() + (h->pos - h->buf_start), take);
        h->pos += take;
        done = take;
    }
    if (done == n) return static_cast<long>(done);
    if (n - done >= READ_BUFFER) {
        long got = raw_read(*h, h->pos, dst + done, n - done, crit);
        if (got < 0) return got;
        h->pos += static_cast<uint64_t>(got);
        return static_cast<long>(done) + got;
    }
    if (!h->buf) h->buf = std::make_unique<uint8_t[]>(READ_BUFFER);
    long got = raw_read(*h, h->pos, h->buf.get(), READ_BUFFER, crit);
    if (got < 0) {
        h->buf_len = 0;
        return got;
    }
    h->buf_start = h->pos;
    h->buf_len = static_cast<size_t>(got);
    size_t take = std::min(h->buf_len, n - done);
    std::memcpy(dst + done, h->buf.get(), take);
    h->pos += take;
    return static_cast<long>(done + take);
}

long file_write(int handle, const void* buf, size_t n, int& crit) {
    crit = CRIT_NONE;
    forget_last_dir();
    Handle* h = handle_of(handle);
    if (!h) return -DOSERR_INVALID_HANDLE;
    if (h->vol || h->mode == OpenMode::read) return -DOSERR_ACCESS_DENIED;
    h->buf_len = 0;
    const auto* src = static_cast<const uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t put = h->device ? ::write(h->fd, src + done, n - done)
                                : ::pwrite(h->fd, src + done, n - done, static_cast<off_t>(h->pos + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EFBIG) break;  // DOS: fewer bytes written
            int e = errno;
            if (done > 0) break;
            return -write_errno(e, crit);
        }
        done += static_cast<size_t>(put);
    }
    h->pos += done;
    return static_cast<long>(done);
}

int64_t file_seek(int handle, int64_t offset, Whence whence) {
    Handle* h = handle_of(handle);
    if (!h) return -DOSERR_INVALID_HANDLE;
    int64_t base = 0;
    if (whence == Whence::cur) base = static_cast<int64_t>(h->pos);
    if (whence == Whence::end) {
        int64_t size = file_size(handle);
        if (size < 0) return size;
        base = size;
    }
    int64_t to = base + offset;
    if (to < 0) return -DOSERR_INVALID_FUNCTION;
    h->pos = static_cast<uint64_t>(to);
    return to;
}

int64_t file_size(int handle) {
    Handle* h = handle_of(handle);
    if (!h) return -DOSERR_INVALID_HANDLE;
    if (h->vol) return static_cast<int64_t>(h->size);
    struct stat st;
    if (::fstat(h->fd, &st) != 0) return -DOSERR_ACCESS_DENIED;
    return static_cast<int64_t>(st.st_size);
}

int file_sync(int handle, int& crit) {
    crit = CRIT_NONE;
    Handle* h = handle_of(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    if (h->vol || h->mode == OpenMode::read) return 0;
    if (::fsync(h->fd) != 0 && errno != EINVAL) return write_errno(errno, crit);
    return 0;
}

int file_close(int handle) {
    ImagesIdleAfter idle;
    Handle* h = handle_of(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    int rc = 0;
    if (h->fd >= 0) {
        // A late write error (NFS, quota) shows only here.
        if (::close(h->fd) != 0 && errno != EINTR) rc = DOSERR_ACCESS_DENIED;
        h->fd = -1;
    }
    g_handles[static_cast<size_t>(handle - FIRST_HANDLE)].reset();
    return rc;
}

bool file_exists(const std::string& path) {
    ImagesIdleAfter idle;
    Parsed p;
    if (parse(path, p) != 0 || p.parts.empty()) return false;
    int crit = CRIT_NONE;
    if (is_host_drive(p.drive)) {
        HostLoc loc;
        if (resolve_host(p, true, loc, crit) != 0 || !loc.leaf_exists) return false;
        struct stat st;
        return ::fstatat(loc.dir.get(), loc.leaf.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
    }
    ImageLoc loc;
    if (resolve_image(p, p.parts.size() - 1, loc, crit) != 0) return false;
    fat::Entry e;
    return image_file(loc, p.parts.back(), e, crit) == 0;
}

int file_rename(const std::string& from, const std::string& to, int& crit) {
    crit = CRIT_NONE;
    forget_last_dir();
    Parsed a, b;
    int rc = parse(from, a);
    if (rc == 0) rc = parse(to, b);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    if (a.drive != b.drive) return DOSERR_NOT_SAME_DEVICE;
    if (!is_host_drive(a.drive)) return DOSERR_ACCESS_DENIED;
    HostLoc la, lb;
    if ((rc = resolve_host(a, true, la, crit)) != 0) return rc;
    if (!la.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    if ((rc = resolve_host(b, true, lb, crit)) != 0) return rc;
    if (::renameat(la.dir.get(), la.leaf.c_str(), lb.dir.get(), lb.leaf.c_str()) != 0) return write_errno(errno, crit);
    return 0;
}

int file_remove(const std::string& path, int& crit) {
    crit = CRIT_NONE;
    forget_last_dir();
    Parsed p;
    int rc = parse(path, p);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    if (!is_host_drive(p.drive)) return DOSERR_ACCESS_DENIED;
    HostLoc loc;
    if ((rc = resolve_host(p, true, loc, crit)) != 0) return rc;
    if (!loc.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    if (::unlinkat(loc.dir.get(), loc.leaf.c_str(), 0) != 0) return write_errno(errno, crit);
    return 0;
}

int file_link_or_copy(const std::string& target, const std::string& link, int& crit) {
    crit = CRIT_NONE;
    forget_last_dir();
    Parsed a, b;
    int rc = parse(target, a);
    if (rc == 0) rc = parse(link, b);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    if (!is_host_drive(a.drive) || !is_host_drive(b.drive)) return DOSERR_ACCESS_DENIED;
    HostLoc lt, ll;
    if ((rc = resolve_host(a, true, lt, crit)) != 0) return rc;
    if (!lt.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    if ((rc = resolve_host(b, true, ll, crit)) != 0) return rc;
    const char* src = lt.leaf.c_str();
    const char* dst = ll.leaf.c_str();
    if (::linkat(lt.dir.get(), src, ll.dir.get(), dst, 0) == 0) return 0;
    // An existing name is replaced in one step: link (or copy) beside it,
    // then rename over it, so `link` never goes missing.
    bool exists = errno == EEXIST;
    for (unsigned n = 0; exists && n < 100; ++n) {
        std::string tmp = temp_leaf(ll.leaf, n);
        if (::linkat(lt.dir.get(), src, ll.dir.get(), tmp.c_str(), 0) == 0) {
            if (::renameat(ll.dir.get(), tmp.c_str(), ll.dir.get(), dst) == 0) return 0;
            int e = errno;
            ::unlinkat(ll.dir.get(), tmp.c_str(), 0);
            return write_errno(e, crit);
        }
        if (errno != EEXIST) break;
    }
    Fd in(::openat(lt.dir.get(), src, O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno_to_dos(errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return DOSERR_ACCESS_DENIED;
    for (unsigned n = 100; n < 200; ++n) {
        std::string tmp = temp_leaf(ll.leaf, n);
        Fd out(::openat(ll.dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
        if (out.get() < 0) {
            if (errno == EEXIST) continue;
            return write_errno(errno, crit);
        }
        int e = copy_file(in.get(), out.get());
        if (e == 0 && ::fsync(out.get()) != 0) e = errno;
        out.reset();
        if (e == 0 && ::renameat(ll.dir.get(), tmp.c_str(), ll.dir.get(), dst) != 0) e = errno;
        if (e != 0) {
            ::unlinkat(ll.dir.get(), tmp.c_str(), 0);
            return write_errno(e, crit);
        }
        return 0;
    }
    return DOSERR_ACCESS_DENIED;
}

int dir_sync(const std::string& path) {
    Parsed p;
    int rc = parse(path, p);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    if (!is_host_drive(p.drive)) return 0;
    HostLoc loc;
    int crit = CRIT_NONE;
    if ((rc = resolve_host(p, !p.parts.empty(), loc, crit)) != 0) return rc;
    if (::fsync(loc.dir.get()) != 0 && errno != EINVAL) return DOSERR_ACCESS_DENIED;
    return 0;
}

std::optional<std::string> host_path(const std::string& dos_path) {
    Parsed p;
    if (parse(dos_path, p) != 0 || !is_host_drive(p.drive)) return std::nullopt;
    HostLoc loc;
    int crit = CRIT_NONE;
    if (resolve_host(p, !p.parts.empty(), loc, crit) != 0) return std::nullopt;
    return p.parts.empty() ? loc.dir_path : join_host(loc.dir_path, loc.leaf);
}

}  // namespace tal::platform::drives
