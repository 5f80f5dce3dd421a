#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/catalogue.h"
#include "core/database.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;
using platform::OpenMode;

}  // namespace

// --- Writing the catalogue -------------------------------------------------------

db_layout catalogue_layout() {
    const Catalogue& c = catalogue;
    // What the DOS program can load back: its tables end at 32767 files and
    // 16383 subdirectories with one slot kept for work, and at 32768 disks.
    return committed_files() <= DB_STANDARD_MAX_FILES && committed_subdirs() <= DB_STANDARD_MAX_SUBDIRS &&
                   c.disk_total <= DB_STANDARD_MAX_DISKS
               ? db_layout::standard
               : db_layout::large;
}

void encode_catalogue(out_stream& out, db_layout layout) {
    const Catalogue& c = catalogue;
    // A disk under way (the emergency copy is written at any moment) is not
    // in the file: the loader would refuse rows of a disk it cannot count.
    const uint32_t subdirs = committed_subdirs(), files = committed_files();
    const bool large = layout == db_layout::large;
    // Roughly what the records take, so the buffer grows once.
    out.buf.reserve(out.buf.size() + 64 + size_t{c.disk_total} * 28u + size_t{subdirs} * 26u +
                    size_t{files} * (large ? 52u : 48u));
    put_header(out, layout, DB_VERSION, c.disk_total, subdirs, files);
    for (uint32_t i = 0; i < c.disk_total; ++i) {
        const disk_entry& e = c.disk_table[i];
        db_disk d;
        std::memcpy(d.name, e.name, sizeof d.name);
        d.total_bytes = e.total_bytes;
        d.free_bytes = e.free_bytes;
        d.file_count = e.file_count;
        // Both layouts keep this count in 16 bits.
        d.subdir_count = static_cast<uint16_t>(std::min<uint32_t>(e.subdir_count, 0xFFFF));
        d.date_indexed = e.date_indexed;
        d.bootable = e.bootable;
        put_disk(out, layout, d);
    }
    static const std::string no_name;
    for (uint32_t j = 0; j < subdirs; ++j) {
        const std::optional<std::string>& name = c.subdir_names[j];
        put_subdir(out, layout, c.subdir_disks[j], name ? *name : no_name);
    }
    for (uint32_t i = 0; i < files; ++i) {
        if ((i & (PROGRESS_STRIDE - 1)) == 0 && i != 0) report_progress("Saving", i, files);
        const file_entry& e = c.file_table[i];
        db_file_fixed f;
        std::memcpy(f.name, e.name, sizeof f.name);
        std::memcpy(f.ext, e.ext, sizeof f.ext);
        f.date = e.date;
        f.time = e.time;
        f.size = e.size;
        f.disk = e.disk_index() | (e.is_member() ? DB_LARGE_MEMBER : 0);
        f.parent = e.parent;
        put_file_fixed(out, layout, f);
        put_text_field(out, e.comment);
        put_text_field(out, e.category);
    }
    if (files >= PROGRESS_STRIDE) report_progress("Saving", files, files);
}

void encode_catalogue(out_stream& out) { encode_catalogue(out, catalogue_layout()); }

bool same_path(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (std::toupper(static_cast<unsigned char>(x)) != std::toupper(static_cast<unsigned char>(y))) return false;
    }
    return true;
}

// Unlike path_merge this keeps long directory names whole, so the file lands
// in the same directory.
std::string replace_extension(const std::string& path, const char* ext) {
    size_t start = path.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    size_t dot = path.find('.', start);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string backup_name_for(const std::string& path) { return replace_extension(path, ".BAK"); }

std::string spare_name(const std::string& path, unsigned n) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char ext[] = ".$$$";
    if (n >= 36) ext[2] = digits[n / 36 % 36];
    if (n > 0) ext[3] = digits[n % 36];
    return replace_extension(path, ext);
}

namespace {

void remove_quietly(const std::string& path) {
    if (dos().file_exists(path)) dos().file_remove(path);
}

// The spare names from `n` on that are neither `path` nor the backup.
bool next_spare(const std::string& path, const std::string* backup, unsigned& n, std::string& name) {
    for (; n < SPARE_NAMES; ++n) {
        name = spare_name(path, n);
        if (!same_path(name, path) && !(backup && same_path(name, *backup))) return true;
    }
    return false;
}

}  // namespace

