#include "platform/drive_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/host_dir.h"
#include "platform/short_names.h"
#include "platform/stat_pool.h"

namespace tal::platform::drives {

namespace {

constexpr size_t COPY_BUFFER = 128 * 1024;

// Memory from aligned_alloc must go back through free(); the default deleter would use delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up to whole
// 4096-byte blocks: 5000 gives 2 blocks, 8192 bytes. The result is null when memory runs out,
// which the caller must test.
AlignedBuffer page_aligned(size_t n) {
    return AlignedBuffer(static_cast<uint8_t*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)));
}

// Sole owner of a descriptor, with -1 for none. Declaring the moves removes the copies, so two
// objects cannot close the same descriptor.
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

// None when getcwd() fails, for instance because the directory was removed or its path does not
// fit in the buffer.
std::optional<std::string> working_dir() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
}

// Empty components are dropped: "/home//u/" gives "home" and "u", and "/" gives an empty list.
std::vector<std::string> split_host(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        // Steps over the slash. After the last component j is path.size(), so i passes the end and
        // the loop stops.
        i = j + 1;
    }
    return parts;
}

std::string join_host(const std::string& dir, std::string_view leaf) {
    std::string out;
    out.reserve(dir.size() + 1 + leaf.size());
    out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += leaf;
    return out;
}

// Codes without a case of their own, such as EACCES, EPERM or ENOSPC, become access denied. EROFS
// and EIO would too, so write-side callers go through write_errno(), which picks them out first.
int errno_to_dos(int e) {
    switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_OPEN;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case EEXIST: return DOSERR_FILE_EXISTS;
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

// Copies from the current offset of `src` to its end. The result is 0 or a host errno, not a DOS
// code, and both descriptors stay open for the caller to close.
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
        // write() may take less than it was given. If 131072 bytes were read and 4096 written, the
        // next turn writes the remaining 126976 from offset 4096.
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

void fill_identity(const struct stat& st, FileIdentity& id) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    // The seconds are widened before the multiplication so that it is done in 64 bits: 2 s and 5
    // ns give 2000000005.
    id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.mode = static_cast<uint32_t>(st.st_mode & 0777);
}

// What has the name `leaf` in `dir`: the file a link shows, or a broken link
// itself. 0 (exists false: nothing) or an errno.
int identity_at(int dir, const char* leaf, FileIdentity& id) {
    // Cleared first, so a name that is not there leaves `exists` false while the call still
    // returns 0.
    id = FileIdentity{};
    struct stat st;
    // The first call follows links. When it fails, the second looks at the name itself, so a
    // broken link counts as existing but not regular, and the errno tested next is that of the
    // second call.
    if (::fstatat(dir, leaf, &st, 0) != 0 && ::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    fill_identity(st, id);
    return 0;
}

// 0666 less the umask, the mode open() gives a new file.
mode_t new_file_mode() {
    // umask() can be read only by setting it, so the mask is zero until the next line puts it
    // back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this gives 0644.
    return 0666 & ~mask;
}

class HostFile final : public OpenFile {
public:
    explicit HostFile(int fd) : fd_(fd) {}
    ~HostFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // Reads until n bytes are there or the file ends, so a short count means end of file: asking
    // for 100 with 30 left returns 30. Errors are negative DOS codes, and one met after some bytes
    // were read replaces the count.
    long read_at(uint64_t pos, uint8_t* dst, size_t n, int& crit) override {
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(pos + done));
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

    long write_at(uint64_t pos, const uint8_t* src, size_t n, int& crit) override {
        size_t done = 0;
        while (done < n) {
            // A character device such as a terminal has no offsets and would refuse pwrite().
            ssize_t put = device_ ? ::write(fd_, src + done, n - done)
                                  : ::pwrite(fd_, src + done, n - done, static_cast<off_t>(pos + done));
            if (put < 0) {
                if (errno == EINTR) continue;
                // A full disk is therefore a short count, 0 if nothing fitted, and not an error
                // code.
                if (errno == ENOSPC || errno == EFBIG) break;  // DOS: fewer bytes written
                int e = errno;
                // Bytes already on their way must be reported, so the error is passed over here
                // and `crit` stays as it was.
                if (done > 0) break;
                return -write_errno(e, crit);
            }
            done += static_cast<size_t>(put);
        }
        return static_cast<long>(done);
    }

    int64_t size() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return -DOSERR_ACCESS_DENIED;
        return static_cast<int64_t>(st.st_size);
    }

    int sync(int& crit) override {
        // EINVAL means that the descriptor is of a kind that cannot be synced, such as a terminal;
        // that counts as done.
        if (::fsync(fd_) != 0 && errno != EINVAL) return write_errno(errno, crit);
        return 0;
    }

    void start_writeback(uint64_t offset, uint64_t n) override {
        // Errors show again at the fsync, which is what makes the file durable.
        if (!device_) ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    }

    int identity(FileIdentity& id) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return DOSERR_ACCESS_DENIED;
        fill_identity(st, id);
        return 0;
    }

    int set_mode_like(const FileIdentity& replaced) override {
        // The file takes the permissions of the regular file it is to replace, or those of a newly
        // created one. fchmod() ignores the umask, which is why new_file_mode() subtracts it
        // itself.
        mode_t mode = replaced.exists && replaced.regular ? static_cast<mode_t>(replaced.mode & 0777) : new_file_mode();
        if (::fchmod(fd_, mode) != 0) return errno_to_dos(errno);
        return 0;
    }

    int close() override {
        int rc = 0;
        if (fd_ >= 0) {
            // A late write error (NFS, quota) shows only here.
            if (::close(fd_) != 0 && errno != EINTR) rc = DOSERR_ACCESS_DENIED;
            // Marks the descriptor as gone even after a failed close(), so neither the destructor
            // nor a second call closes a number that may by then belong to another file. A second
            // call returns 0.
            fd_ = -1;
        }
        return rc;
    }

    void set_device(bool device) { device_ = device; }

