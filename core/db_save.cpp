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

namespace {

// A name beside `path` that is neither `path` nor `avoid`.
std::string beside(const std::string& path, const std::string* avoid, const char* first, const char* second) {
    std::string name = replace_extension(path, first);
    if (same_path(name, path) || (avoid && same_path(name, *avoid))) name = replace_extension(path, second);
    return name;
}

void remove_quietly(const std::string& path) {
    if (dos().file_exists(path)) dos().file_remove(path);
}

}  // namespace

std::string backup_name_for(const std::string& path) { return replace_extension(path, ".BAK"); }
std::string temp_name_for(const std::string& path, const std::string* backup) {
    return beside(path, backup, ".$$$", ".$$1");
}

int write_file_durably(const std::string& path, const std::string& data, const std::string* backup,
                       bool* backup_existed, bool private_file) {
    if (backup_existed) *backup_existed = false;
    const std::string tmp = temp_name_for(path, backup);
    const std::string keep = beside(path, backup, ".$$K", ".$$2");

    int h = dos().file_open(tmp, private_file ? OpenMode::write_private : OpenMode::write);
    if (h < 0) return SAVE_OPEN_FAILED;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size(); done += DB_WRITE_CHUNK) {
        size_t n = std::min(DB_WRITE_CHUNK, data.size() - done);
        ok = dos().file_write(h, data.data() + done, n) == static_cast<long>(n);
    }
    if (ok) ok = dos().file_sync(h) == 0;
    if (!ok) {
        dos().file_close(h);
        remove_quietly(tmp);
        return SAVE_WRITE_FAILED;
    }
    if (dos().file_close(h) != 0) {
        remove_quietly(tmp);
        return SAVE_CLOSE_FAILED;
    }

    // The previous file gets a second name first, so that it can become the
    // backup or be put back, and `path` never goes missing.
    bool kept = false;
    if (dos().file_exists(path)) {
        remove_quietly(keep);  // left by a save that was killed
        if (dos().file_link_or_copy(path, keep) != 0) {
            remove_quietly(keep);
            remove_quietly(tmp);
            return SAVE_KEEP_FAILED;
        }
        kept = true;
    }
    if (dos().file_rename(tmp, path) != 0) {
        remove_quietly(tmp);
        if (kept) dos().file_remove(keep);
        return SAVE_RENAME_FAILED;
    }
    if (dos().dir_sync(path) != 0) {
        if (kept)
            dos().file_rename(keep, path);
        else
            dos().file_remove(path);
        dos().dir_sync(path);
        return SAVE_WRITE_FAILED;
    }
    if (kept && backup) {
        bool existed = dos().file_exists(*backup);
        if (dos().file_rename(keep, *backup) != 0) {
            dos().file_rename(keep, path);
            dos().dir_sync(path);
            if (backup_existed) *backup_existed = existed;
            return SAVE_BACKUP_FAILED;
        }
        // The new database is durable already; the backup's new name reaches
        // the disk with the next commit of the directory (a crash before it
        // leaves the older backup and the previous file under `keep`).
        if (backup_existed) *backup_existed = existed;
    } else if (kept) {
        dos().file_remove(keep);
    }
    return SAVE_OK;
}

int save_catalogue_file(const std::string& path, bool make_bak) {
    out_stream out;
    encode_catalogue(out);
    std::string backup = backup_name_for(path);
    return write_file_durably(path, out.buf, make_bak ? &backup : nullptr);
}
}  // namespace tal
