// The part shared by the host and the fake backend: disk and file calls go
// to the drive layer (drives.h); a disk fault it reports is handed to the
// critical-error handler, and the call then fails:
//   disk_free                     sectors_per_cluster 0xFFFF (as DOS answers)
//   find, label, file_rename,
//   file_replace, file_remove,
//   file_link_or_copy, file_sync  DOSERR_FAIL_ON_INT24
//   file_open, file_read,
//   file_write                    -DOSERR_FAIL_ON_INT24
// whatever the handler answered. Calls without a fault report (seek, size,
// close, exists, start_writeback, dir_sync, host_path, the identities, file_mode_like, the
// current drive and directory) are passed through as they are.
#pragma once

#include "platform/crit_codes.h"
#include "platform/platform.h"

namespace tal::platform {

// The Backend methods with a fault report, named for fault injection
// (FakeBackend::inject_crit); `any` stands for every one of them there.
enum class fake_call {
    disk_free,
    find_first,
    find_next,
    label_find,
    label_create,
    label_rename,
    file_open,
    file_read,
    file_write,
    file_sync,
    file_rename,
    file_replace,
    file_remove,
    file_link_or_copy,
    any,
};

class DriveBackend : public Backend {
public:
    CritHandler get_crit_handler() override { return crit_handler_; }
    void set_crit_handler(CritHandler handler) override { crit_handler_ = handler; }
    void disk_reset() override {}
    int current_drive() override;
    std::optional<std::string> current_dir() override;
    DiskFree disk_free(int drive) override;
    int find_first(const std::string& pattern, uint8_t attr_mask, FindData& dta) override;
    int find_next(FindData& dta) override;
    int label_find(int drive, char label[12]) override;
    int label_create(int drive, const char label[11]) override;
    int label_rename(int drive, const char old_label[11], const char new_label[11]) override;
    LabelMedium label_medium(int drive) override;
    void next_disk(int drive) override;
    int file_open(const std::string& path, OpenMode mode) override;
    long file_read(int handle, void* buf, size_t n) override;
    long file_write(int handle, const void* buf, size_t n) override;
    int64_t file_seek(int handle, int64_t offset, Whence whence) override;
    int64_t file_size(int handle) override;
    int file_sync(int handle) override;
    void file_start_writeback(int handle, uint64_t offset, uint64_t n) override;
    int file_close(int handle) override;
    bool file_exists(const std::string& path) override;
    int file_rename(const std::string& from, const std::string& to) override;
    int file_replace(const std::string& from, const std::string& to, const FileIdentity& expected) override;
    int file_remove(const std::string& path) override;
    int file_link_or_copy(const std::string& target, const std::string& link) override;
    int file_identity(const std::string& path, FileIdentity& id) override;
    int handle_identity(int handle, FileIdentity& id) override;
    int file_mode_like(int handle, const FileIdentity& replaced) override;
    int dir_sync(const std::string& path) override;
    std::optional<std::string> host_path(const std::string& dos_path) override;
    int printer_open() override;
    long printer_write(int handle, const void* buf, size_t n) override;
    int printer_close(int handle) override;

protected:
    // The spool command when TALPRN names none: host "lp" when it is
    // installed; fake as the test set it (none by default).
    virtual std::optional<std::string> default_printer() { return std::nullopt; }

    // A fault to report before the drive layer is asked (the fake's
    // injected faults): the critical-error code, or CRIT_NONE. `call` is the
    // Backend method asking (never fake_call::any).
    virtual int injected_fault(fake_call /*call*/) { return CRIT_NONE; }

private:
    // Hands a fault to the handler; true when there was one.
    bool fault(int crit);

    CritHandler crit_handler_ = nullptr;
};

}  // namespace tal::platform
