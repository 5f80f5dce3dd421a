/*
 * Reads FAT12, FAT16 and FAT32 volumes from an image file, a block device or a byte vector, and
 * can write the volume label. Mounting turns the boot sector into a Geometry and loads the first
 * FAT copy into memory. chain and free_clusters follow that cached copy, while directory contents
 * are fetched through read_at when asked for. write_label opens the path again for writing,
 * because the mounted descriptor is read-only.
 */
#include "platform/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/le_fields.h"
#include "platform/short_names.h"

namespace tal::platform::fat {

namespace {

// DOS never has more than 65536 entries in a directory; a longer chain is
// damage, and reading it would only cost memory.
constexpr uint64_t MAX_DIR_BYTES = 65536ull * 32;

// Each type is accepted both plain and with 0x10 added. Extended partitions are not in the list,
// so volumes inside them are not found.
bool is_fat_partition(uint8_t type) {
    switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E: return true;
    default: return false;
    }
}

// A cluster beyond the loaded table yields 0x0FFFFFFF, which is at or above the end mark for every
// width. chain therefore stops there, and free_clusters does not count it as free.
uint32_t fat_entry(const Volume& v, uint32_t cluster) {
    const auto& f = v.fat;
    switch (v.geo.fat_bits) {
    case 12: {
        // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12
        // bits of the word; cluster 5 starts at byte 7 and takes the high 12 bits.
        size_t off = cluster + cluster / 2;
        if (off + 1 >= f.size()) return 0x0FFFFFFF;
        uint16_t w = read_le16(&f[off]);
        return (cluster & 1) ? w >> 4 : w & 0x0FFF;
    }
    case 16:
        if (2ull * cluster + 1 >= f.size()) return 0x0FFFFFFF;
        return read_le16(&f[2ull * cluster]);
    default:
        if (4ull * cluster + 3 >= f.size()) return 0x0FFFFFFF;
        // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
        return read_le32(&f[4ull * cluster]) & 0x0FFFFFFF;
    }
}

uint32_t end_of_chain(const Geometry& g) { return g.fat_bits == 12 ? 0xFF8 : g.fat_bits == 16 ? 0xFFF8 : 0x0FFFFFF8; }

// Turns the 32-byte entries of one block into listing entries; returns
// false at the end marker.
bool decode_entries(const Volume& v, const uint8_t* block, size_t len, uint64_t block_offset, Listing& out) {
    for (size_t i = 0; i + 32 <= len; i += 32) {
        const uint8_t* d = block + i;
        // Nothing after this mark is in use, so the caller must stop reading further blocks too.
        if (d[0] == 0x00) return false;
        if (d[0] == 0xE5) continue;
        uint8_t attr = d[11];
        if ((attr & 0x3F) == 0x0F) continue;  // long-name entry
        Entry e;
        std::memcpy(e.raw_name, d, 11);
        // A name that really begins with 0xE5 is stored with 0x05, since 0xE5 in that place means
        // deleted.
        if (e.raw_name[0] == 0x05) e.raw_name[0] = 0xE5;
        e.attr = attr;
        e.time = read_le16(d + 22);
        e.date = read_le16(d + 24);
        e.size = read_le32(d + 28);
        e.cluster = read_le16(d + 26);
        // The high half of the cluster number exists only on FAT32, so the field is ignored for
        // the other widths.
        if (v.geo.fat_bits == 32) e.cluster |= static_cast<uint32_t>(read_le16(d + 20)) << 16;
        // Absolute position in the image, partition base included; this is the form write_label
        // takes as entry_offset.
        e.offset = block_offset + i;
        std::string text;
        // A label is one 11-byte field, so it is not split into base and extension.
        if (attr & 0x08) {
            text = short_names::label_to_name(std::string_view(reinterpret_cast<const char*>(e.raw_name), 11));
        } else {
            std::string base(reinterpret_cast<const char*>(e.raw_name), 8);
            std::string ext(reinterpret_cast<const char*>(e.raw_name) + 8, 3);
            while (!base.empty() && base.back() == ' ') base.pop_back();
            while (!ext.empty() && ext.back() == ' ') ext.pop_back();
            text = ext.empty() ? base : base + "." + ext;
        }
        // 12 is the longest dotted name: 8 + 1 + 3 characters. The copy adds no terminator of its
        // own.
        std::memcpy(e.name, text.data(), std::min<size_t>(text.size(), 12));
        out.entries.push_back(e);
    }
    return true;
}

// Expects image_size and the data source to be set already, as read_at depends on both.
int mount_common(Volume& v) {
    uint8_t sector[512];
    if (v.image_size < 512) return CRIT_UNKNOWN_MEDIA;
    int rc = read_at(v, 0, sector, sizeof sector);
    if (rc != CRIT_NONE) return rc;
    Geometry g;
    if (!parse_boot_sector(sector, 0, g)) {
        // A hard-disk image: the first FAT partition of the MBR.
        if (sector[510] != 0x55 || sector[511] != 0xAA) return CRIT_UNKNOWN_MEDIA;
        bool found = false;
        for (int i = 0; i < 4 && !found; ++i) {
            // The partition table holds four 16-byte entries from byte 446, with the type at +4
            // and the start sector at +8. A start of 63 gives a base of 63 * 512 = 32256.
            const uint8_t* p = sector + 446 + 16 * i;
            if (!is_fat_partition(p[4]) || read_le32(p + 8) == 0) continue;
            uint64_t base = static_cast<uint64_t>(read_le32(p + 8)) * 512;
            uint8_t boot[512];
            if (base + 512 > v.image_size) return CRIT_SECTOR_NOT_FOUND;
            rc = read_at(v, base, boot, sizeof boot);
            if (rc != CRIT_NONE) return rc;
            // The first FAT partition decides: if its boot sector is not usable, the mount fails
            // and later entries are not tried.
            if (!parse_boot_sector(boot, base, g)) return CRIT_UNKNOWN_MEDIA;
            found = true;
        }
        if (!found) return CRIT_UNKNOWN_MEDIA;
    }
    v.geo = g;
    // Cluster numbers start at 2, so the table has two entries more than there are clusters.
    uint64_t entries = static_cast<uint64_t>(g.cluster_count) + 2;
    // FAT12 needs one and a half bytes per entry, rounded up: 2847 clusters make 2849 entries and
    // 4274 bytes.
    uint64_t need = g.fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * (g.fat_bits / 8);
    uint64_t fat_start = g.base + static_cast<uint64_t>(g.reserved_sectors) * g.bytes_per_sector;
    if (fat_start + need > v.image_size) return CRIT_SECTOR_NOT_FOUND;
    v.fat.resize(need);
    return read_at(v, fat_start, v.fat.data(), need);
}

}  // namespace