private:
    int fd_;
    bool device_ = false;  // a character device: no positions
};

// Declared early for LastDir, which holds the pointer only to compare it and never follows it.
class HostDrive;

struct HostLoc {
    Fd dir;
    std::string dir_path;
    std::string leaf;  // existing host name, or the name as written
    bool leaf_exists = false;
    bool kept_path = false;  // dir_path, left unopened, came from kept names
};

// The host paths of the directories that the last resolution went through,
// each for a second after it was looked up: a scan lists a directory and
// then enters its subdirectories one by one, so the next resolution mostly
// starts at the parent instead of at the drive's root. Only paths are kept:
// an open descriptor would keep a medium busy that the user wants to
// unmount. One for all host drives, so a write anywhere drops it.
// With a path, the names its directory had when find listed it, for a
// second too: the subdirectory the scan enters next is found among them and
// opened by its path, so each directory of a scan is opened once.
struct LastDir {
    using Time = std::chrono::steady_clock::time_point;
    bool valid = false;
    const HostDrive* drive = nullptr;
    std::vector<std::string> parts;                             // upper case
    std::vector<std::string> paths;                             // paths[k]: after parts[0..k), so one more than parts
    std::vector<Time> until;                                    // likewise
    std::vector<std::shared_ptr<const host_dir::Names>> names;  // likewise; null when not listed
    std::vector<Time> names_until;                              // likewise
    // likewise: the directory's status when find listed it (the ".." of
    // the listing one level down), if it did
    std::vector<std::optional<struct stat>> stats;
};
LastDir g_last_dir;

using SteadyClock = std::chrono::steady_clock;
constexpr auto KEPT_FOR = std::chrono::seconds(1);

// ---- the look-ahead of a scan ----------------------------------------------
//
// When find lists a whole directory (the scan's "*.*" with subdirectories),
// pool threads list its subdirectories in the background, and theirs in
// turn, always the first of them in the scan's own order (depth first, in
// listing order), so they work just ahead of the scan; the scan takes each
// listing when it asks for that directory, without a system call of its own.
// A directory still waiting when the scan comes to it is read by the scan.
// A listing is the one host_dir::list makes, at most a second before it is
// asked for; one that is late, failed or not wanted is dropped and the
// directory is read when asked, as without the look-ahead. The threads list
// no more ahead than the scan takes in half a second (so nothing they make
// is late), and at most a few thousand directories and a quarter of a
// million entries wait at a time.
struct Prefetched {
    enum State { queued, running, done, failed, taken } state = queued;
    SteadyClock::time_point at;  // queued, then done
    std::string path;
    // Its place in the scan's order: the keys compare as byte strings the
    // way the directories come in a depth-first walk.
    std::string key;
    bool waited = false;  // the scan sleeps until it is done
    bool all_queued = false;  // its subdirectories were queued, every one
    std::optional<struct stat> parent_st;  // for ".."
    struct stat st {};                     // its own, once listed
    std::vector<host_dir::Entry> entries;
    int fault = CRIT_NONE;
    std::shared_ptr<const host_dir::Names> names;
};
using PrefetchedPtr = std::shared_ptr<Prefetched>;

struct Lookahead {
    std::mutex mu;
    std::condition_variable cv;
    std::unordered_map<std::string, PrefetchedPtr> by_path;
    std::vector<PrefetchedPtr> pending;  // a heap, the earliest in the scan's order on top
    std::deque<PrefetchedPtr> done;      // in the order they were made; taken ones leave lazily
    size_t done_waiting = 0;             // listings done and not yet taken
    // How often the scan takes a listing (a moving average of the gaps).
    SteadyClock::time_point last_take;
    SteadyClock::duration take_gap{};
    size_t entries = 0;                  // in the listings done
    // Keys for directories the scan reads without the look-ahead (the
    // scan's start): each comes before everything queued.
    uint64_t front = UINT64_MAX;
    size_t listers = 0;  // pool tasks posted to list queued directories, not yet ended
    uint64_t listers_epoch = 0;
    // How many recent listings waited on the disk (0..256): one lister keeps
    // ahead of a scan of what is cached, where more would only compete for
    // the processor; while the disk is read, every pool thread lists.
    unsigned waiting = 0;
    SteadyClock::time_point next_prune;
};
constexpr size_t LOOKAHEAD_DIRS = 4096;
constexpr size_t LOOKAHEAD_ENTRIES = 256 * 1024;

bool later(const PrefetchedPtr& a, const PrefetchedPtr& b) { return a->key > b->key; }

void append_be(std::string& key, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) key += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Never destroyed: pool threads may still finish a listing during the exit.
Lookahead& lookahead() {
    static Lookahead* l = new Lookahead;
    return *l;
}

