#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/crit_codes.h"
#include "platform/le_fields.h"
#include "platform/short_names.h"
#include "platform/stat_pool.h"

namespace tal::platform::host_dir {

namespace {

uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint32_t saturated_product(uint64_t a, uint64_t b) {
    if (a != 0 && b > 0xFFFFFFFFull / a) return 0xFFFFFFFFu;
    return saturate(a * b);
}

void fill_times(Entry& e, const struct stat& st) { dos_datetime(st.st_mtime, e.date, e.time); }

void check_zone();
void dos_datetime_in_zone(time_t t, uint16_t& date, uint16_t& time);

StatCall g_fstatat = ::fstatat;

void set_name(Entry& e, const std::string& name) {
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), 12));
}

// getxattrat and listxattrat (Linux 6.13) work relative to the entry's open
// directory, so the kernel does not walk the full path again for each entry.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long SYS_GETXATTRAT = 464;
constexpr long SYS_LISTXATTRAT = 465;
#else
constexpr long SYS_GETXATTRAT = -1;
constexpr long SYS_LISTXATTRAT = -1;
#endif
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};
std::atomic<bool> g_have_getxattrat{SYS_GETXATTRAT >= 0};
std::atomic<bool> g_have_listxattrat{SYS_LISTXATTRAT >= 0};

// An older kernel answers ENOSYS; a seccomp filter that does not know the
// call may answer EPERM, which a read of a user attribute never gives
// otherwise: then the full path is used from there on.
ssize_t dosattrib_of(int dir_fd, const std::string& dir_path, const std::string& host_name, uint8_t* value,
                     size_t size) {
    int refused = 0;
    if (g_have_getxattrat.load(std::memory_order_relaxed)) {
        XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        long n = ::syscall(SYS_GETXATTRAT, dir_fd, host_name.c_str(), 0, "user.DOSATTRIB", &args, sizeof args);
        if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return n;
        refused = errno;
    }
    std::string path = dir_path;
    if (path.empty() || path.back() != '/') path += '/';
    path += host_name;
    ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, size);
    if (refused == ENOSYS || (refused == EPERM && (n >= 0 || errno != EPERM)))
        g_have_getxattrat.store(false, std::memory_order_relaxed);
    return n;
}

// How a listing asks for the attribute: the names of an entry's attributes
// are a third cheaper to ask for than the one (no attribute name to take in,
// no read permission to check), and almost every entry has none. Where most
// entries have some (a security label on every file), the list costs more
// than it saves, so a listing that meets a few asks for the value directly.
struct XattrPlan {
    std::atomic<bool> supported{true};  // the filesystem keeps user attributes
    std::atomic<int> labelled{0};       // entries whose list named other attributes
};
constexpr int LIST_UNTIL_LABELLED = 4;

// False only when the entry's attribute names leave out user.DOSATTRIB.
bool may_have_dosattrib(int dir_fd, const std::string& host_name, XattrPlan& plan) {
    if (!g_have_listxattrat.load(std::memory_order_relaxed) ||
        plan.labelled.load(std::memory_order_relaxed) >= LIST_UNTIL_LABELLED)
        return true;
    // The length first: with no buffer the kernel allocates none.
    long n = ::syscall(SYS_LISTXATTRAT, dir_fd, host_name.c_str(), 0, nullptr, 0);
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) g_have_listxattrat.store(false, std::memory_order_relaxed);
    if (n == 0) return false;
    plan.labelled.fetch_add(1, std::memory_order_relaxed);
    char list[512];
    if (n < 0 || n > static_cast<long>(sizeof list)) return true;
    n = ::syscall(SYS_LISTXATTRAT, dir_fd, host_name.c_str(), 0, list, sizeof list);
    if (n < 0) return true;  // grown meanwhile, or an error the value's read will tell
    static constexpr char kName[] = "user.DOSATTRIB";
    for (long at = 0; at < n;) {
        const char* end = static_cast<const char*>(std::memchr(list + at, 0, static_cast<size_t>(n - at)));
        if (!end) return true;
        if (end - (list + at) == sizeof kName - 1 && std::memcmp(list + at, kName, sizeof kName - 1) == 0) return true;
        at = end - list + 1;
    }
    return false;
}

