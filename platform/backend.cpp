/*
 * Routes the program's DOS-style services through one current backend, and implements the disk,
 * file and printer calls on top of the drive layer and the printer functions. Calls that can meet
 * a disk fault share one path: injected_fault may supply a critical-error code, the drive layer is
 * asked only if it did not, and fault() then informs the handler and selects the failure value.
 * Ordinary DOS errors leave the code at CRIT_NONE and reach the caller unchanged, without the
 * handler hearing of them.
 */
#include "platform/crit_codes.h"
#include "platform/drive_backend.h"
#include "platform/drives.h"
#include "platform/host_backend.h"
#include "platform/platform.h"
#include "platform/printer.h"

namespace tal::platform {

namespace {
// Not owned: nothing here deletes it, so an installed backend must outlive its use through dos().
Backend* current_backend = nullptr;
}  // namespace

Backend& dos() {
    // A program that installs none gets the real services.
    if (current_backend == nullptr) current_backend = &host_backend();
    return *current_backend;
}

// Null does not leave the program without services: the next dos() call puts the host backend in
// place. References taken from dos() earlier still name the former backend.
void set_backend(Backend* backend) { current_backend = backend; }

// TALDRIVES is read through the current backend, so a backend with its own environment has to be
// installed before this call.
std::vector<std::string> configure_drives(std::vector<std::string>& args) {
    return drives::configure(dos().get_env("TALDRIVES"), args);
}

bool DriveBackend::fault(int crit) {
    // The test is against -1 because 0 is itself a fault, CRIT_WRITE_PROTECT; testing for zero
    // would lose write-protect errors.
    if (crit == CRIT_NONE) return false;
    // Without a handler the fault still makes the call fail; it is just not announced.
    if (crit_handler_ != nullptr) crit_handler_(crit & 0x7f);
    return true;
}

int DriveBackend::current_drive() { return drives::current_drive(); }

std::optional<std::string> DriveBackend::current_dir() { return drives::current_dir(); }

DiskFree DriveBackend::disk_free(int drive) {
    int crit = injected_fault(fake_call::disk_free);
    DiskFree answer;
    if (crit == CRIT_NONE) answer = drives::disk_free(drive, crit);
    // Checked before the answer is used, because a drive that sets crit leaves no usable figures.
    if (fault(crit)) return DiskFree{};  // sectors_per_cluster 0xFFFF
    return answer;
}

int DriveBackend::find_first(const std::string& pattern, uint8_t attr_mask, FindData& dta) {
    int crit = injected_fault(fake_call::find_first);
    // Stays 0 when a fault was injected, but fault(crit) is then true and the caller gets the
    // failure code instead.
    int result = 0;
    if (crit == CRIT_NONE) result = drives::find_first(pattern, attr_mask, dta, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

// A fault met while find_first gathered the directory is kept in Search::fault until the entries
// are used up, so a successful find_first does not prove that the whole directory was readable.
int DriveBackend::find_next(FindData& dta) {
    int crit = injected_fault(fake_call::find_next);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::find_next(dta, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

// The buffer needs all 12 bytes: a host drive writes 11 characters and a closing zero. A missing
// label is DOSERR_NO_MORE_FILES there, not a fault.
int DriveBackend::label_find(int drive, char label[12]) {
    int crit = injected_fault(fake_call::label_find);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::label_find(drive, label, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

int DriveBackend::label_create(int drive, const char label[11]) {
    int crit = injected_fault(fake_call::label_create);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::label_create(drive, label, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

int DriveBackend::label_rename(int drive, const char old_label[11], const char new_label[11]) {
    int crit = injected_fault(fake_call::label_rename);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::label_rename(drive, old_label, new_label, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

LabelMedium DriveBackend::label_medium(int drive) { return drives::label_medium(drive); }

void DriveBackend::next_disk(int drive) { drives::next_disk(drive); }

// Handles and errors share one int, so errors are negative. An unnegated DOSERR_FAIL_ON_INT24
// would look like a handle.
int DriveBackend::file_open(const std::string& path, OpenMode mode) {
    int crit = injected_fault(fake_call::file_open);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::file_open(path, mode, crit);
    return fault(crit) ? -DOSERR_FAIL_ON_INT24 : result;
}

// A fault replaces the whole count, even if a host file had already put some bytes in buf before
// the failing read.
long DriveBackend::file_read(int handle, void* buf, size_t n) {
    int crit = injected_fault(fake_call::file_read);
    long result = 0;
    if (crit == CRIT_NONE) result = drives::file_read(handle, buf, n, crit);
    return fault(crit) ? -DOSERR_FAIL_ON_INT24 : result;
}

// A count below n is not a fault: a host file stops short on a full disk and leaves crit alone, so
// callers must compare the count with n.
long DriveBackend::file_write(int handle, const void* buf, size_t n) {
    int crit = injected_fault(fake_call::file_write);
    long result = 0;
    if (crit == CRIT_NONE) result = drives::file_write(handle, buf, n, crit);
    return fault(crit) ? -DOSERR_FAIL_ON_INT24 : result;
}

int64_t DriveBackend::file_seek(int handle, int64_t offset, Whence whence) {
    return drives::file_seek(handle, offset, whence);
}

int64_t DriveBackend::file_size(int handle) { return drives::file_size(handle); }

int DriveBackend::file_sync(int handle) {
    int crit = injected_fault(fake_call::file_sync);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::file_sync(handle, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

void DriveBackend::file_start_writeback(int handle, uint64_t offset, uint64_t n) {
    drives::file_start_writeback(handle, offset, n);
}

int DriveBackend::file_close(int handle) { return drives::file_close(handle); }

bool DriveBackend::file_exists(const std::string& path) { return drives::file_exists(path); }

int DriveBackend::file_rename(const std::string& from, const std::string& to) {
    int crit = injected_fault(fake_call::file_rename);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::file_rename(from, to, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

// A target that no longer matches expected gives DOSERR_FILE_CHANGED, which passes through as an
// ordinary result.
int DriveBackend::file_replace(const std::string& from, const std::string& to, const FileIdentity& expected) {
    int crit = injected_fault(fake_call::file_replace);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::file_replace(from, to, expected, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

int DriveBackend::file_remove(const std::string& path) {
    int crit = injected_fault(fake_call::file_remove);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::file_remove(path, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

int DriveBackend::file_link_or_copy(const std::string& target, const std::string& link) {
    int crit = injected_fault(fake_call::file_link_or_copy);
    int result = 0;
    if (crit == CRIT_NONE) result = drives::file_link_or_copy(target, link, crit);
    return fault(crit) ? DOSERR_FAIL_ON_INT24 : result;
}

int DriveBackend::file_identity(const std::string& path, FileIdentity& id) { return drives::file_identity(path, id); }

int DriveBackend::handle_identity(int handle, FileIdentity& id) { return drives::handle_identity(handle, id); }

int DriveBackend::file_mode_like(int handle, const FileIdentity& replaced) {
    return drives::file_mode_like(handle, replaced);
}

int DriveBackend::dir_sync(const std::string& path) { return drives::dir_sync(path); }

std::optional<std::string> DriveBackend::host_path(const std::string& dos_path) { return drives::host_path(dos_path); }

int DriveBackend::printer_open() {
    std::vector<std::string> words;
    if (auto command = get_env("TALPRN")) words = printer::split_words(*command);
    // Tests for words rather than for a set variable, so a TALPRN that splits into none also falls
    // back to the default printer.
    if (words.empty()) {
        if (auto fallback = default_printer()) words = printer::split_words(*fallback);
    }
    // Negated like the errors of file_open, so that it cannot be taken for a handle.
    if (words.empty()) return -DOSERR_FILE_NOT_FOUND;
    return printer::open(words);
}

long DriveBackend::printer_write(int handle, const void* buf, size_t n) { return printer::write(handle, buf, n); }

int DriveBackend::printer_close(int handle) { return printer::close(handle); }

}  // namespace tal::platform