// A key for a directory outside the queue's order. Under la.mu.
std::string front_key(Lookahead& la) {
    std::string key;
    append_be(key, la.front--, 8);
    return key;
}

// Drops the listings nobody took in time (a scan that stopped early leaves
// them), so they neither stay in memory nor fill the room of the next scan.
// Under la.mu.
void prune_lookahead(Lookahead& la, SteadyClock::time_point now) {
    if (now < la.next_prune) return;
    la.next_prune = now + std::chrono::milliseconds(100);
    for (auto it = la.by_path.begin(); it != la.by_path.end();) {
        Prefetched& p = *it->second;
        if (p.state != Prefetched::running && now - p.at > KEPT_FOR) {
            if (p.state == Prefetched::done) {
                la.entries -= p.entries.size();
                --la.done_waiting;
            }
            p.state = Prefetched::taken;
            it = la.by_path.erase(it);
        } else {
            ++it;
        }
    }
}

// Queue entries for the subdirectories of the listing of `dir_path`, whose
// key is `key`: made before the lock is taken, so it is held briefly.
std::vector<PrefetchedPtr> children_of(const std::string& dir_path, const std::vector<host_dir::Entry>& entries,
                                       const std::string& key, const struct stat* dir_st) {
    std::vector<PrefetchedPtr> out;
    uint32_t index = 0;
    for (const host_dir::Entry& e : entries) {
        if (!(e.attr & ATTR_DIRECTORY) || e.host_name == "." || e.host_name == "..") continue;
        auto p = std::make_shared<Prefetched>();
        p->path = join_host(dir_path, e.host_name);
        p->key.reserve(key.size() + 4);
        p->key = key;
        append_be(p->key, ++index, 4);
        if (dir_st) p->parent_st = *dir_st;
        out.push_back(std::move(p));
    }
    return out;
}

// Queues `children` as far as there is room; `all` tells whether there was
// room for all. Returns how many were queued. Under la.mu.
size_t queue_children(Lookahead& la, std::vector<PrefetchedPtr>& children, SteadyClock::time_point now,
                      bool* all = nullptr) {
    prune_lookahead(la, now);
    size_t queued = 0;
    const size_t wanted = children.size();
    for (PrefetchedPtr& p : children) {
        if (la.by_path.size() >= LOOKAHEAD_DIRS || la.entries >= LOOKAHEAD_ENTRIES) break;
        auto [it, added] = la.by_path.try_emplace(p->path, p);
        if (!added) continue;
        p->at = now;
        la.pending.push_back(std::move(p));
        std::push_heap(la.pending.begin(), la.pending.end(), later);
        ++queued;
    }
    children.clear();
    if (all) *all = queued == wanted;
    return queued;
}

// The earliest queued directory, marked running; null when none waits.
// Under la.mu.
PrefetchedPtr next_queued(Lookahead& la, SteadyClock::time_point now) {
    while (!la.pending.empty()) {
        std::pop_heap(la.pending.begin(), la.pending.end(), later);
        PrefetchedPtr p = std::move(la.pending.back());
        la.pending.pop_back();
        if (p->state == Prefetched::queued && now - p->at <= KEPT_FOR) {
            p->state = Prefetched::running;
            return p;
        }
        if (p->state == Prefetched::queued) p->state = Prefetched::failed;
    }
    return nullptr;
}

void start_listers(Lookahead& la);

// Whether the listers are so far ahead that what they list next would be
// dropped as late before the scan takes it (the scan is slow, reading
// archives, say): more listings wait than the scan takes in half a second,
// or the oldest has waited that long. The listers then rest until it
// catches up. Under la.mu.
constexpr auto LEAD = std::chrono::milliseconds(500);
bool too_far_ahead(Lookahead& la, SteadyClock::time_point now) {
    while (!la.done.empty() && la.done.front()->state != Prefetched::done) la.done.pop_front();
    if (!la.done.empty() && now - la.done.front()->at > LEAD) return true;
    // Until the pace is known, a few.
    const size_t room =
        la.take_gap.count() <= 0 ? 16 : std::max<size_t>(4, static_cast<size_t>(LEAD / la.take_gap));
    return la.done_waiting >= room;
}

// Notes how long a listing of `entries` entries took. Under la.mu.
void note_listing(Lookahead& la, SteadyClock::duration took, size_t entries) {
    // Served from the caches a listing takes one to three microseconds an
    // entry; read from the disk, many times more.
    const bool waited = took > std::chrono::microseconds(3) * (entries + 10);
    la.waiting = la.waiting - la.waiting / 8 + (waited ? 32 : 0);
}

size_t wanted_listers(const Lookahead& la) { return la.waiting >= 64 ? stat_pool::threads() : 1; }

