/*
 * Maps drive letters to Drive objects and carries out path, search, label and file calls on them.
 * A path goes through parse, which yields the drive and the components below its root, and the
 * drive does the rest. Opening a file puts a Handle in g_handles, and the number returned for it
 * is what the later read, write, seek and close calls look up. Both tables are plain globals
 * without a lock. Calls that write, rename, replace, remove or link drop the resolved host paths
 * before doing anything else, and so does a new mapping once it is in place.
 */
#include "platform/drives.h"

#include <glob.h>
#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/crit_codes.h"
#include "platform/drive.h"
#include "platform/drive_host.h"
#include "platform/drive_image.h"
#include "platform/drive_iso.h"

namespace tal::platform::drives {

namespace {

// Slot i of g_handles is handle i + 5, so slot 0 is handle 5 and slot 3 is handle 8. Lower numbers
// are refused by handle_of.
constexpr int FIRST_HANDLE = 5;
// Also the threshold in file_read: what is still wanted at this size or above goes straight to the
// caller's memory.
constexpr size_t READ_BUFFER = 4096;

struct MappedDrive {
    DriveMapping map;
    std::unique_ptr<Drive> drive;
};

// Indexed by letter minus 'A'. An empty slot means no mapping, which for C: still leaves the host
// root (drive_at).
std::array<std::optional<MappedDrive>, 26> g_drives;

// The unmapped C:.
Drive& host_root() {
    // Built on first use and kept for the rest of the process; reset() does not destroy it.
    static const std::unique_ptr<Drive> root = make_host_root_drive();
    return *root;
}

// The drive of a number, or null when the letter does not exist.
Drive* drive_at(int d) {
    if (d < 0 || d >= 26) return nullptr;
    // Tested before the fallback below, so a mapping of C: hides the host root.
    if (g_drives[d]) return g_drives[d]->drive.get();
    return d == 2 ? &host_root() : nullptr;
}

// The drive layer's part of an open file; what is read and written is the
// drive's.
struct Handle {
    OpenMode mode = OpenMode::read;
    std::unique_ptr<OpenFile> file;
    // Offset of the next read or write as the caller sees it. Filling the buffer reads ahead
    // without moving it past the bytes handed out.
    uint64_t pos = 0;
    // Allocated at the first small read, so handles that only write or read in large pieces never
    // have one.
    std::unique_ptr<uint8_t[]> buf;
    // The buffer holds the file's bytes from buf_start up to, not including, buf_start + buf_len;
    // a buf_len of 0 means it holds nothing.
    uint64_t buf_start = 0;
    size_t buf_len = 0;
};

// A closed file leaves a null slot rather than being erased, since erasing would renumber the
// handles after it.
std::vector<std::unique_ptr<Handle>> g_handles;

// The cast matters: toupper is undefined for a negative char other than EOF.
char upper_letter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool is_sep(char c) { return c == '\\' || c == '/'; }

// A DOS path taken apart: the drive and the components from the drive's
// root, "." and ".." already applied (never above the root).
struct Parsed {
    // Not owned. It points at the mapped drive or the host root, so it must not be kept across a
    // new mapping of the letter or reset().
    Drive* drive = nullptr;
    Path parts;
};

// Returns 0 or a DOS error code. Components are kept as written, neither upper-cased nor checked
// for existence. From the root, "C:\A\.\B\..\X" gives A, then B, which ".." takes off again, then
// X: the parts are A and X.
int parse(const std::string& dos, Parsed& p) {
    std::string rest = dos;
    p.parts.clear();
    int number = current_drive();
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        number = upper_letter(rest[0]) - 'A';
        rest = rest.substr(2);
    }
    p.drive = drive_at(number);
    if (!p.drive) return DOSERR_INVALID_DRIVE;
    // "D:SUB" therefore starts in D:'s current directory, and a bare "D:" is that directory
    // itself. The starting parts must be in place before the loop, so that ".." can climb out of
    // them.
    if (rest.empty() || !is_sep(rest[0])) {
        // Relative: from the drive's current directory.
        if (!p.drive->current_dir(p.parts, false)) return DOSERR_PATH_NOT_FOUND;
    }
    size_t i = 0;
    // Runs once more when i equals the length, for the empty piece after a trailing separator.
    // Empty pieces are skipped, so doubled separators do no harm.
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
    // Keeps the drive prefix out of the pattern: "C:*.TXT" has no separator and splits into "C:"
    // and "*.TXT".
    size_t start = (spec.size() >= 2 && spec[1] == ':') ? 2 : 0;
    size_t sep = spec.find_last_of("\\/");
    if (sep == std::string::npos || sep < start) {
        dir = spec.substr(0, start);
        pattern = spec.substr(start);
    } else {
        // The separator stays with the directory. For "C:\*.*" the directory must be the root;
        // without it, "C:" would mean the current directory.
        dir = spec.substr(0, sep + 1);
        pattern = spec.substr(sep + 1);
    }
}

// Lets every drive go idle at the end of the call it guards.
struct IdleAfter {
    // As a destructor it also runs on early returns, and only after the return expression, and so
    // the drive's work, has been evaluated.
    ~IdleAfter() {
        for (auto& d : g_drives)
            if (d) d->drive->idle();
    }
};

void fill(FindData& dta, const Found& f) {
    dta.attr = f.attr;
    dta.time = f.time;
    dta.date = f.date;
    dta.size = f.size;
    // The size is that of the destination, so Found::name must be at least as long as
    // FindData::name.
    std::memcpy(dta.name, f.name, sizeof dta.name);
}

// Entries found before a fault are handed out first, then the fault once, then the end. With two
// items and a fault, four calls give 0, 0, DOSERR_FAIL_ON_INT24 and DOSERR_NO_MORE_FILES.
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

Handle* handle_of(int h) {
    size_t i = static_cast<size_t>(h - FIRST_HANDLE);
    // Testing h first matters, because a number below FIRST_HANDLE wraps to a huge index above.
    // The slot of a closed file yields null as well.
    if (h < FIRST_HANDLE || i >= g_handles.size()) return nullptr;
    return g_handles[i].get();
}

// Takes the lowest free slot: with 5, 6 and 7 open, closing 6 makes the next open return 6. A
// caller must therefore forget a number once it is closed.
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

}  // namespace