// Filesystems asked whether they keep user attributes at all (the
// directory's own attribute read answers "not supported" where they do
// not): once each, not once a directory, so a scan of one that keeps none
// is one stat per entry.
struct XattrSupport {
    dev_t dev;
    bool supported;
};
std::mutex g_xattr_support_mu;
std::vector<XattrSupport> g_xattr_support;

bool has_user_xattrs(dev_t dev, int dir_fd) {
    {
        std::lock_guard lock(g_xattr_support_mu);
        for (const XattrSupport& s : g_xattr_support)
            if (s.dev == dev) return s.supported;
    }
    bool supported = !(::fgetxattr(dir_fd, "user.DOSATTRIB", nullptr, 0) < 0 && errno == ENOTSUP);
    std::lock_guard lock(g_xattr_support_mu);
    g_xattr_support.push_back({dev, supported});
    return supported;
}

void no_user_xattrs(dev_t dev) {
    std::lock_guard lock(g_xattr_support_mu);
    for (XattrSupport& s : g_xattr_support)
        if (s.dev == dev) s.supported = false;
}

// First the list of names (almost every entry has none), then the size
// alone, then the value at its size.
uint8_t attributes(int dir_fd, const std::string& dir_path, const std::string& host_name, const struct stat& st,
                   XattrPlan& plan) {
    std::vector<uint8_t> value;
    ssize_t n = -1;
    if (plan.supported.load(std::memory_order_relaxed) && may_have_dosattrib(dir_fd, host_name, plan)) {
        n = dosattrib_of(dir_fd, dir_path, host_name, nullptr, 0);
        for (int tries = 0; n > 0 && tries < 3; ++tries) {
            value.resize(std::min<size_t>(static_cast<size_t>(n), XATTR_SIZE_MAX));
            n = dosattrib_of(dir_fd, dir_path, host_name, value.data(), value.size());
            if (n >= 0 || errno != ERANGE) break;  // else it grew meanwhile
            n = dosattrib_of(dir_fd, dir_path, host_name, nullptr, 0);
        }
        // No user attributes on this filesystem: the rest of the listing
        // skips the calls, and so do later ones.
        if (n < 0 && errno == ENOTSUP) plan.supported.store(false, std::memory_order_relaxed);
    }
    uint8_t attr = 0;
    uint8_t from_xattr = 0;
    if (n > 0 && parse_dosattrib(value.data(), static_cast<size_t>(n), from_xattr)) {
        attr = from_xattr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE);
    } else {
        attr = ATTR_ARCHIVE;
        if (!(st.st_mode & S_IWUSR)) attr |= ATTR_READONLY;
        if (!host_name.empty() && host_name[0] == '.') attr |= ATTR_HIDDEN;
    }
    if (S_ISDIR(st.st_mode)) attr |= ATTR_DIRECTORY;
    return attr;
}

bool hex_digit(uint8_t c, unsigned& v) {
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else
        return false;
    return true;
}

}  // namespace

namespace {

// A name waiting to be sorted: its first eight bytes as a number that
// orders as the bytes do, and where the whole name lies.
struct NameKey {
    uint64_t prefix;
    uint32_t at, size;
};

uint64_t prefix_of(const char* name, size_t size) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = v << 8 | (i < size ? static_cast<unsigned char>(name[i]) : 0u);
    return v;
}

}  // namespace