// Lists the queued directory `p` (marked running) and publishes the
// listing, queueing its subdirectories; returns the next queued directory,
// marked running, when `go_on` (else null). Publishing, queueing and taking
// the next are one turn of the lock.
PrefetchedPtr list_queued(PrefetchedPtr p, bool go_on) {
    Lookahead& la = lookahead();
    std::vector<host_dir::Entry> entries;
    std::shared_ptr<const host_dir::Names> names;
    std::vector<PrefetchedPtr> children;
    int fault = CRIT_NONE, rc = -1;
    const auto started = SteadyClock::now();
    Fd dir(::open(p->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0 && ::fstat(dir.get(), &p->st) == 0)
        rc = host_dir::list(dir.get(), p->path, "*.*", true, entries, fault, names, &p->st,
                            p->parent_st ? &*p->parent_st : nullptr);
    dir.reset();
    if (rc == 0 && fault == CRIT_NONE) children = children_of(p->path, entries, p->key, &p->st);
    std::lock_guard lock(la.mu);
    auto now = SteadyClock::now();
    if (rc == 0) {
        la.entries += entries.size();
        p->entries = std::move(entries);
        p->fault = fault;
        p->names = std::move(names);
        p->state = Prefetched::done;
        la.done.push_back(p);
        ++la.done_waiting;
    } else {
        p->state = Prefetched::failed;  // asked again, the error is told as it comes
    }
    p->at = now;
    if (p->waited) la.cv.notify_all();
    note_listing(la, now - started, p->entries.size());
    const bool more = queue_children(la, children, now, &p->all_queued) > 0;
    if (more) start_listers(la);
    if (!go_on || la.listers > wanted_listers(la) || too_far_ahead(la, now)) return nullptr;  // this lister ends
    return next_queued(la, now);
}

// A pool task: lists the earliest queued directory, then the next, until
// none waits.
void serve_lookahead() {
    Lookahead& la = lookahead();
    PrefetchedPtr p;
    {
        std::lock_guard lock(la.mu);
        p = next_queued(la, SteadyClock::now());
    }
    while (p) p = list_queued(std::move(p), true);
    std::lock_guard lock(la.mu);
    --la.listers;
}

// Starts pool tasks that list queued directories, up to one a pool thread.
// Under la.mu.
void start_listers(Lookahead& la) {
    const uint64_t epoch = stat_pool::epoch();
    if (epoch != la.listers_epoch) {  // the tasks posted before have ended or were dropped
        la.listers = 0;
        la.listers_epoch = epoch;
    }
    size_t want = std::min(la.pending.size(), wanted_listers(la));
    if (la.listers >= want || too_far_ahead(la, SteadyClock::now())) return;
    std::vector<stat_pool::Task> tasks(want - la.listers, serve_lookahead);
    size_t n = tasks.size();
    if (stat_pool::post(tasks)) la.listers += n;
}

// Queues the subdirectories of a listing the scan made (or took) itself.
// `took`: how long the scan's own listing took (zero for one it took).
void look_ahead(const std::string& dir_path, const std::vector<host_dir::Entry>& entries, const std::string& key,
                const struct stat* dir_st, SteadyClock::duration took) {
    if (stat_pool::threads() == 0) return;
    std::vector<PrefetchedPtr> children = children_of(dir_path, entries, key, dir_st);
    Lookahead& la = lookahead();
    std::lock_guard lock(la.mu);
    if (took.count() > 0) note_listing(la, took, entries.size());
    if (queue_children(la, children, SteadyClock::now()) > 0) start_listers(la);
}

// The look-ahead's listing of `path`, when it is done and fresh (waits for
// one that is being made); else null, and the caller reads the directory.
// `key` receives the directory's place in the scan's order either way.
PrefetchedPtr take_prefetched(const std::string& path, std::string& key) {
    Lookahead& la = lookahead();
    std::unique_lock lock(la.mu);
    auto it = la.by_path.find(path);
    if (it == la.by_path.end()) {
        key = front_key(la);
        return nullptr;
    }
    PrefetchedPtr p = it->second;
    la.by_path.erase(it);
    key = p->key;
    // While it is being made, the scan lists the next queued directory
    // itself rather than sleep, as long as there is one.
    while (p->state == Prefetched::running) {
        PrefetchedPtr next = next_queued(la, SteadyClock::now());
        if (!next) {
            p->waited = true;
            la.cv.wait(lock, [&] { return p->state != Prefetched::running; });
            break;
        }
        lock.unlock();
        list_queued(std::move(next), false);
        lock.lock();
    }
    const auto now = SteadyClock::now();
    if (p->state == Prefetched::done) {
        la.entries -= p->entries.size();
        --la.done_waiting;
    }
    const bool fresh = p->state == Prefetched::done && now - p->at <= KEPT_FOR;
    p->state = Prefetched::taken;
    // A gap of more than a second is a pause between scans, not their pace.
    const auto gap = now - la.last_take;
    if (gap <= KEPT_FOR) la.take_gap = la.take_gap.count() <= 0 ? gap : la.take_gap - la.take_gap / 8 + gap / 8;
    la.last_take = now;
    if (!la.pending.empty()) start_listers(la);  // the scan has caught up a little
    return fresh ? p : nullptr;
}

std::string root_key() {
    Lookahead& la = lookahead();
    std::lock_guard lock(la.mu);
    return front_key(la);
}

void forget_lookahead() {
    Lookahead& la = lookahead();
    {
        std::lock_guard lock(la.mu);
        la.pending.clear();  // the running listers end after their listing
    }
    stat_pool::cancel_tasks();
    std::lock_guard lock(la.mu);
    for (auto& [path, p] : la.by_path) p->state = Prefetched::taken;
    la.by_path.clear();
    la.pending.clear();
    la.done.clear();
    la.done_waiting = 0;
    la.entries = 0;
}

class HostDrive final : public Drive {
public:
    // `root` must be a non-empty absolute path, since paths are built by appending to it. The
    // working directory is split from "/", so follows_cwd goes with the root "/".
    HostDrive(std::string root, bool follows_cwd) : root_(std::move(root)), follows_cwd_(follows_cwd) {}

    bool current_dir(Path& parts, bool shown) override;
    DiskFree disk_free(int& crit) override;
    int find(const Path& dir, const std::string& pattern, uint8_t mask, Search& out, int& crit) override;
    int label_find(char label[12], int& crit) override;
    int open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) override;
    bool exists(const Path& path) override;
    int rename(const Path& from, const Path& to, int& crit) override;
    int replace(const Path& from, const Path& to, const FileIdentity& expected, int& crit) override;
    int remove(const Path& path, int& crit) override;
    int link_or_copy(const Path& target, Drive& link_drive, const Path& link, int& crit) override;
    int identity(const Path& path, FileIdentity& id) override;
    int dir_sync(const Path& path) override;
    std::optional<std::string> host_path(const Path& path) override;

private:
    // open_dir false: a directory found through kept names may be left
    // unopened (loc.dir -1, loc.dir_path set); the caller opens it when it
    // needs it.
    int resolve(const Path& parts, bool want_leaf, HostLoc& loc, int& crit, bool open_dir = true) const;
    int resolve_once(const Path& parts, bool want_leaf, HostLoc& loc, int& crit, bool open_dir, bool by_names) const;

    std::string root_;
    bool follows_cwd_;  // the current directory is the host working directory
};