// ---- drive map -------------------------------------------------------------

void reset() {
    for (auto& d : g_drives) d.reset();
    g_handles.clear();
    forget_host_state();
}

// Returns an empty string on success, otherwise a message for the user. The table is changed only
// at the end, so a failed call leaves the letter's previous mapping as it was.
std::string map_drive(char letter, const std::string& host_path) {
    char L = upper_letter(letter);
    std::string name = std::string(1, L) + ":";
    if (L < 'A' || L > 'Z') return "drive letter '" + std::string(1, letter) + "' is not A to Z";
    if (host_path.empty()) return "drive " + name + " has no path";
    auto absolute = absolute_host_path(host_path);
    if (!absolute) return "drive " + name + " " + host_path + ": the working directory is unknown";
    const std::string& path = *absolute;
    MappedDrive d;
    d.map.letter = L;
    d.map.host_path = path;
    // Any "*" or "?" makes the path a pattern, even if a file of exactly that name exists. One
    // match is still a changer, with a single disk.
    if (path.find_first_of("*?") != std::string::npos) {
        glob_t g{};
        int rc = ::glob(path.c_str(), 0, nullptr, &g);
        std::vector<std::string> found;
        if (rc == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i) {
                struct stat st;
                // A pattern can match directories too; only regular files, or links to them, count
                // as disks.
                if (::stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) found.emplace_back(g.gl_pathv[i]);
            }
        }
        ::globfree(&g);
        // Also reached when glob itself fails, as found is then empty.
        if (found.empty()) return "drive " + name + " " + host_path + ": no image file matches";
        // Byte order, independent of the locale, decides the order of the disks: "DISK10.IMG"
        // comes before "DISK2.IMG", because "1" sorts before "2".
        std::sort(found.begin(), found.end());
        d.map.kind = DriveMapping::Kind::changer;
        // Copied here because the next use moves the list into the drive.
        d.map.images = found;
        d.drive = make_mixed_changer_drive(std::move(found));
    } else {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return "drive " + name + " " + host_path + ": " + std::strerror(errno);
        if (S_ISDIR(st.st_mode)) {
            d.map.kind = DriveMapping::Kind::directory;
            d.drive = make_host_drive(path);
        } else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
            // The media test is made only for files without the ISO signature, so an ISO image is
            // not turned away for lacking a FAT layout.
            if (!is_iso_image(path) && is_unknown_media(path))
                return "drive " + name + " " + host_path + ": not a FAT12, FAT16, FAT32 or ISO 9660 image";
            d.map.kind = DriveMapping::Kind::image;
            d.drive = make_disk_image_drive(path);
        } else {
            return "drive " + name + " " + host_path + ": neither a directory nor an image file";
        }
    }
    // Destroys the drive the letter had before.
    g_drives[L - 'A'] = std::move(d);
    forget_resolved_paths();  // they may be those of the letter's previous mapping
    return "";
}

