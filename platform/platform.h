// The DOS, BIOS and device services every program uses, gathered as one
// interface. This is the only header that names operating-system services;
// nothing outside platform/ includes a system header for files, terminals,
// signals or processes.
//
// Contract:
// - There is one current backend, reached through dos(). Programs install the
//   host backend at start; tests install a FakeBackend (fake_backend.h) and
//   may swap it between tests with set_backend().
// - Results follow DOS: 0 is success, other values are DOS error codes
//   (2 file not found, 3 path not found, 5 access denied, 15 invalid drive,
//   18 no more files). No call throws.
// - A disk fault during a drive call (find, label, file I/O on a mapped drive)
//   is first passed to the critical-error handler with the DOS critical-error
//   code (0x00 write protect, 0x02 drive not ready, 0x08 sector not found,
//   0x0B read fault ...); the call then fails with DOS error 0x53 (fail on
//   INT 24) whatever the handler answered: DOSERR_FAIL_ON_INT24 from the
//   find, label, rename, replace, remove, link and sync calls,
//   -DOSERR_FAIL_ON_INT24 from file_open/file_read/file_write, and
//   sectors_per_cluster 0xFFFF from disk_free (as DOS answers it).
// - Paths are DOS paths: optional drive letter, backslashes or slashes, any
//   case. They are resolved through the drive map (TALDRIVES, --drive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tal::platform {

// One cell of video memory: code page 437 character and PC attribute byte.
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct DosDate {
    uint16_t year = 1980;  // full year
    uint8_t month = 1, day = 1;
};

struct DosTime {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Answer of the free-space query (INT 21h AH=36h), widened to 32 bits so a
// large host filesystem can be described; sectors_per_cluster 0xFFFF means
// "no such drive". total_bytes/free_bytes are the saturated products.
struct DiskFree {
    uint32_t sectors_per_cluster = 0xFFFF;
    uint32_t avail_clusters = 0;
    uint32_t bytes_per_sector = 0;
    uint32_t total_clusters = 0;
    uint32_t free_bytes = 0;
    uint32_t total_bytes = 0;
};

// The disk transfer area of a find-first/find-next search.
struct FindData {
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    char name[13] = {};           // 8.3 name, NUL terminated, upper case
    std::shared_ptr<void> state;  // backend's search position
};

// DOS file attribute bits.
enum : uint8_t {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

enum : int {
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_NO_MORE_FILES = 18,
    // DOS's sharing violation; here also a file_replace refused because the
    // file it was to replace has changed.
    DOSERR_FILE_CHANGED = 0x20,
    DOSERR_FILE_EXISTS = 0x50,
    DOSERR_FAIL_ON_INT24 = 0x53,
};

// create_private makes a new file readable and writable by its owner only
// (0600, whatever the umask); it fails with DOSERR_FILE_EXISTS when anything
// has the name, a symbolic link included, so it never opens an existing file.
enum class OpenMode { read, write, append, read_write, create_private };
enum class Whence { set, cur, end };

// What tells one version of a file from another, and the permission bits a
// file that replaces it keeps.
struct FileIdentity {
    bool exists = false;
    bool regular = false;  // a regular file (else `mode` means nothing)
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    uint32_t mode = 0;  // permission bits
};

// The same file, unchanged (status-change times do not count: a second
// name given to a file changes it).
inline bool same_version(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns);
}

using BreakHandler = void (*)();
// Receives the critical-error code (low 7 bits used); answers 3 fail or 0 ignore.
using CritHandler = int (*)(int code);
// Called (outside any signal handler) when SIGHUP or SIGTERM arrived, before
// the terminal is restored and the process exits. What it returns (if not
// empty) is written as a line on standard error once the terminal is back.
using TerminateHook = std::string (*)(int signal_number);

// Whether a drive's disk can take a volume label: a host folder and a
// CD-ROM image cannot.
enum class LabelMedium { writable, folder, cdrom };

// What a mapped drive letter is.
struct DriveMapping {
    char letter = 0;
    std::string host_path;  // as given
    enum class Kind { directory, image, changer } kind = Kind::directory;
    std::vector<std::string> images;  // changer: matching images in name order
};

class Backend {
public:
    virtual ~Backend() = default;