int HostDrive::resolve(const Path& parts, bool want_leaf, HostLoc& loc, int& crit, bool open_dir) const {
    int rc = resolve_once(parts, want_leaf, loc, crit, open_dir, true);
    // Kept paths and names may be a moment old: what they led to has gone.
    // Ask again from the root.
    if (rc == -1) {
        loc = HostLoc{};
        rc = resolve_once(parts, want_leaf, loc, crit, open_dir, false);
    }
    return rc;
}

// Opens the directory that holds the last component (want_leaf) or the one
// the whole path names. Returns 0, a DOS error, or DOSERR_FAIL_ON_INT24 with
// `crit` set; -1 when a directory found through kept names cannot be opened.
int HostDrive::resolve_once(const Path& parts, bool want_leaf, HostLoc& loc, int& crit, bool open_dir,
                            bool by_names) const {
    if (want_leaf && parts.empty()) return DOSERR_PATH_NOT_FOUND;
    size_t dirs = want_leaf ? parts.size() - 1 : parts.size();
    auto now = SteadyClock::now();
    // The kept paths are cut to what still holds and extended in place (no
    // new copy of them each time); invalid until the resolution succeeds.
    LastDir& last = g_last_dir;
    size_t start = 0;
    bool have_start = false;
    if (by_names && last.valid && last.drive == this) {
        size_t k = 0;
        while (k < last.parts.size() && k < dirs && now < last.until[k + 1] &&
               last.parts[k] == short_names::upper(parts[k]))
            ++k;
        if (k > 0 || (last.names[0] && now < last.names_until[0])) {
            loc.dir_path = last.paths[k];
            start = k;
            have_start = true;
            last.parts.resize(k);
            last.paths.resize(k + 1);
            last.until.resize(k + 1);
            last.names.resize(k + 1);
            last.names_until.resize(k + 1);
            last.stats.resize(k + 1);
        }
    }
    last.valid = false;
    if (!have_start) {
        loc.dir_path = root_;
        last.drive = this;
        last.parts.clear();
        last.paths.assign(1, root_);
        last.until.assign(1, SteadyClock::time_point::max());
        last.names.assign(1, nullptr);
        last.names_until.assign(1, {});
        last.stats.assign(1, std::nullopt);
    }
    // Components found among kept names cost nothing; the first that is
    // not, or the end, needs the directory open.
    auto open_here = [&](bool kept) -> int {
        int fd = ::open(loc.dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            loc.dir.reset(fd);
            return 0;
        }
        if (kept) return -1;
        if (loc.dir_path == root_) {
            crit = crit_of_open_errno(errno);
            return DOSERR_FAIL_ON_INT24;
        }
        if (errno == EIO) {
            crit = CRIT_READ_FAULT;
            return DOSERR_FAIL_ON_INT24;
        }
        return errno == EACCES ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND;
    };
    // loc.dir_path was kept or reached through kept names: a failure to open
    // it means they are out of date.
    bool through_names = have_start;
    for (size_t i = start; i < dirs; ++i) {
        const host_dir::Names* kept = last.names[i].get();
        std::optional<std::string> name;
        if (by_names && loc.dir.get() < 0 && kept && now < last.names_until[i]) {
            name = host_dir::lookup_in(*kept, parts[i]);
            if (!name) return -1;  // perhaps made since
            through_names = true;
        } else {
            if (loc.dir.get() < 0) {
                int rc = open_here(through_names);
                if (rc != 0) return rc;
            }
            name = host_dir::lookup(loc.dir.get(), parts[i]);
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
            through_names = false;
        }
        if (loc.dir_path.back() != '/') loc.dir_path += '/';
        loc.dir_path += *name;
        last.parts.push_back(short_names::upper(parts[i]));
        last.paths.push_back(loc.dir_path);
        last.until.push_back(now + KEPT_FOR);
        last.names.push_back(nullptr);
        last.names_until.push_back({});
        last.stats.push_back(std::nullopt);
    }
    if ((open_dir || want_leaf) && loc.dir.get() < 0) {
        int rc = open_here(through_names);
        if (rc != 0) return rc;
    }
    loc.kept_path = loc.dir.get() < 0 && through_names;
    last.valid = true;
    if (want_leaf) {
        auto name = host_dir::lookup(loc.dir.get(), parts.back());
        loc.leaf_exists = name.has_value();
        loc.leaf = name ? *name : parts.back();
    }
    return 0;
}