namespace {

std::string map_entry(const std::string& entry) {
    // The shortest entry is a letter, "=" and one character of path. Further "=" signs belong to
    // the path.
    if (entry.size() < 3 || entry[1] != '=' || !std::isalpha(static_cast<unsigned char>(entry[0])))
        return "cannot read drive entry \"" + entry + "\" (expected L=PATH)";
    return map_drive(entry[0], entry.substr(2));
}

}  // namespace

// TALDRIVES is applied first and the options after it, so an option for the same letter wins. A
// bad entry adds a message and the rest are still tried. Options that were used are removed from
// args, leaving the program its own parameters.
std::vector<std::string> configure(const std::optional<std::string>& taldrives, std::vector<std::string>& args) {
    std::vector<std::string> messages;
    if (taldrives) {
        size_t i = 0;
        const std::string& s = *taldrives;
        // "D=/a;;E=/b" gives "D=/a" (0 to 4), an empty entry at 5 that is skipped, and "E=/b" (6
        // to 10); i then becomes 11 and the loop ends. A path holding ";" cannot be given this
        // way.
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
    // i is never advanced: erasing an option moves the next argument into its place.
    while (i < args.size()) {
        std::string entry;
        if (args[i] == "--drive") {
            if (i + 1 >= args.size()) {
                messages.push_back("--drive: missing L=PATH");
                args.erase(args.begin() + static_cast<long>(i));
                break;
            }
            // Copied before the erase, which would invalidate a reference.
            entry = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        } else if (args[i].rfind("--drive=", 0) == 0) {
            entry = args[i].substr(8);
            args.erase(args.begin() + static_cast<long>(i));
        } else {
            // The first other argument ends the options, so a "--drive" after it is left for the
            // program.
            break;
        }
        std::string msg = map_entry(entry);
        if (!msg.empty()) messages.push_back("--drive: " + msg);
    }
    return messages;
}

// Null for C: too when it is only the host root. The pointer holds until the letter is mapped
// again or reset() is called.
const DriveMapping* mapping(char letter) {
    char L = upper_letter(letter);
    if (L < 'A' || L > 'Z' || !g_drives[L - 'A']) return nullptr;
    return &g_drives[L - 'A']->map;
}

// Drive numbers count from A as 0, so this is C:, and it never changes.
int current_drive() { return 2; }

std::optional<std::string> current_dir() {
    int number = current_drive();
    Path parts;
    // The number is that of C:, for which drive_at falls back to the host root, so the result is
    // not null here.
    if (!drive_at(number)->current_dir(parts, true)) return std::nullopt;
    std::string out(1, static_cast<char>('A' + number));
    out += ':';
    for (const std::string& part : parts) out += "\\" + part;
    // Only the root ends in a separator: "C:\" against "C:\A\B".
    if (parts.empty()) out += "\\";
    return out;
}

DiskFree disk_free(int drive, int& crit) {
    IdleAfter idle;
    crit = CRIT_NONE;
    Drive* d = drive_at(drive);
    // A letter that does not exist gives a default DiskFree with crit left at CRIT_NONE.
    if (!d) return DiskFree{};
    return d->disk_free(crit);
}

int find_first(const std::string& spec, uint8_t attr_mask, FindData& dta, int& crit) {
    IdleAfter idle;
    crit = CRIT_NONE;
    // Dropped before anything can fail, so that a find_next after a failed find_first does not
    // carry on an older search.
    dta.state.reset();
    std::string dir, pattern;
    split_pattern(spec, dir, pattern);
    Parsed p;
    int rc = parse(dir, p);
    if (rc != 0) return rc;
    // Tested after parse, so a bad drive is reported ahead of an empty pattern.
    if (pattern.empty()) return DOSERR_NO_MORE_FILES;
    auto s = std::make_shared<Search>();
    rc = p.drive->find(p.parts, pattern, attr_mask, *s, crit);
    if (rc != 0) return rc;
    // The search lives as long as the FindData that refers to it, and its position is in the
    // Search itself.
    dta.state = s;
    return next_item(*s, dta, crit);
}

// Works from the items find_first collected and touches no drive, hence no IdleAfter.
int find_next(FindData& dta, int& crit) {
    crit = CRIT_NONE;
    // The state is untyped, so it must be one that find_first stored.
    auto* s = static_cast<Search*>(dta.state.get());
    if (!s) return DOSERR_NO_MORE_FILES;
    return next_item(*s, dta, crit);
}

int label_find(int drive, char label[12], int& crit) {
    IdleAfter idle;
    crit = CRIT_NONE;
    Drive* d = drive_at(drive);
    if (!d) return DOSERR_INVALID_DRIVE;
    return d->label_find(label, crit);
}

int label_create(int drive, const char label[11], int& crit) {
    IdleAfter idle;
    crit = CRIT_NONE;
    Drive* d = drive_at(drive);
    if (!d) return DOSERR_INVALID_DRIVE;
    return d->label_create(label, crit);
}

int label_rename(int drive, const char old_label[11], const char new_label[11], int& crit) {
    IdleAfter idle;
    crit = CRIT_NONE;
    Drive* d = drive_at(drive);
    if (!d) return DOSERR_INVALID_DRIVE;
    return d->label_rename(old_label, new_label, crit);
}

LabelMedium label_medium(int drive) {
    IdleAfter idle;
    Drive* d = drive_at(drive);
    // A letter that does not exist counts as writable; the label calls themselves report the
    // invalid drive.
    return d ? d->label_medium() : LabelMedium::writable;
}

void next_disk(int drive) {
    if (Drive* d = drive_at(drive)) d->next_disk();
}

// ---- files -------------------------------------------------------------------

int file_open(const std::string& path, OpenMode mode, int& crit) {
    IdleAfter idle;
    crit = CRIT_NONE;
    Parsed p;
    int rc = parse(path, p);
    // The file calls report a missing drive as a path not found, whereas find_first and the label
    // calls pass the invalid drive code through. Errors are negated because a positive result is a
    // handle.
    if (rc != 0) return -(rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc);
    if (p.parts.empty()) return -DOSERR_ACCESS_DENIED;  // the root is no file
    auto h = std::make_unique<Handle>();
    h->mode = mode;
    // The drive also sets the starting position. Only a successful open gets a slot in the table.
    rc = p.drive->open(p.parts, mode, h->file, h->pos, crit);
    if (rc != 0) return -rc;
    return add_handle(std::move(h));
}

// Returns the bytes read, 0 at the end of the file, or a negated DOS error. With bytes 0 to 4095
// buffered and the position at 4000, a read of 200 takes 96 from the buffer, refills it from 4096,
// copies 104 more and leaves the position at 4200.
long file_read(int handle, void* buf, size_t n, int& crit) {
    crit = CRIT_NONE;
    Handle* h = handle_of(handle);
    if (!h) return -DOSERR_INVALID_HANDLE;
    if (n == 0) return 0;
    if (h->mode == OpenMode::write || h->mode == OpenMode::create_private || h->mode == OpenMode::append)
        return -DOSERR_ACCESS_DENIED;
    auto* dst = static_cast<uint8_t*>(buf);
    size_t done = 0;
    // file_seek moves only pos, so the buffer may lie before or after it; bytes still covered are
    // used without asking the drive.
    if (h->buf_len > 0 && h->pos >= h->buf_start && h->pos < h->buf_start + h->buf_len) {
        size_t avail = static_cast<size_t>(h->buf_start + h->buf_len - h->pos);
        size_t take = std::min(avail, n);
        std::memcpy(dst, h->buf.get() + (h->pos - h->buf_start), take);
        h->pos += take;
        done = take;
    }
    if (done == n) return static_cast<long>(done);
    if (n - done >= READ_BUFFER) {
        long got = h->file->read_at(h->pos, dst + done, n - done, crit);
        if (got < 0) return got;
        h->pos += static_cast<uint64_t>(got);
        return static_cast<long>(done) + got;
    }
    if (!h->buf) h->buf = std::make_unique<uint8_t[]>(READ_BUFFER);
    long got = h->file->read_at(h->pos, h->buf.get(), READ_BUFFER, crit);
    if (got < 0) {
        // The failed read may have overwritten part of the buffer, so its old contents no longer
        // count.
        h->buf_len = 0;
        return got;
    }
    h->buf_start = h->pos;
    h->buf_len = static_cast<size_t>(got);
    // got may be short near the end of the file, so the result can be less than n.
    size_t take = std::min(h->buf_len, n - done);
    std::memcpy(dst + done, h->buf.get(), take);
    h->pos += take;
    return static_cast<long>(done + take);
}

long file_write(int handle, const void* buf, size_t n, int& crit) {
    crit = CRIT_NONE;
    forget_resolved_paths();
    Handle* h = handle_of(handle);
    if (!h) return -DOSERR_INVALID_HANDLE;
    if (h->mode == OpenMode::read) return -DOSERR_ACCESS_DENIED;
    // Otherwise a later read could return buffered bytes from before this write.
    h->buf_len = 0;
    // Unlike in file_read, a length of 0 is passed on to the drive.
    long done = h->file->write_at(h->pos, static_cast<const uint8_t*>(buf), n, crit);
    if (done < 0) return done;
    // Advances by what was written, which may be less than n.
    h->pos += static_cast<uint64_t>(done);
    return done;
}

// Returns the new position or a negated DOS error. In a file of 100 bytes, -10 from the end gives
// 90. A target before the start is refused with the position unchanged; one past the end is
// accepted.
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
    return h->file->size();
}