int write_file_durably(const std::string& path, const std::string& data, durable_write& how) {
    how.backup_existed = false;
    how.temp.clear();
    how.written = platform::FileIdentity{};

    // What the new file replaces: its mode is kept, and with `check` it must
    // be the file expected, now and at the rename.
    platform::FileIdentity before;
    const bool known = dos().file_identity(path, before) == 0;
    if (!known) before = platform::FileIdentity{};
    const bool checked = how.check && known;
    if (checked && !platform::same_version(before, how.expected)) return SAVE_CHANGED;

    // Names taken by anything, a link or another program's save included,
    // are passed over: nothing is ever opened through them.
    unsigned n = 0;
    std::string name;
    int h = -platform::DOSERR_FILE_EXISTS;
    for (; h == -platform::DOSERR_FILE_EXISTS && next_spare(path, how.backup, n, name); ++n)
        h = dos().file_open(name, OpenMode::create_private);
    if (h < 0) return SAVE_OPEN_FAILED;
    how.temp = name;

    bool ok = true;
    for (size_t done = 0; ok && done < data.size(); done += DB_WRITE_CHUNK) {
        size_t len = std::min(DB_WRITE_CHUNK, data.size() - done);
        ok = dos().file_write(h, data.data() + done, len) == static_cast<long>(len);
    }
    if (ok) ok = dos().file_sync(h) == 0;
    if (!ok) {
        dos().file_close(h);
        remove_quietly(how.temp);
        return SAVE_WRITE_FAILED;
    }
    platform::FileIdentity written;
    if (dos().handle_identity(h, written) != 0) written = platform::FileIdentity{};

    // The previous file gets a second name first, so that it can become the
    // backup or be put back, and `path` never goes missing.
    std::string keep;
    if (dos().file_exists(path)) {
        int rc = platform::DOSERR_FILE_EXISTS;
        for (; rc == platform::DOSERR_FILE_EXISTS && next_spare(path, how.backup, n, name); ++n)
            rc = dos().file_link_or_copy(path, name);
        if (rc != 0) {
            dos().file_close(h);
            remove_quietly(how.temp);
            return SAVE_KEEP_FAILED;
        }
        keep = name;
    }
    int rc = checked ? dos().file_replace(how.temp, path, before) : dos().file_rename(how.temp, path);
    if (rc != 0) {
        dos().file_close(h);
        remove_quietly(how.temp);
        if (!keep.empty()) dos().file_remove(keep);
        return rc == platform::DOSERR_FILE_CHANGED ? SAVE_CHANGED : SAVE_RENAME_FAILED;
    }

    // Private until it has the name; closed only now, so a late write error
    // still puts the previous file back.
    auto put_back = [&] {
        if (!keep.empty())
            dos().file_rename(keep, path);
        else
            dos().file_remove(path);
        dos().dir_sync(path);
    };
    if (!how.private_file && dos().file_mode_like(h, before) != 0) {
        dos().file_close(h);
        put_back();
        return SAVE_WRITE_FAILED;
    }
    if (dos().file_close(h) != 0) {
        put_back();
        return SAVE_CLOSE_FAILED;
    }
    if (dos().dir_sync(path) != 0) {
        put_back();
        return SAVE_WRITE_FAILED;
    }
    if (!keep.empty() && how.backup) {
        bool existed = dos().file_exists(*how.backup);
        how.backup_existed = existed;
        if (dos().file_rename(keep, *how.backup) != 0) {
            dos().file_rename(keep, path);
            dos().dir_sync(path);
            return SAVE_BACKUP_FAILED;
        }
        // The new database is durable already; the backup's new name reaches
        // the disk with the next commit of the directory (a crash before it
        // leaves the older backup and the previous file under `keep`).
    } else if (!keep.empty()) {
        dos().file_remove(keep);
    }
    how.written = written;
    return SAVE_OK;
}

int save_catalogue_file(const std::string& path, bool make_bak) {
    out_stream out;
    encode_catalogue(out);
    std::string backup = backup_name_for(path);
    durable_write how;
    how.backup = make_bak ? &backup : nullptr;
    return write_file_durably(path, out.buf, how);
}
}  // namespace tal