// The early returns in mount_file rely on this to close the descriptor when a mount fails.
Volume::~Volume() {
    if (fd >= 0) ::close(fd);
}

// Reads s up to byte 66. Once the jump byte is accepted g is overwritten, so after a false result
// its contents must not be used.
bool parse_boot_sector(const uint8_t* s, uint64_t base, Geometry& g) {
    if (s[0] != 0xEB && s[0] != 0xE9) return false;
    g = Geometry{};
    g.base = base;
    g.bytes_per_sector = read_le16(s + 11);
    if (g.bytes_per_sector != 512 && g.bytes_per_sector != 1024 && g.bytes_per_sector != 2048 &&
        g.bytes_per_sector != 4096)
        return false;
    g.sectors_per_cluster = s[13];
    // n & (n - 1) is zero only for a power of two.
    if (g.sectors_per_cluster == 0 || (g.sectors_per_cluster & (g.sectors_per_cluster - 1)) != 0) return false;
    g.reserved_sectors = read_le16(s + 14);
    g.fat_count = s[16];
    g.root_entries = read_le16(s + 17);
    uint32_t total16 = read_le16(s + 19);
    uint8_t media = s[21];
    uint32_t fat16_size = read_le16(s + 22);
    // A 16-bit field of 0 means the value is in the 32-bit field; the FAT size below works the
    // same way.
    g.total_sectors = total16 ? total16 : read_le32(s + 32);
    g.fat_sectors = fat16_size ? fat16_size : read_le32(s + 36);
    if (g.reserved_sectors == 0 || g.fat_count == 0 || g.fat_count > 4 || g.total_sectors == 0 || g.fat_sectors == 0)
        return false;
    if (media != 0xF0 && media < 0xF8) return false;
    bool fat32 = fat16_size == 0;
    // A zero 16-bit FAT size marks FAT32, which has no fixed root area. A boot sector where the
    // two signs disagree is refused.
    if (fat32 != (g.root_entries == 0)) return false;
    // Rounds up to whole sectors: 224 entries take 7168 bytes, or 14 sectors of 512. On FAT32 this
    // is 0.
    g.root_sectors = (g.root_entries * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
    uint64_t first_data =
        static_cast<uint64_t>(g.reserved_sectors) + static_cast<uint64_t>(g.fat_count) * g.fat_sectors + g.root_sectors;
    // Keeps the unsigned subtraction below from wrapping.
    if (first_data >= g.total_sectors) return false;
    g.first_root_sector = g.reserved_sectors + g.fat_count * g.fat_sectors;
    g.first_data_sector = static_cast<uint32_t>(first_data);
    uint64_t clusters = (g.total_sectors - first_data) / g.sectors_per_cluster;
    if (clusters == 0) return false;
    // 4084 clusters mean FAT12 and 4085 mean FAT16. This must come before the count is trimmed, or
    // a short FAT would change how its entries are decoded.
    g.fat_bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    // A FAT too small for the data area: use only the clusters it describes.
    uint64_t fat_bits_total = static_cast<uint64_t>(g.fat_sectors) * g.bytes_per_sector * 8;
    // Counts table entries, including the two that belong to no cluster. Nine 512-byte sectors
    // hold 3072 FAT12 entries and so describe 3070 clusters.
    uint64_t described = fat_bits_total / static_cast<uint64_t>(g.fat_bits == 12 ? 12 : g.fat_bits);
    if (described < 3) return false;
    if (clusters > described - 2) clusters = described - 2;
    // The highest cluster number is then 0x0FFFFFF6, below the bad-cluster and end marks.
    if (clusters > 0x0FFFFFF5) clusters = 0x0FFFFFF5;
    g.cluster_count = static_cast<uint32_t>(clusters);
    if (fat32) {
        g.root_cluster = read_le32(s + 44);
        if (g.root_cluster < 2 || g.root_cluster > g.cluster_count + 1) return false;
        uint32_t backup = read_le16(s + 50);
        // A backup is accepted only inside the reserved area; 0 means there is none.
        g.backup_boot_sector = (backup != 0 && backup != 0xFFFF && backup < g.reserved_sectors) ? backup : 0;
        // The 0x29 signature says that the label field is present. Without it label_offset is not
        // set here.
        if (s[66] == 0x29) g.label_offset = 0x47;
    } else if (s[38] == 0x29) {
        g.label_offset = 0x2B;
    }
    return true;
}

int read_at(const Volume& v, uint64_t offset, void* buf, size_t n) {
    // Compares by subtraction because offset + n could overflow.
    if (offset > v.image_size || n > v.image_size - offset) return CRIT_SECTOR_NOT_FOUND;
    if (v.in_memory) {
        std::memcpy(buf, v.memory.data() + offset, n);
        return CRIT_NONE;
    }
    if (v.fd < 0) return CRIT_READ_FAULT;
    auto* p = static_cast<uint8_t*>(buf);
    // pread may deliver less than asked, so the loop goes on until everything has arrived.
    while (n > 0) {
        ssize_t got = ::pread(v.fd, p, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return CRIT_READ_FAULT;
        }
        if (got == 0) return CRIT_SECTOR_NOT_FOUND;  // the image shrank
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return CRIT_NONE;
}

int mount_file(const std::string& path, std::shared_ptr<Volume>& out) {
    auto v = std::make_shared<Volume>();
    v->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing path is reported like a drive with no disk in it.
    if (v->fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? CRIT_NOT_READY : CRIT_READ_FAULT;
    struct stat st;
    if (::fstat(v->fd, &st) != 0) return CRIT_READ_FAULT;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return CRIT_UNKNOWN_MEDIA;
    if (S_ISBLK(st.st_mode)) {
        // st_size does not give the size of a block device, so it is found by seeking to the end.
        // Moving the file position does no harm, because pread takes its own offset.
        off_t end = ::lseek(v->fd, 0, SEEK_END);
        v->image_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    } else {
        v->image_size = static_cast<uint64_t>(st.st_size);
    }
    int rc = mount_common(*v);
    if (rc != CRIT_NONE) return rc;
    // Assigned only on success, so a failed mount leaves the caller's volume as it was.
    out = std::move(v);
    return CRIT_NONE;
}

int mount_memory(std::vector<uint8_t> bytes, std::shared_ptr<Volume>& out) {
    auto v = std::make_shared<Volume>();
    v->in_memory = true;
    v->memory = std::move(bytes);
    v->image_size = v->memory.size();
    int rc = mount_common(*v);
    if (rc != CRIT_NONE) return rc;
    out = std::move(v);
    return CRIT_NONE;
}

// The cluster must be at least 2, which is the first one in the data area. With base 0, first data
// sector 33 and one 512-byte sector per cluster, cluster 5 lies at 36 * 512 = 18432.
uint64_t cluster_offset(const Geometry& g, uint32_t cluster) {
    return g.base +
           (static_cast<uint64_t>(g.first_data_sector) + static_cast<uint64_t>(cluster - 2) * g.sectors_per_cluster) *
               g.bytes_per_sector;
}

// On a fault out keeps the clusters collected so far, and read_dir still uses them. Reaching limit
// before the end mark counts as success.
int chain(const Volume& v, uint32_t first, uint32_t limit, std::vector<uint32_t>& out) {
    out.clear();
    const Geometry& g = v.geo;
    uint32_t eoc = end_of_chain(g);
    uint32_t c = first;
    // Long chains mark what they visited, so a loop ends at its first turn.
    constexpr size_t SHORT_CHAIN = 64;
    std::vector<bool> seen;
    while (out.size() < limit) {
        // Also catches a chain that runs into a free entry, whose value is 0.
        if (c < 2 || c > g.cluster_count + 1) return CRIT_SECTOR_NOT_FOUND;
        if (out.size() < SHORT_CHAIN) {
            if (std::find(out.begin(), out.end(), c) != out.end()) return CRIT_SECTOR_NOT_FOUND;
        } else {
            // Built once, when the chain reaches SHORT_CHAIN clusters; shorter chains are searched
            // directly and need no table for the whole volume.
            if (seen.empty()) {
                seen.resize(static_cast<size_t>(g.cluster_count) + 2);
                for (uint32_t x : out) seen[x] = true;
            }
            if (seen[c]) return CRIT_SECTOR_NOT_FOUND;
            seen[c] = true;
        }
        out.push_back(c);
        uint32_t next = fat_entry(v, c);
        if (next >= eoc) break;
        c = next;
    }
    return CRIT_NONE;
}

// Cluster 0 means the root directory: a fixed run of sectors on FAT12 and FAT16, a cluster chain
// on FAT32. After a fault the entries decoded before it stay in the listing.
Listing read_dir(const Volume& v, uint32_t cluster) {
    Listing out;
    const Geometry& g = v.geo;
    std::vector<uint8_t> block;
    if (cluster == 0 && g.fat_bits != 32) {
        block.resize(g.bytes_per_sector);
        for (uint32_t s = 0; s < g.root_sectors; ++s) {
            uint64_t off = g.base + static_cast<uint64_t>(g.first_root_sector + s) * g.bytes_per_sector;
            out.fault = read_at(v, off, block.data(), block.size());
            if (out.fault != CRIT_NONE) return out;
            if (!decode_entries(v, block.data(), block.size(), off, out)) return out;
        }
        return out;
    }
    if (cluster == 0) cluster = g.root_cluster;
    uint32_t cb = g.cluster_bytes();
    // The byte limit in whole clusters, rounded up: 512 clusters of 4096 bytes.
    uint32_t limit = static_cast<uint32_t>((MAX_DIR_BYTES + cb - 1) / cb);
    std::vector<uint32_t> clusters;
    int chain_fault = chain(v, cluster, limit, clusters);
    block.resize(cb);
    for (uint32_t c : clusters) {
        uint64_t off = cluster_offset(g, c);
        out.fault = read_at(v, off, block.data(), block.size());
        if (out.fault != CRIT_NONE) return out;
        if (!decode_entries(v, block.data(), block.size(), off, out)) return out;
    }
    // Reached only if no end marker turned up, so damage to the chain behind the marker goes
    // unreported.
    out.fault = chain_fault;
    return out;
}

uint32_t free_clusters(const Volume& v) {
    uint32_t n = 0;
    for (uint32_t c = 2; c < v.geo.cluster_count + 2; ++c)
        if (fat_entry(v, c) == 0) ++n;
    return n;
}

// The result points into root.entries and lives no longer than the listing. Testing one bit is
// enough because decode_entries has already dropped long-name entries, which carry it too.
const Entry* find_label(const Listing& root) {
    for (const Entry& e : root.entries)
        if (e.attr & 0x08) return &e;
    return nullptr;
}

namespace {

// A read-only file system or missing permission is reported as a write-protected disk.
int write_fault(int err) {
    return (err == EROFS || err == EACCES || err == EPERM) ? CRIT_WRITE_PROTECT : CRIT_WRITE_FAULT;
}

int write_all(int fd, uint64_t offset, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            return write_fault(errno);
        }
        p += put;
        n -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return CRIT_NONE;
}

// The first free 32-byte slot of the root directory (never used, or deleted).
int free_root_slot(const Volume& v, uint64_t& slot) {
    const Geometry& g = v.geo;
    std::vector<uint8_t> block;
    auto scan = [&](uint64_t off, size_t len) -> int {
        block.resize(len);
        int rc = read_at(v, off, block.data(), len);
        if (rc != CRIT_NONE) return rc;
        for (size_t i = 0; i + 32 <= len; i += 32) {
            if (block[i] == 0x00 || block[i] == 0xE5) {
                slot = off + i;
                return CRIT_NONE;
            }
        }
        // 1 means that this block is full and the search goes on; any other result ends it.
        return 1;
    };
    if (g.fat_bits != 32) {
        for (uint32_t s = 0; s < g.root_sectors; ++s) {
            int rc =
                scan(g.base + static_cast<uint64_t>(g.first_root_sector + s) * g.bytes_per_sector, g.bytes_per_sector);
            if (rc != 1) return rc;
        }
        return ROOT_FULL;
    }
    std::vector<uint32_t> clusters;
    uint32_t cb = g.cluster_bytes();
    int fault = chain(v, g.root_cluster, static_cast<uint32_t>((MAX_DIR_BYTES + cb - 1) / cb), clusters);
    for (uint32_t c : clusters) {
        int rc = scan(cluster_offset(g, c), cb);
        if (rc != 1) return rc;
    }
    // The readable part of a damaged chain is searched first, and only then is the fault reported.
    // The directory is never extended.
    return fault != CRIT_NONE ? fault : ROOT_FULL;
}

}  // namespace

// An entry_offset of 0 asks for a new entry; no real entry can lie there, as the image starts with
// a boot sector. For an existing entry only the 11 name bytes are replaced, and date and time are
// not used.
int write_label(const std::string& path, const Volume& v, uint64_t entry_offset, const char label[11], uint16_t date,
                uint16_t time) {
    const Geometry& g = v.geo;
    uint8_t entry[32] = {};
    uint64_t where = entry_offset;
    if (where == 0) {
        // The slot is found before the image is opened for writing, so a full root leaves it
        // untouched.
        int rc = free_root_slot(v, where);
        if (rc != CRIT_NONE) return rc;
        std::memcpy(entry, label, 11);
        entry[11] = 0x08;
        write_le16(entry + 22, time);
        write_le16(entry + 24, date);
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? CRIT_NOT_READY : write_fault(errno);
    const auto* name = reinterpret_cast<const uint8_t*>(label);
    int rc = entry_offset == 0 ? write_all(fd, where, entry, sizeof entry) : write_all(fd, where, name, 11);
    if (rc == CRIT_NONE && g.label_offset != 0) {
        // The directory entry is written first, then the boot sector, then its backup. A failure
        // stops the later writes but does not undo the earlier ones.
        rc = write_all(fd, g.base + g.label_offset, name, 11);
        // fsck compares the FAT32 boot sector with its backup.
        if (rc == CRIT_NONE && g.backup_boot_sector != 0) {
            uint64_t backup = g.base + static_cast<uint64_t>(g.backup_boot_sector) * g.bytes_per_sector;
            uint8_t sig = 0;
            // The backup is changed only if it carries the signature itself. If that byte cannot
            // be read the backup is skipped, and the call can still succeed.
            if (read_at(v, backup + 0x42, &sig, 1) == CRIT_NONE && sig == 0x29)
                rc = write_all(fd, backup + g.label_offset, name, 11);
        }
    }
    // Write errors may show up only when data reaches the device, so success is reported after the
    // sync. An earlier error is kept.
    if (rc == CRIT_NONE && ::fsync(fd) != 0) rc = write_fault(errno);
    ::close(fd);
    return rc;
}

}  // namespace tal::platform::fat
