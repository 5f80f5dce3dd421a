/*
 * Answers DOS drive calls from a FAT image file, for a single mapped image or for a changer that
 * steps through several. Path calls go through resolve, which mounts the image and walks the
 * directories by cluster number; the other disk calls mount it directly. The mounted volume is
 * shared: the drive keeps one reference and each open file another, so a file goes on reading its
 * own volume after the drive has dropped or changed its image. Calls return 0 or a DOS error, and
 * a hardware-style fault is DOSERR_FAIL_ON_INT24 with its code in `crit`.
 */
#include "platform/drive_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/fat_image.h"
#include "platform/host_dir.h"
#include "platform/short_names.h"

namespace tal::platform::drives {

namespace {

// An open file with its cluster list worked out beforehand by ImageDrive::open, so reads never
// walk the FAT. The list may be shorter than the size calls for; chain_fault_ then says why.
class ImageFile final : public OpenFile {
public:
    ImageFile(std::shared_ptr<fat::Volume> vol, uint64_t size, std::vector<uint32_t> clusters, int chain_fault)
        : vol_(std::move(vol)), size_(size), clusters_(std::move(clusters)), chain_fault_(chain_fault) {}

    long read_at(uint64_t pos, uint8_t* dst, size_t n, int& crit) override {
        if (pos >= size_) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
        const fat::Geometry& g = vol_->geo;
        uint64_t cb = g.cluster_bytes();
        size_t done = 0;
        while (done < n) {
            uint64_t at = pos + done;
            size_t idx = static_cast<size_t>(at / cb);
            // A broken chain fails only a read that reaches the missing part; reads that end
            // before it succeed. Once reached, the whole call fails, even when earlier clusters
            // were already copied to `dst`.
            if (idx >= clusters_.size()) {
                crit = chain_fault_ != CRIT_NONE ? chain_fault_ : CRIT_SECTOR_NOT_FOUND;
                return -DOSERR_FAIL_ON_INT24;
            }
            // One read for a run of consecutive clusters.
            uint64_t within = at % cb;
            // With 2048-byte clusters, a read of 5000 bytes at 3000 starts at index 1, 952 bytes
            // in, so the first cluster gives 1096. If the next two clusters follow on disk, the
            // length grows to 3144 and then 5192, and is cut to 5000 below: one read.
            uint64_t len = cb - within;
            size_t last = idx;
            while (len < n - done && last + 1 < clusters_.size() && clusters_[last + 1] == clusters_[last] + 1) {
                ++last;
                len += cb;
            }
            len = std::min<uint64_t>(len, n - done);
            int rc = fat::read_at(*vol_, fat::cluster_offset(g, clusters_[idx]) + within, dst + done, len);
            if (rc != CRIT_NONE) {
                crit = rc;
                return -DOSERR_FAIL_ON_INT24;
            }
            done += static_cast<size_t>(len);
        }
        return static_cast<long>(done);
    }

    int64_t size() override { return static_cast<int64_t>(size_); }

private:
    std::shared_ptr<fat::Volume> vol_;
    uint64_t size_;
    std::vector<uint32_t> clusters_;
    int chain_fault_;  // met past the last cluster
};

// Where a path walk ended. It holds a reference to the volume, so the cluster number stays paired
// with the volume it was found in.
struct ImageLoc {
    std::shared_ptr<fat::Volume> vol;
    uint32_t cluster = 0;  // directory; 0 = root
    bool looped = false;   // the directory is one of its own ancestors
};

bool same_name(const char* entry_name, const std::string& component) {
    return short_names::upper(entry_name) == short_names::upper(component);
}

// The non-directory, non-label entry named `leaf` in the directory `loc`.
int image_file(const ImageLoc& loc, const std::string& leaf, fat::Entry& out, int& crit) {
    // A looped directory counts as empty, and a name with wildcards never names a file, so neither
    // needs the directory read.
    if (loc.looped || leaf.find_first_of("*?") != std::string::npos) return DOSERR_FILE_NOT_FOUND;
    fat::Listing l = fat::read_dir(*loc.vol, loc.cluster);
    for (const fat::Entry& e : l.entries) {
        if (e.attr & (ATTR_VOLUME | ATTR_DIRECTORY)) continue;
        if (same_name(e.name, leaf)) {
            out = e;
            return 0;
        }
    }
    // The fault counts only when the name was not among the entries that could be read: a file
    // listed before the damage is still found, while "not found" is not claimed for a partly read
    // directory.
    if (l.fault != CRIT_NONE) {
        crit = l.fault;
        return DOSERR_FAIL_ON_INT24;
    }
    return DOSERR_FILE_NOT_FOUND;
}

class ImageDrive final : public Drive {
public:
    ImageDrive(std::vector<std::string> images, bool changer) : images_(std::move(images)), changer_(changer) {}