// With `shown` false the components are the host names as they are; with it true they are the
// names a DOS program sees. Returns false only when the working directory is unknown.
bool HostDrive::current_dir(Path& parts, bool shown) {
    parts.clear();
    // The current directory of a mapped drive is its root, given as an empty path.
    if (!follows_cwd_) return true;
    auto cwd = working_dir();
    if (!cwd) return false;
    parts = split_host(*cwd);
    if (!shown) return true;
    // DOS shows each component by its 8.3 name in its parent.
    std::string parent = root_;
    for (std::string& part : parts) {
        // `part` is about to be overwritten, but the next parent path has to be built from the
        // real host name.
        std::string host = part;
        // The fallback when the parent cannot be listed or does not contain the name.
        part = short_names::upper(host);
        Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int err = 0;
        auto names = dir.get() >= 0 ? host_dir::names_of(dir.get(), err) : nullptr;
        if (names) {
            for (size_t i = 0; i < names->host.size(); ++i)
                if (names->host[i] == host) part = names->short83[i];
        }
        parent = join_host(parent, host);
    }
    return true;
}

DiskFree HostDrive::disk_free(int& crit) {
    struct stat st;
    // Tested first so that a root that has gone, or is no longer a directory, reads as drive not
    // ready. The returned DiskFree is then a default one, and `crit` is the sign of failure.
    if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        crit = CRIT_NOT_READY;
        return DiskFree{};
    }
    DiskFree f;
    int rc = host_dir::disk_free(root_, f);
    if (rc != 0) {
        crit = rc == EIO ? CRIT_READ_FAULT : CRIT_NOT_READY;
        return DiskFree{};
    }
    return f;
}

int HostDrive::find(const Path& dir, const std::string& pattern, uint8_t mask, Search& s, int& crit) {
    HostLoc loc;
    // A scan's listing: a subdirectory's may have been made ahead.
    const bool whole = pattern == "*.*" && (mask & ATTR_DIRECTORY) && !(mask & ATTR_VOLUME);
    int rc = resolve(dir, false, loc, crit, !whole || dir.empty());
    if (rc != 0) return rc;
    if (mask & ATTR_VOLUME) {
        if (!dir.empty()) return 0;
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
    std::vector<host_dir::Entry> entries;
    std::shared_ptr<const host_dir::Names> names;
    int fault = CRIT_NONE;
    std::string key;
    PrefetchedPtr ahead;
    if (whole) {
        if (dir.empty())
            key = root_key();
        else
            ahead = take_prefetched(loc.dir_path, key);
    }
    LastDir& last = g_last_dir;
    const bool in_last = last.valid && last.drive == this && last.paths.size() == dir.size() + 1;
    struct stat dir_st {};
    bool have_st = false;
    SteadyClock::duration took{};
    if (ahead) {
        entries = std::move(ahead->entries);
        fault = ahead->fault;
        names = std::move(ahead->names);
        dir_st = ahead->st;
        have_st = true;
    } else {
        if (loc.dir.get() < 0) {
            int fd = ::open(loc.dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                loc.dir.reset(fd);
            } else {
                loc = HostLoc{};  // the kept names are out of date
                if ((rc = resolve(dir, false, loc, crit, true)) != 0) return rc;
            }
        }
        const auto started = SteadyClock::now();
        have_st = ::fstat(loc.dir.get(), &dir_st) == 0;
        // The parent's status, when find listed it just before, is "..".
        const struct stat* parent = in_last && !dir.empty() && last.stats[dir.size() - 1] ? &*last.stats[dir.size() - 1] : nullptr;
        rc = host_dir::list(loc.dir.get(), loc.dir_path, pattern, !dir.empty(), entries, fault, names,
                            have_st ? &dir_st : nullptr, parent);
        loc.dir.reset();
        took = SteadyClock::now() - started;
        if (rc != 0) {
            if (rc == EIO) {
                crit = CRIT_READ_FAULT;
                return DOSERR_FAIL_ON_INT24;
            }
            return rc == EACCES ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND;
        }
    }
    if (names && in_last) {
        last.names.back() = names;
        last.names_until.back() = SteadyClock::now() + KEPT_FOR;
        if (have_st) last.stats.back() = dir_st;
    }
    // A listing taken from the look-ahead had its subdirectories queued.
    if (whole && fault == CRIT_NONE && !(ahead && ahead->all_queued))
        look_ahead(loc.dir_path, entries, key, have_st ? &dir_st : nullptr, took);
    s.items.reserve(entries.size());
    for (const host_dir::Entry& e : entries)
        if (wanted(e.attr, mask)) s.items.push_back(make_found(e.name, e.attr, e.date, e.time, e.size));
    s.fault = fault;
    return 0;
}

int HostDrive::label_find(char label[12], int& crit) {
    struct stat st;
    if (::stat(root_.c_str(), &st) != 0) {
        crit = CRIT_NOT_READY;
        return DOSERR_FAIL_ON_INT24;
    }
    auto l = host_dir::fs_label(root_);
    if (!l) return DOSERR_NO_MORE_FILES;
    // The label is 11 characters; the twelfth byte of the buffer is for the terminator.
    std::memcpy(label, l->data(), 11);
    label[11] = 0;
    return 0;
}

int HostDrive::open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) {
    HostLoc loc;
    int rc = resolve(path, true, loc, crit);
    if (rc != 0) return rc;
    // O_NOCTTY keeps an opened terminal from becoming the controlling terminal of the process.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::create_private: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    // O_APPEND is left out on purpose of positions: on Linux pwrite() on such a descriptor ignores
    // its offset. The end of the file is handed out through `pos` instead.
    case OpenMode::append: flags |= O_WRONLY | O_CREAT; break;
    // Without O_CREAT, so the file must already exist.
    case OpenMode::read_write: flags |= O_RDWR; break;
    }
    const bool private_file = mode == OpenMode::create_private;
    // The leaf is the host name that matched, if one did. Writing to readme.txt when only
    // README.TXT exists therefore truncates that file and does not make a second one.
    int fd = ::openat(loc.dir.get(), loc.leaf.c_str(), flags, private_file ? 0600 : 0666);
    if (fd < 0) {
        int e = errno;
        if (e == EIO) {
            crit = CRIT_READ_FAULT;
            return DOSERR_FAIL_ON_INT24;
        }
        return mode == OpenMode::read ? errno_to_dos(e) : write_errno(e, crit);
    }
    // From here on `file` owns the descriptor, so the error returns below close it.
    auto file = std::make_unique<HostFile>(fd);
    // A umask may have taken bits the owner needs; never more.
    if (private_file && ::fchmod(fd, 0600) != 0) return errno_to_dos(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        !(S_ISREG(st.st_mode) || (mode != OpenMode::read && S_ISCHR(st.st_mode))))
        return DOSERR_ACCESS_DENIED;
    // Opened without blocking so a FIFO could not hang us; files block.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Appending to a regular file of 500 bytes starts at 500; other modes and devices start at 0.
    pos = (mode == OpenMode::append && S_ISREG(st.st_mode)) ? static_cast<uint64_t>(st.st_size) : 0;
    file->set_device(S_ISCHR(st.st_mode));
    out = std::move(file);
    return 0;
}