int file_sync(int handle, int& crit) {
    crit = CRIT_NONE;
    Handle* h = handle_of(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    // A handle opened for reading has nothing to flush, so this succeeds without asking the drive.
    if (h->mode == OpenMode::read) return 0;
    return h->file->sync(crit);
}

void file_start_writeback(int handle, uint64_t offset, uint64_t n) {
    Handle* h = handle_of(handle);
    if (h && h->mode != OpenMode::read) h->file->start_writeback(offset, n);
}

int file_close(int handle) {
    IdleAfter idle;
    Handle* h = handle_of(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    int rc = h->file->close();
    // The slot is freed even when close reports an error, so a failed close cannot be repeated.
    g_handles[static_cast<size_t>(handle - FIRST_HANDLE)].reset();
    return rc;
}

bool file_exists(const std::string& path) {
    IdleAfter idle;
    Parsed p;
    // A path that cannot be parsed and a drive's root both count as no file.
    if (parse(path, p) != 0 || p.parts.empty()) return false;
    return p.drive->exists(p.parts);
}

int file_rename(const std::string& from, const std::string& to, int& crit) {
    crit = CRIT_NONE;
    forget_resolved_paths();
    Parsed a, b;
    int rc = parse(from, a);
    if (rc == 0) rc = parse(to, b);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    // Each letter has its own Drive object, so comparing pointers compares letters. Two letters
    // mapped to the same host directory still count as different devices.
    if (a.drive != b.drive) return DOSERR_NOT_SAME_DEVICE;
    return a.drive->rename(a.parts, b.parts, crit);
}

int file_replace(const std::string& from, const std::string& to, const FileIdentity& expected, int& crit) {
    crit = CRIT_NONE;
    forget_resolved_paths();
    Parsed a, b;
    int rc = parse(from, a);
    if (rc == 0) rc = parse(to, b);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    if (a.drive != b.drive) return DOSERR_NOT_SAME_DEVICE;
    return a.drive->replace(a.parts, b.parts, expected, crit);
}

int file_remove(const std::string& path, int& crit) {
    crit = CRIT_NONE;
    forget_resolved_paths();
    Parsed p;
    int rc = parse(path, p);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    return p.drive->remove(p.parts, crit);
}

int file_link_or_copy(const std::string& target, const std::string& link, int& crit) {
    crit = CRIT_NONE;
    forget_resolved_paths();
    Parsed a, b;
    int rc = parse(target, a);
    if (rc == 0) rc = parse(link, b);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    // Unlike rename and replace, this may cross drives: the target's drive does the work and is
    // given the other one.
    return a.drive->link_or_copy(a.parts, *b.drive, b.parts, crit);
}

int file_identity(const std::string& path, FileIdentity& id) {
    IdleAfter idle;
    // Cleared first, so a failure before the drive is asked leaves no stale identity.
    id = FileIdentity{};
    Parsed p;
    int rc = parse(path, p);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    if (p.parts.empty()) return DOSERR_ACCESS_DENIED;
    return p.drive->identity(p.parts, id);
}

int handle_identity(int handle, FileIdentity& id) {
    id = FileIdentity{};
    Handle* h = handle_of(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    return h->file->identity(id);
}

int file_mode_like(int handle, const FileIdentity& replaced) {
    Handle* h = handle_of(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    // Only a handle that can write may change the file's mode.
    if (h->mode == OpenMode::read) return DOSERR_ACCESS_DENIED;
    return h->file->set_mode_like(replaced);
}

int dir_sync(const std::string& path) {
    Parsed p;
    int rc = parse(path, p);
    if (rc != 0) return rc == DOSERR_INVALID_DRIVE ? DOSERR_PATH_NOT_FOUND : rc;
    // Empty parts are allowed here, as the root is a directory.
    return p.drive->dir_sync(p.parts);
}

std::optional<std::string> host_path(const std::string& dos_path) {
    Parsed p;
    if (parse(dos_path, p) != 0) return std::nullopt;
    return p.drive->host_path(p.parts);
}

}  // namespace tal::platform::drives