    DiskFree disk_free(int& crit) override;
    int find(const Path& dir, const std::string& pattern, uint8_t mask, Search& out, int& crit) override;
    int label_find(char label[12], int& crit) override;
    int label_create(const char label[11], int& crit) override { return write_label(nullptr, label, crit); }
    int label_rename(const char old_label[11], const char new_label[11], int& crit) override {
        return write_label(old_label, new_label, crit);
    }
    LabelMedium label_medium() override { return LabelMedium::writable; }
    void next_disk() override;
    void idle() override;
    int open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) override;
    bool exists(const Path& path) override;

private:
    // Null once disk_ has moved past the last image, which mount reports as drive not ready.
    const std::string* image_path() const { return disk_ < images_.size() ? &images_[disk_] : nullptr; }
    int mount(std::shared_ptr<fat::Volume>& out);
    int resolve(const Path& parts, size_t dirs, ImageLoc& loc, int& crit);
    int write_label(const char old_label[11], const char new_label[11], int& crit);

    std::vector<std::string> images_;
    bool changer_;
    size_t disk_ = 0;                   // index of the image in the drive
    std::shared_ptr<fat::Volume> vol_;  // mounted image, checked against its file on each use
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t size_ = 0;
    struct timespec mtime_ {};
};

// The volume in the drive, mounted again when its file changed.
int ImageDrive::mount(std::shared_ptr<fat::Volume>& out) {
    const std::string* path = image_path();
    if (!path) return CRIT_NOT_READY;
    struct stat st;
    if (::stat(path->c_str(), &st) != 0) {
        vol_.reset();
        return crit_of_open_errno(errno);
    }
    if (vol_ && dev_ == st.st_dev && ino_ == st.st_ino && size_ == st.st_size && mtime_.tv_sec == st.st_mtim.tv_sec &&
        mtime_.tv_nsec == st.st_mtim.tv_nsec) {
        // idle closed the descriptor but left the boot sector and FAT in memory. The path is
        // opened again and checked by fstat, because another file may have taken the name since
        // the stat above; on a mismatch the image is mounted afresh.
        if (vol_->fd < 0) {
            int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat fst;
            if (fd >= 0 && ::fstat(fd, &fst) == 0 && fst.st_dev == dev_ && fst.st_ino == ino_) {
                vol_->fd = fd;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (vol_->fd >= 0) {
            out = vol_;
            return CRIT_NONE;
        }
    }
    vol_.reset();
    int rc = fat::mount_file(*path, vol_);
    if (rc != CRIT_NONE) return rc;
    // These come from the stat made before mounting, so a change to the file in between shows up
    // as a difference at the next call and mounts it again.
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = st.st_size;
    mtime_ = st.st_mtim;
    out = vol_;
    return CRIT_NONE;
}

// A mapped image is not kept open between calls (so its medium can be
// unmounted); only its boot sector and FAT are. Open files keep theirs.
void ImageDrive::idle() {
    // A count of 1 means that only the drive holds the volume. An open file shares the same
    // descriptor, so closing it then would break that file's reads.
    if (vol_ && vol_.use_count() == 1 && vol_->fd >= 0) {
        ::close(vol_->fd);
        vol_->fd = -1;
    }
}

void ImageDrive::next_disk() {
    if (!changer_) return;
    // The index stops at images_.size(): with three images it goes 0, 1, 2, 3 and stays at 3, the
    // empty drive.
    if (disk_ < images_.size()) ++disk_;
    vol_.reset();
}

// Walks the first `dirs` components of `parts` from the root, mounting the image first. On success
// `loc` is the directory reached, possibly marked looped, which callers must check before reading
// it.
int ImageDrive::resolve(const Path& parts, size_t dirs, ImageLoc& loc, int& crit) {
    int rc = mount(loc.vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    // The root goes by cluster 0 here, and on FAT32 by its real cluster number too. Both are
    // entered, so a subdirectory that points back at the root by either number is caught as a
    // loop.
    std::vector<uint32_t> on_path = {0};
    if (loc.vol->geo.fat_bits == 32) on_path.push_back(loc.vol->geo.root_cluster);
    loc.cluster = 0;
    for (size_t i = 0; i < dirs; ++i) {
        // A loop is tolerated only as the last directory of the path; it reads as empty, so
        // nothing can be found below it.
        if (loc.looped) return DOSERR_PATH_NOT_FOUND;
        fat::Listing l = fat::read_dir(*loc.vol, loc.cluster);
        const fat::Entry* hit = nullptr;
        for (const fat::Entry& e : l.entries) {
            if ((e.attr & ATTR_VOLUME) || !(e.attr & ATTR_DIRECTORY)) continue;
            if (std::strcmp(e.name, ".") == 0 || std::strcmp(e.name, "..") == 0) continue;
            if (same_name(e.name, parts[i])) {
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
        // Copied out now, since `hit` points into the listing, which goes away at the end of this
        // pass.
        loc.cluster = hit->cluster;
        if (std::find(on_path.begin(), on_path.end(), loc.cluster) != on_path.end()) loc.looped = true;
        on_path.push_back(loc.cluster);
    }
    return 0;
}

DiskFree ImageDrive::disk_free(int& crit) {
    std::shared_ptr<fat::Volume> vol;
    int rc = mount(vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return DiskFree{};
    }
    const fat::Geometry& g = vol->geo;
    auto product = [](uint64_t a, uint64_t b) {
        uint64_t v = a * b;  // both below 2^32 and 2^17: no overflow
        // For example, 2,000,000 clusters of 4096 bytes make 8,192,000,000, which is reported as
        // 0xFFFFFFFF.
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    };
    DiskFree out;
    out.sectors_per_cluster = g.sectors_per_cluster;
    out.bytes_per_sector = g.bytes_per_sector;
    out.total_clusters = g.cluster_count;
    out.avail_clusters = fat::free_clusters(*vol);
    out.total_bytes = product(g.cluster_count, g.cluster_bytes());
    out.free_bytes = product(out.avail_clusters, g.cluster_bytes());
    return out;
}

int ImageDrive::find(const Path& dir, const std::string& pattern, uint8_t mask, Search& s, int& crit) {
    ImageLoc loc;
    int rc = resolve(dir, dir.size(), loc, crit);
    if (rc != 0) return rc;
    if (loc.looped) return 0;  // read as empty, so no walk goes round
    fat::Listing l = fat::read_dir(*loc.vol, loc.cluster);
    std::string want = short_names::pattern_to_fcb(pattern);
    // With the volume bit in the mask the search is for the label alone: other entries are
    // skipped, whatever else the mask asks for, and below the root nothing matches.
    bool label_search = mask & ATTR_VOLUME;
    for (const fat::Entry& e : l.entries) {
        std::string_view raw(reinterpret_cast<const char*>(e.raw_name), 11);
        if (label_search) {
            if (!(e.attr & ATTR_VOLUME) || !dir.empty() || !short_names::fcb_match(want, raw)) continue;
            s.items.push_back(make_found(e.name, e.attr, e.date, e.time, 0));
            break;
        }
        if (!wanted(e.attr, mask) || !short_names::fcb_match(want, raw)) continue;
        s.items.push_back(make_found(e.name, e.attr, e.date, e.time, (e.attr & ATTR_DIRECTORY) ? 0 : e.size));
    }
    // Entries read before a fault are still returned, with the fault handed over beside them. A
    // label search that found its label has its full answer, so the fault is left out.
    if (!(label_search && !s.items.empty())) s.fault = l.fault;
    return 0;
}

int ImageDrive::label_find(char label[12], int& crit) {
    std::shared_ptr<fat::Volume> vol;
    int rc = mount(vol);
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
    // The raw 11 bytes are copied with their padding, so `label` needs room for 12 with the
    // closing zero.
    std::memcpy(label, e->raw_name, 11);
    label[11] = 0;
    return 0;
}

// Creates the label (`old_label` null) or renames it.
int ImageDrive::write_label(const char old_label[11], const char new_label[11], int& crit) {
    std::shared_ptr<fat::Volume> vol;
    int rc = mount(vol);
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    fat::Listing root = fat::read_dir(*vol, 0);
    const fat::Entry* e = fat::find_label(root);
    // With part of the root unreadable and no label seen, one may still exist in the unread part,
    // so creating or renaming stops here.
    if (!e && root.fault != CRIT_NONE) {
        crit = root.fault;
        return DOSERR_FAIL_ON_INT24;
    }
    // Stays 0 when a label is created; a rename passes the offset of the existing entry.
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
    host_dir::dos_datetime(std::time(nullptr), date, time);
    rc = fat::write_label(*image_path(), *vol, where, new_label, date, time);
    // Dropped whether or not the write succeeded, so the next call reads the image again instead
    // of using what was kept from before the write.
    vol_.reset();
    if (rc == fat::ROOT_FULL) return DOSERR_ACCESS_DENIED;
    if (rc != CRIT_NONE) {
        crit = rc;
        return DOSERR_FAIL_ON_INT24;
    }
    return 0;
}

int ImageDrive::open(const Path& path, OpenMode mode, std::unique_ptr<OpenFile>& out, uint64_t& pos, int& crit) {
    // Refused before the image is touched, so asking for write access gives access denied even
    // with an empty drive.
    if (mode != OpenMode::read) return DOSERR_ACCESS_DENIED;
    ImageLoc loc;
    // The last component is the file and the rest are directories. `path` must have at least one
    // component, or the subtraction wraps round.
    int rc = resolve(path, path.size() - 1, loc, crit);
    if (rc != 0) return rc;
    fat::Entry e;
    rc = image_file(loc, path.back(), e, crit);
    if (rc != 0) return rc;
    std::vector<uint32_t> clusters;
    int chain_fault = CRIT_NONE;
    uint64_t cb = loc.vol->geo.cluster_bytes();
    // Rounded up: 5000 bytes in 2048-byte clusters need 3. An empty file needs 0, and its start
    // cluster is then not followed.
    uint64_t need = (e.size + cb - 1) / cb;
    if (need > 0) {
        chain_fault = fat::chain(*loc.vol, e.cluster, static_cast<uint32_t>(need), clusters);
        // A chain that ends early does not fail the open; the fault is kept for the read that gets
        // that far.
        if (clusters.size() < need && chain_fault == CRIT_NONE) chain_fault = CRIT_SECTOR_NOT_FOUND;
    }
    pos = 0;
    out = std::make_unique<ImageFile>(loc.vol, e.size, std::move(clusters), chain_fault);
    return 0;
}

// Has no way to report a fault, so a drive that is not ready or a damaged directory reads as "does
// not exist".
bool ImageDrive::exists(const Path& path) {
    ImageLoc loc;
    int crit = CRIT_NONE;
    if (resolve(path, path.size() - 1, loc, crit) != 0) return false;
    fat::Entry e;
    return image_file(loc, path.back(), e, crit) == 0;
}

}  // namespace

std::unique_ptr<Drive> make_image_drive(const std::string& path) {
    return std::make_unique<ImageDrive>(std::vector<std::string>{path}, false);
}

std::unique_ptr<Drive> make_changer_drive(std::vector<std::string> images) {
    return std::make_unique<ImageDrive>(std::move(images), true);
}

bool is_unknown_media(const std::string& path) {
    std::shared_ptr<fat::Volume> vol;
    // Other mount faults give false as well, so false does not mean that the image can be used.
    return fat::mount_file(path, vol) == CRIT_UNKNOWN_MEDIA;
}

}  // namespace tal::platform::drives