bool HostDrive::exists(const Path& path) {
    HostLoc loc;
    int crit = CRIT_NONE;
    // Faults read as "does not exist" here, as there is no way to report them.
    if (resolve(path, true, loc, crit) != 0 || !loc.leaf_exists) return false;
    struct stat st;
    // Links are followed, so a broken link does not count, and neither does a directory.
    return ::fstatat(loc.dir.get(), loc.leaf.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

int HostDrive::rename(const Path& from, const Path& to, int& crit) {
    HostLoc la, lb;
    int rc;
    if ((rc = resolve(from, true, la, crit)) != 0) return rc;
    if (!la.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    if ((rc = resolve(to, true, lb, crit)) != 0) return rc;
    // An existing file at `to` is replaced, as rename does on the host. Across filesystems it
    // fails with EXDEV, which becomes DOSERR_NOT_SAME_DEVICE.
    if (::renameat(la.dir.get(), la.leaf.c_str(), lb.dir.get(), lb.leaf.c_str()) != 0) return write_errno(errno, crit);
    return 0;
}

// Puts `from` in the place of `to`, provided `to` is still what `expected` describes; otherwise
// DOSERR_FILE_CHANGED. The methods are tried from the strongest down, and only EINVAL and ENOSYS,
// meaning that a flag is not supported, lead on from a failed renameat2.
int HostDrive::replace(const Path& from, const Path& to, const FileIdentity& expected, int& crit) {
    HostLoc la, lb;
    int rc;
    if ((rc = resolve(from, true, la, crit)) != 0) return rc;
    if (!la.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    if ((rc = resolve(to, true, lb, crit)) != 0) return rc;
    const int da = la.dir.get(), db = lb.dir.get();
    const char* a = la.leaf.c_str();
    const char* b = lb.leaf.c_str();
    FileIdentity now;
    if (!expected.exists) {
        // Checks for a free name and renames in a single step, so a file that appears at the last
        // moment is not overwritten.
        if (::renameat2(da, a, db, b, RENAME_NOREPLACE) == 0) return 0;
        if (errno == EEXIST) return DOSERR_FILE_CHANGED;
        if (errno != EINVAL && errno != ENOSYS) return write_errno(errno, crit);
        // A link cannot take a name that is taken either.
        if (::linkat(da, a, db, b, 0) == 0) {
            ::unlinkat(da, a, 0);
            return 0;
        }
        if (errno == EEXIST) return DOSERR_FILE_CHANGED;
    } else if (::renameat2(da, a, db, b, RENAME_EXCHANGE) == 0) {
        // `a` now names what `b` held an instant ago: the expected file, or
        // one put there since, which goes back.
        if (identity_at(da, a, now) == 0 && same_version(now, expected)) {
            ::unlinkat(da, a, 0);
            return 0;
        }
        // The second exchange gives both files their former names, so the caller still has its new
        // file under `from`.
        if (::renameat2(da, a, db, b, RENAME_EXCHANGE) != 0) return write_errno(errno, crit);
        return DOSERR_FILE_CHANGED;
    } else if (errno != EINVAL && errno != ENOSYS) {
        // Saved because identity_at() makes calls that may change errno.
        int e = errno;
        // An exchange needs both names. If `to` is the missing one, the expected file has gone,
        // which is a change and not a failed call; a missing `from` falls through to file not
        // found.
        if (e == ENOENT && identity_at(db, b, now) == 0 && !now.exists) return DOSERR_FILE_CHANGED;
        return write_errno(e, crit);
    }
    // A filesystem without either: compare, then rename.
    if ((rc = identity_at(db, b, now)) != 0) return write_errno(rc, crit);
    if (!same_version(now, expected)) return DOSERR_FILE_CHANGED;
    if (::renameat(da, a, db, b) != 0) return write_errno(errno, crit);
    return 0;
}

int HostDrive::identity(const Path& path, FileIdentity& id) {
    HostLoc loc;
    int crit = CRIT_NONE;
    int rc = resolve(path, true, loc, crit);
    // The caller gets no `crit` from this method, so a drive fault is turned into a plain access
    // error. A name that does not exist returns 0 with id.exists false.
    if (rc != 0) return rc == DOSERR_FAIL_ON_INT24 ? DOSERR_ACCESS_DENIED : rc;
    if ((rc = identity_at(loc.dir.get(), loc.leaf.c_str(), id)) != 0) return errno_to_dos(rc);
    return 0;
}

int HostDrive::remove(const Path& path, int& crit) {
    HostLoc loc;
    int rc;
    if ((rc = resolve(path, true, loc, crit)) != 0) return rc;
    if (!loc.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    // Flag 0 refuses directories, and a symbolic link is removed itself, not the file it shows.
    if (::unlinkat(loc.dir.get(), loc.leaf.c_str(), 0) != 0) return write_errno(errno, crit);
    return 0;
}

int HostDrive::link_or_copy(const Path& target, Drive& link_drive, const Path& link, int& crit) {
    auto* to = dynamic_cast<HostDrive*>(&link_drive);
    if (!to) return DOSERR_ACCESS_DENIED;  // only host files can be linked to
    HostLoc lt, ll;
    int rc;
    if ((rc = resolve(target, true, lt, crit)) != 0) return rc;
    if (!lt.leaf_exists) return DOSERR_FILE_NOT_FOUND;
    // The link path belongs to the other drive, so it is resolved from that drive's root.
    if ((rc = to->resolve(link, true, ll, crit)) != 0) return rc;
    const char* src = lt.leaf.c_str();
    const char* dst = ll.leaf.c_str();
    if (::linkat(lt.dir.get(), src, ll.dir.get(), dst, 0) == 0) return 0;
    // A taken name is final. Going on to the copy could not help, since that creates its file with
    // O_EXCL.
    if (errno == EEXIST) return DOSERR_FILE_EXISTS;
    // No link possible (another filesystem, or one without links): a copy,
    // made new under the name and private until it is complete.
    Fd in(::openat(lt.dir.get(), src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return errno_to_dos(errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return DOSERR_ACCESS_DENIED;
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    int out = ::openat(ll.dir.get(), dst, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return write_errno(errno, crit);
    // `e` keeps the first failure; each later step runs only while it is 0, except close(), which
    // must always happen.
    int e = copy_file(in.get(), out);
    // The permissions are widened only after the data is complete. The descriptor stays writable
    // even if the mode is read-only.
    if (e == 0 && ::fchmod(out, st.st_mode & 0777) != 0) e = errno;
    if (e == 0 && ::fsync(out) != 0) e = errno;
    if (::close(out) != 0 && e == 0 && errno != EINTR) e = errno;
    // An incomplete copy is removed, so that the name does not stay behind with part of the data.
    if (e != 0) {
        ::unlinkat(ll.dir.get(), dst, 0);
        return write_errno(e, crit);
    }
    return 0;
}

int HostDrive::dir_sync(const Path& path) {
    HostLoc loc;
    int crit = CRIT_NONE;
    // Syncs the directory that holds the last component, so that a new, renamed or removed name
    // reaches the disk; an empty path means the root itself.
    int rc = resolve(path, !path.empty(), loc, crit);
    if (rc != 0) return rc;
    if (::fsync(loc.dir.get()) != 0 && errno != EINVAL) return DOSERR_ACCESS_DENIED;
    return 0;
}

// The last component need not exist: in /srv/d a new A.TXT gives /srv/d/A.TXT. The directories
// before it must.
std::optional<std::string> HostDrive::host_path(const Path& path) {
    HostLoc loc;
    int crit = CRIT_NONE;
    if (resolve(path, !path.empty(), loc, crit) != 0) return std::nullopt;
    return path.empty() ? loc.dir_path : join_host(loc.dir_path, loc.leaf);
}

}  // namespace

std::unique_ptr<Drive> make_host_drive(const std::string& root) { return std::make_unique<HostDrive>(root, false); }

std::unique_ptr<Drive> make_host_root_drive() { return std::make_unique<HostDrive>("/", true); }

// Only puts the working directory in front: "x/../y" in /w gives "/w/x/../y", with nothing
// resolved or checked.
std::optional<std::string> absolute_host_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    auto cwd = working_dir();
    if (!cwd) return std::nullopt;
    return join_host(*cwd, path);
}

void forget_resolved_paths() {
    g_last_dir = LastDir{};
    forget_lookahead();  // what it read may have changed too
}

void forget_host_state() {
    forget_lookahead();
    host_dir::forget_names();
    forget_resolved_paths();
}

}  // namespace tal::platform::drives