    // --- System ---------------------------------------------------------
    virtual void dos_version(int& major, int& minor) = 0;
    virtual DosDate get_date() = 0;
    virtual DosTime get_time() = 0;
    virtual void sleep_ms(unsigned ms) = 0;
    virtual std::optional<std::string> get_env(const std::string& name) = 0;
    virtual void set_env(const std::string& name, const std::string& value) = 0;
    virtual uint32_t largest_free_block() = 0;
    virtual bool break_checking() = 0;
    virtual void set_break_checking(bool on) = 0;
    virtual void set_break_handler(BreakHandler handler) = 0;
    virtual void set_terminate_hook(TerminateHook hook) = 0;
    // Path of the running program file, for the integrity check.
    virtual std::optional<std::string> program_file() = 0;
    // Restores the terminal and ends the process.
    [[noreturn]] virtual void exit_process(int status) = 0;

    // --- Disks and files ------------------------------------------------
    virtual CritHandler get_crit_handler() = 0;
    virtual void set_crit_handler(CritHandler handler) = 0;
    virtual void disk_reset() = 0;
    virtual int current_drive() = 0;  // 0 = A
    // Current directory of the current drive in DOS form: "C:\HOME\ME".
    virtual std::optional<std::string> current_dir() = 0;
    virtual DiskFree disk_free(int drive) = 0;  // drive 0 = A
    virtual int find_first(const std::string& pattern, uint8_t attr_mask, FindData& dta) = 0;
    virtual int find_next(FindData& dta) = 0;
    // Volume-label entry through extended FCBs (attribute 0x08).
    virtual int label_find(int drive, char label[12]) = 0;
    virtual int label_create(int drive, const char label[11]) = 0;
    virtual int label_rename(int drive, const char old_label[11], const char new_label[11]) = 0;
    virtual LabelMedium label_medium(int /*drive*/) { return LabelMedium::writable; }
    // Disk changer: the next image goes into the drive (no-op for others).
    virtual void next_disk(int drive) = 0;

    // File handles are small non-negative integers; negative results are
    // minus a DOS error code.
    virtual int file_open(const std::string& path, OpenMode mode) = 0;
    virtual long file_read(int handle, void* buf, size_t n) = 0;
    virtual long file_write(int handle, const void* buf, size_t n) = 0;
    virtual int64_t file_seek(int handle, int64_t offset, Whence whence) = 0;
    virtual int64_t file_size(int handle) = 0;
    virtual int file_sync(int handle) = 0;
    // Starts writing bytes already written at [offset, offset + n) to the
    // disk without waiting, so that a later file_sync has less left to wait
    // for. Only a hint: it never fails, and does nothing where it cannot.
    virtual void file_start_writeback(int /*handle*/, uint64_t /*offset*/, uint64_t /*n*/) {}
    virtual int file_close(int handle) = 0;
    virtual bool file_exists(const std::string& path) = 0;
    virtual int file_rename(const std::string& from, const std::string& to) = 0;
    // Renames `from` over `to` only while `to` is the version `expected`
    // describes (or while nothing has the name, when it describes none);
    // otherwise DOSERR_FILE_CHANGED with both names as they were.
    virtual int file_replace(const std::string& from, const std::string& to, const FileIdentity& expected) = 0;
    virtual int file_remove(const std::string& path) = 0;
    // Makes `link` a second name of `target` (hard link), or a copy where
    // links are impossible. DOSERR_FILE_EXISTS when anything, a symbolic
    // link included, has the name `link`: it is never replaced or followed.
    virtual int file_link_or_copy(const std::string& target, const std::string& link) = 0;
    // What has the name `path` now (exists false: nothing), as the file it
    // shows (a symbolic link is followed; a broken one is itself). 0, or a
    // DOS error when the drive cannot tell.
    virtual int file_identity(const std::string& path, FileIdentity& id) = 0;
    // The same for an open file.
    virtual int handle_identity(int handle, FileIdentity& id) = 0;
    // Gives the open file the permission bits of the regular file `replaced`
    // describes, else those of a new file (0666 less the umask).
    virtual int file_mode_like(int handle, const FileIdentity& replaced) = 0;
    // Flushes the directory that holds `path` (after a rename).
    virtual int dir_sync(const std::string& path) = 0;
    // Host path of a DOS path on a host-directory drive, if it is one.
    virtual std::optional<std::string> host_path(const std::string& dos_path) = 0;