int read_names(int dir_fd, Names& out) {
    out.host.clear();
    out.short83.clear();
    // Straight from the directory descriptor: no second descriptor, no
    // stdio-like stream around it.
    alignas(4096) static thread_local char buf[64 * 1024];
    std::string text;  // the names one after the other
    std::vector<NameKey> keys;
    // A descriptor read before is at its end: then it is rewound. A fresh
    // one gives at least "." and ".." first, so it needs no seek.
    bool read_any = false, rewound = false;
    for (;;) {
        ssize_t n = ::getdents64(dir_fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (read_any) ::lseek(dir_fd, 0, SEEK_SET);  // never left half read
            return err;
        }
        if (n == 0 && !read_any && !rewound) {
            if (::lseek(dir_fd, 0, SEEK_SET) < 0) return errno;
            rewound = true;
            continue;
        }
        if (n == 0) break;
        read_any = true;
        size_t count = 0;
        for (ssize_t off = 0; off < n; off += reinterpret_cast<struct dirent64*>(buf + off)->d_reclen) ++count;
        keys.reserve(keys.size() + count);
        text.reserve(text.size() + static_cast<size_t>(n));
        for (ssize_t off = 0; off < n;) {
            auto* de = reinterpret_cast<struct dirent64*>(buf + off);
            off += de->d_reclen;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            size_t size = std::strlen(name);
            if (text.size() + size > UINT32_MAX) return EOVERFLOW;  // not a directory any disk holds
            keys.push_back({prefix_of(name, size), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(size)});
            text.append(name, size);
        }
    }
    // In byte order; most names differ within their first eight bytes, so
    // most comparisons are of two numbers.
    std::sort(keys.begin(), keys.end(), [&](const NameKey& a, const NameKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return std::string_view(text).substr(a.at, a.size) < std::string_view(text).substr(b.at, b.size);
    });
    out.host.reserve(keys.size());
    for (const NameKey& k : keys) out.host.emplace_back(text, k.at, k.size);
    out.short83 = short_names::assign(out.host);
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// A directory whose status-change time is older than this has settled: any
// later change moves that time on, so what was read stays true while it is
// unchanged. A younger one may still change within the same clock tick
// without moving it, so what is read there is kept only for FRESH_FOR.
constexpr time_t SETTLED_AFTER = 2;
constexpr auto FRESH_FOR = std::chrono::seconds(1);

struct DirKey {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec ctime {};
    bool operator==(const DirKey& o) const {
        return dev == o.dev && ino == o.ino && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

DirKey key_of(const struct stat& st) { return DirKey{st.st_dev, st.st_ino, st.st_ctim}; }

Clock::time_point keep_until(const struct stat& st) {
    return st.st_ctim.tv_sec + SETTLED_AFTER < std::time(nullptr) ? Clock::time_point::max() : Clock::now() + FRESH_FOR;
}

struct KeptNames {
    DirKey key;
    Clock::time_point until;
    std::shared_ptr<const Names> names;
};

// A few directories: the path from a drive's root to the one being read.
constexpr size_t KEPT = 32;
constexpr size_t KEPT_NAMES = 20000;  // larger directories are read each time
std::vector<KeptNames> g_kept;        // under g_kept_mu: listings run on pool threads too
size_t g_next_slot = 0;
std::mutex g_kept_mu;

}  // namespace

StatCall set_stat_call(StatCall call) {
    StatCall old = g_fstatat;
    g_fstatat = call ? call : ::fstatat;
    return old;
}

void forget_names() {
    std::lock_guard kept_lock(g_kept_mu);
    g_kept.clear();
    g_next_slot = 0;
    std::lock_guard lock(g_xattr_support_mu);
    g_xattr_support.clear();
}

std::shared_ptr<const Names> names_of(int dir_fd, int& err, bool* settled, bool reread, const struct stat* known) {
    err = 0;
    struct stat st;
    if (known) {
        st = *known;
    } else if (::fstat(dir_fd, &st) != 0) {
        err = errno;
        return nullptr;
    }
    DirKey key = key_of(st);
    auto now = Clock::now();
    Clock::time_point until = keep_until(st);
    if (settled) *settled = until == Clock::time_point::max();
    if (!reread) {
        std::lock_guard kept_lock(g_kept_mu);
        for (const KeptNames& k : g_kept)
            if (k.key == key && now < k.until) return k.names;
    }
    auto names = std::make_shared<Names>();
    err = read_names(dir_fd, *names);
    if (err != 0) return nullptr;
    if (names->host.size() <= KEPT_NAMES) {
        std::lock_guard kept_lock(g_kept_mu);
        KeptNames k{key, until, names};
        bool replaced = false;
        for (KeptNames& old : g_kept) {
            if (old.key.dev == key.dev && old.key.ino == key.ino) {
                old = k;
                replaced = true;
            }
        }
        if (!replaced) {
            if (g_kept.size() < KEPT) {
                g_kept.push_back(k);
            } else {
                g_kept[g_next_slot] = k;
                g_next_slot = (g_next_slot + 1) % KEPT;
            }
        }
    }
    return names;
}

namespace {

// What the system calls tell of one entry.
struct Probe {
    enum : uint8_t { GONE, FOUND, FAULT } state = GONE;
    uint8_t attr = 0;
    uint32_t size = 0;
    time_t mtime = 0;
};

Probe probe(int dir_fd, const std::string& dir_path, const std::string& host, dev_t dir_dev, XattrPlan& xattrs) {
    Probe p;
    struct stat st;
    if (g_fstatat(dir_fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EIO) p.state = Probe::FAULT;
        return p;  // else gone since readdir
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to a file is that file; a link to a directory would let
        // a walk loop, and a broken link is nothing.
        if (g_fstatat(dir_fd, host.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return p;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return p;
    if (st.st_dev != dir_dev) return p;
    p.state = Probe::FOUND;
    p.attr = attributes(dir_fd, dir_path, host, st, xattrs);
    p.mtime = st.st_mtime;
    p.size = S_ISDIR(st.st_mode) ? 0 : saturate(static_cast<uint64_t>(st.st_size));
    return p;
}

}  // namespace

std::optional<std::string> lookup_in(const Names& names, const std::string& component) {
    if (component.empty() || component.find('\0') != std::string::npos) return std::nullopt;
    if (std::binary_search(names.host.begin(), names.host.end(), component)) return component;
    std::string up = short_names::upper(component);
    for (size_t i = 0; i < names.host.size(); ++i)
        if (names.short83[i] == up) return names.host[i];
    for (const std::string& h : names.host)
        if (short_names::upper(h) == up) return h;
    return std::nullopt;
}

std::optional<std::string> lookup(int dir_fd, const std::string& component) {
    if (component.empty() || component.find('\0') != std::string::npos) return std::nullopt;
    int err = 0;
    bool settled = false;
    auto names = names_of(dir_fd, err, &settled);
    // A kept list of a settled directory is exact; otherwise the name itself
    // is asked for first, since the list may predate a change of this instant.
    struct stat st;
    if (names && settled) {
        if (std::binary_search(names->host.begin(), names->host.end(), component)) return component;
    } else if (::fstatat(dir_fd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return component;
    }
    if (!names) return std::nullopt;  // a directory we may enter but not read
    std::string up = short_names::upper(component);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < names->host.size(); ++i)
            if (names->short83[i] == up) return names->host[i];
        for (const std::string& h : names->host)
            if (short_names::upper(h) == up) return h;
        if (settled) break;
        names = names_of(dir_fd, err, nullptr, true);
        if (!names) break;
    }
    return std::nullopt;
}

int list(int dir_fd, const std::string& dir_path, const std::string& pattern, bool with_dots, std::vector<Entry>& out,
         int& fault, std::shared_ptr<const Names>& names_out, const struct stat* known,
         const struct stat* parent_known) {
    out.clear();
    fault = CRIT_NONE;
    struct stat dir_st;
    if (known) {
        dir_st = *known;
    } else if (::fstat(dir_fd, &dir_st) != 0) {
        return errno;
    }
    int rc = 0;
    auto kept = names_of(dir_fd, rc, nullptr, false, &dir_st);
    if (!kept) return rc;
    names_out = kept;
    const Names& names = *kept;
    out.reserve(names.host.size() + 2);
    if (with_dots) {
        struct stat parent_st;
        if (parent_known)
            parent_st = *parent_known;
        else if (::fstatat(dir_fd, "..", &parent_st, 0) != 0)
            parent_st = dir_st;
        const struct stat* dots[2] = {&dir_st, &parent_st};
        const char* dot_names[2] = {".", ".."};
        for (int i = 0; i < 2; ++i) {
            if (!short_names::matches(pattern, dot_names[i])) continue;
            Entry e;
            e.host_name = dot_names[i];
            set_name(e, dot_names[i]);
            e.attr = ATTR_DIRECTORY;
            fill_times(e, *dots[i]);
            out.push_back(e);
        }
    }

    if (pattern.empty()) return 0;                                  // matches nothing
    const std::string want = short_names::pattern_to_fcb(pattern);  // once, not per entry
    const bool all = want.find_first_not_of('?') == std::string::npos;  // "*.*"
    std::vector<size_t> matched;
    matched.reserve(names.host.size());
    for (size_t i = 0; i < names.host.size(); ++i)
        if (all || short_names::fcb_match(want, short_names::to_fcb(names.short83[i]))) matched.push_back(i);

    std::vector<Probe> probes(matched.size());
    XattrPlan xattrs;
    const bool had_xattrs = !matched.empty() && has_user_xattrs(dir_st.st_dev, dir_fd);
    xattrs.supported.store(had_xattrs);
    std::atomic<size_t> first_fault{SIZE_MAX};
    // The system calls of the entries may run on several threads; each
    // writes only its own probe, and the entries are made below in order.
    stat_pool::for_each_in(dir_fd, matched.size(), [&](size_t k, int fd) {
        if (k > first_fault.load(std::memory_order_relaxed)) return;  // the listing ends before it
        probes[k] = probe(fd, dir_path, names.host[matched[k]], dir_st.st_dev, xattrs);
        if (probes[k].state == Probe::FAULT) {
            size_t seen = first_fault.load(std::memory_order_relaxed);
            while (k < seen && !first_fault.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
            }
        }
    });

    if (had_xattrs && !xattrs.supported.load()) no_user_xattrs(dir_st.st_dev);

    check_zone();
    for (size_t k = 0; k < matched.size(); ++k) {
        const Probe& p = probes[k];
        if (p.state == Probe::FAULT) {
            fault = CRIT_READ_FAULT;
            return 0;
        }
        if (p.state != Probe::FOUND) continue;
        Entry e;
        e.host_name = names.host[matched[k]];
        set_name(e, names.short83[matched[k]]);
        e.attr = p.attr;
        dos_datetime_in_zone(p.mtime, e.date, e.time);
        e.size = p.size;
        out.push_back(std::move(e));
    }
    return 0;
}

bool parse_dosattrib(const uint8_t* value, size_t size, uint8_t& attr) {
    if (size >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        unsigned v = 0, d = 0;
        size_t i = 2;
        for (; i < size && i < 10 && hex_digit(value[i], d); ++i) v = v << 4 | d;
        if (i == 2) return false;
        attr = static_cast<uint8_t>(v);
        return true;
    }
    // The old binary form (NDR): version, the union's level, then the
    // attribute (version 1 and the 0xFFFF compatibility form) or a flags word
    // and the attribute (versions 2 to 5).
    if (size < 8) return false;
    unsigned version = read_le16(value);
    unsigned level = read_le16(value + 2);
    if (level != version) return false;
    if (version == 1 || version == 0xFFFF) {
        attr = value[4];
        return true;
    }
    if (version >= 2 && version <= 5 && size >= 12) {
        attr = value[8];
        return true;
    }
    return false;
}

namespace {

// The local time of a whole UTC hour is its start's offset away when the
// offset is the same at both ends of the hour (no zone changes twice within
// one). Files of a folder mostly share their hours, so localtime_r, which
// takes a lock and searches the zone's transitions, is called twice an hour
// instead of once a file. The zone is taken from TZ: when that changes, so
// do the hours kept.
struct KeptHour {
    int64_t hour = INT64_MIN;
    long offset = 0;
    bool uniform = false;
    // The local day the hour starts in: most of its files fall in it.
    int64_t day_start = 0;  // local seconds
    int year = 0, month = 0, day = 0;
};
constexpr size_t KEPT_HOURS = 64;
struct KeptHours {
    std::string zone;
    bool zone_set = false;
    KeptHour hours[KEPT_HOURS];
};
thread_local KeptHours t_kept_hours;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 to the civil date (the proleptic Gregorian calendar).
void civil_from_days(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// t moved by `offset`, split into calendar fields.
void fields_at(int64_t t, long offset, struct tm& out) {
    const int64_t local = t + offset;
    const int64_t days = floor_div(local, 86400);
    const int64_t secs = local - days * 86400;
    int year = 0, month = 0, day = 0;
    civil_from_days(days, year, month, day);
    out = tm{};
    out.tm_year = year - 1900;
    out.tm_mon = month - 1;
    out.tm_mday = day;
    out.tm_hour = static_cast<int>(secs / 3600);
    out.tm_min = static_cast<int>(secs / 60 % 60);
    out.tm_sec = static_cast<int>(secs % 60);
}

bool same_fields(const struct tm& a, const struct tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Drops the kept hours when TZ has changed: once a listing, not once a file.
void check_zone() {
    KeptHours& kept = t_kept_hours;
    const char* tz = std::getenv("TZ");
    if (kept.zone_set != (tz != nullptr) || (tz && kept.zone != tz)) {
        kept = KeptHours{};
        kept.zone_set = tz != nullptr;
        if (tz) kept.zone = tz;
    }
}

// After check_zone.
bool local_time(time_t t, struct tm& out) {
    KeptHours& kept = t_kept_hours;
    const int64_t hour = floor_div(static_cast<int64_t>(t), 3600);
    KeptHour& h = kept.hours[static_cast<uint64_t>(hour) % KEPT_HOURS];
    if (h.hour != hour) {
        time_t start = static_cast<time_t>(hour * 3600), end = start + 3599;
        struct tm a = {}, b = {}, ca, cb;
        if (!::localtime_r(&start, &a) || !::localtime_r(&end, &b)) return ::localtime_r(&t, &out) != nullptr;
        // Both ends as the arithmetic gives them, too: a zone with leap
        // seconds is not a plain offset.
        fields_at(start, a.tm_gmtoff, ca);
        fields_at(end, a.tm_gmtoff, cb);
        h = KeptHour{hour, a.tm_gmtoff, a.tm_gmtoff == b.tm_gmtoff && same_fields(a, ca) && same_fields(b, cb)};
        h.day_start = floor_div(start + a.tm_gmtoff, 86400) * 86400;
        h.year = ca.tm_year;
        h.month = ca.tm_mon;
        h.day = ca.tm_mday;
    }
    if (!h.uniform) return ::localtime_r(&t, &out) != nullptr;
    const int64_t secs = static_cast<int64_t>(t) + h.offset - h.day_start;
    if (secs < 0 || secs >= 86400) {
        fields_at(t, h.offset, out);
        return true;
    }
    out = tm{};
    out.tm_year = h.year;
    out.tm_mon = h.month;
    out.tm_mday = h.day;
    out.tm_hour = static_cast<int>(secs / 3600);
    out.tm_min = static_cast<int>(secs / 60 % 60);
    out.tm_sec = static_cast<int>(secs % 60);
    return true;
}

void dos_datetime_in_zone(time_t t, uint16_t& date, uint16_t& time) {
    struct tm tm {};
    if (!local_time(t, tm)) {
        date = packed_date(1980, 1, 1);
        time = 0;
        return;
    }
    dos_stamp_from_tm(tm, date, time);
}

}  // namespace

void dos_datetime(time_t t, uint16_t& date, uint16_t& time) {
    check_zone();
    dos_datetime_in_zone(t, date, time);
}

std::optional<std::string> fs_label(const std::string& dir_path) {
    struct stat st, parent;
    if (::stat(dir_path.c_str(), &st) != 0) return std::nullopt;
    std::string up = dir_path;
    while (up.size() > 1 && up.back() == '/') up.pop_back();
    up += "/..";
    if (::stat(up.c_str(), &parent) != 0) return std::nullopt;
    bool mount_root = st.st_dev != parent.st_dev || st.st_ino == parent.st_ino;
    if (!mount_root) return std::nullopt;
    DIR* d = ::opendir("/dev/disk/by-label");
    if (!d) return std::nullopt;
    std::optional<std::string> label;
    while (struct dirent* de = ::readdir(d)) {
        if (de->d_name[0] == '.') continue;
        struct stat dev;
        if (::fstatat(::dirfd(d), de->d_name, &dev, 0) != 0 || !S_ISBLK(dev.st_mode) || dev.st_rdev != st.st_dev)
            continue;
        // udev writes unsafe bytes as \xHH.
        std::string text;
        const char* p = de->d_name;
        while (*p) {
            unsigned hi = 0, lo = 0;
            if (p[0] == '\\' && p[1] == 'x' && p[2] && p[3] && hex_digit(static_cast<uint8_t>(p[2]), hi) &&
                hex_digit(static_cast<uint8_t>(p[3]), lo)) {
                text += static_cast<char>(hi << 4 | lo);
                p += 4;
            } else {
                text += *p++;
            }
        }
        text.resize(11, ' ');
        label = text;
        break;
    }
    ::closedir(d);
    return label;
}

int disk_free(const std::string& dir_path, DiskFree& out) {
    struct statvfs vs;
    if (::statvfs(dir_path.c_str(), &vs) != 0) return errno;
    uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    if (unit == 0) unit = 512;
    out.bytes_per_sector = 512;
    out.sectors_per_cluster = unit >= 512 ? static_cast<uint32_t>(unit / 512) : 1;
    if (unit < 512) out.bytes_per_sector = static_cast<uint32_t>(unit);
    out.total_clusters = saturate(vs.f_blocks);
    out.avail_clusters = saturate(vs.f_bavail);
    out.total_bytes = saturated_product(vs.f_blocks, unit);
    out.free_bytes = saturated_product(vs.f_bavail, unit);
    return 0;
}

}  // namespace tal::platform::host_dir