    // --- Printer ------------------------------------------------------------
    // "PRN": a pipe to the spool command, the words of TALPRN (run without a
    // shell), else the backend's default command (default_printer). A handle
    // of its own kind, or minus a DOS error when there is no command or it
    // cannot be started. Writes return the bytes taken (fewer when the
    // command has gone); close ends the job and waits for the command: 0
    // when it succeeded, else a DOS error.
    virtual int printer_open() = 0;
    virtual long printer_write(int handle, const void* buf, size_t n) = 0;
    virtual int printer_close(int handle) = 0;

    // --- Console ----------------------------------------------------------
    // DOS direct console output: through the ANSI driver onto the grid.
    virtual void con_out(uint8_t ch) = 0;
    // DOS direct console input without wait: -1 when nothing is ready.
    virtual int con_in_nowait() = 0;
    // DOS console input without echo: waits.
    virtual uint8_t con_in_wait() = 0;
    // BIOS keyboard (INT 16h): key ready, read key (scan << 8 | char).
    virtual bool bios_key_ready() = 0;
    virtual uint16_t bios_read_key() = 0;
    // Device information of standard output (INT 21h AX=4400h/4401h).
    virtual int dev_info_get(uint16_t& info) = 0;
    virtual int dev_info_set(uint16_t info) = 0;

    // --- Video ------------------------------------------------------------
    virtual Cell* video() = 0;  // rows x cols cells, row-major
    virtual int video_rows() = 0;
    virtual int video_cols() = 0;
    // Resizes the grid (screen size settings); contents are blanked.
    virtual void video_resize(int rows, int cols) = 0;
    // The size of the terminal the screen is shown on, when there is one.
    virtual bool terminal_size(int& /*rows*/, int& /*cols*/) { return false; }
    virtual void bios_set_cursor(int row, int col) = 0;
    virtual void bios_video(uint16_t ax, uint16_t bx) = 0;
    virtual uint8_t port_in(uint16_t port) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    // Shows the grid on the terminal now (host); throttled calls are cheap.
    virtual void refresh(bool force) = 0;
    virtual void bell() = 0;

    // --- Mouse --------------------------------------------------------------
    virtual uint16_t mouse_reset() = 0;                       // 0xFFFF when a mouse is present
    virtual int mouse_presses(int button) = 0;                // 0 left, 1 right; since last query
    virtual void mouse_motion(int16_t& dx, int16_t& dy) = 0;  // mickeys since last query

    // --- Command processor ------------------------------------------------
    // Runs `program` with argv {program} and waits, the terminal handed over
    // for the duration; `banner` is written to the terminal once it has been
    // handed over, before the child starts. Returns the child's exit status,
    // or -1 when it could not start.
    virtual int run_program(const std::string& program, const std::string& banner) = 0;
};

Backend& dos();
void set_backend(Backend* backend);

// Drive map set-up shared by all programs: reads TALDRIVES, then takes
// "--drive L=PATH" options from the front of argv (removing them). Returns
// one message per entry that could not be parsed or names nothing.
std::vector<std::string> configure_drives(std::vector<std::string>& args);

}  // namespace tal::platform
