// Our own reader of FAT12, FAT16 and FAT32 volumes held in an image file (a
// raw volume, or a hard-disk image whose first FAT partition is used), and
// the one writer it has: the volume label.
//
// Every reading call returns a DOS critical-error code (crit_codes.h), or
// CRIT_NONE when all went well: 0x07 unknown media (no valid boot sector),
// 0x08 sector not found (a read past the end of the image, a cluster number
// out of range, a chain that loops or ends too early), 0x0B read fault (EIO
// and other read errors).
// Hostile images cannot make a call hang, crash or read outside the image:
// the boot sector is validated before use and every chain walk is bounded by
// the cluster count.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/crit_codes.h"

namespace tal::platform::fat {

struct Geometry {
    uint64_t base = 0;  // byte offset of the volume in the image (MBR partition)
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t fat_count = 0;
    uint32_t root_entries = 0;  // FAT12/16
    uint32_t total_sectors = 0;
    uint32_t fat_sectors = 0;
    uint32_t root_cluster = 0;       // FAT32
    uint32_t first_root_sector = 0;  // FAT12/16
    uint32_t root_sectors = 0;
    uint32_t first_data_sector = 0;
    uint32_t cluster_count = 0;       // data clusters, numbered 2 .. cluster_count + 1
    int fat_bits = 0;                 // 12, 16 or 32
    uint32_t backup_boot_sector = 0;  // FAT32; 0 when none
    uint32_t label_offset = 0;        // of the boot-sector label; 0 when the boot sector has none
    uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
};

// One directory entry as stored, with its 8.3 name formatted for a find.
struct Entry {
    char name[13] = {};  // "NAME.EXT", trailing blanks removed, 0x05 -> 0xE5
    uint8_t raw_name[11] = {};
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    uint32_t cluster = 0;
    uint64_t offset = 0;  // of the 32-byte entry in the image
};

struct Listing {
    std::vector<Entry> entries;  // those read before `fault`
    int fault = CRIT_NONE;
};

// Page-aligned storage: large reads into 16-byte aligned buffers are
// several times slower.
template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::aligned_alloc(4096, (n * sizeof(T) + 4095) / 4096 * 4096);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

struct Volume {
    int fd = -1;             // image opened read-only (may be closed while idle), or
    bool in_memory = false;  // the image bytes are in `memory` (fuzzing, tests)
    std::vector<uint8_t> memory;
    uint64_t image_size = 0;
    Geometry geo;
    std::vector<uint8_t, PageAllocator<uint8_t>> fat;  // the first FAT, as stored
    ~Volume();
};

// Opens `path` read-only and reads its boot sector and FAT. Missing file:
// 0x02 drive not ready.
int mount_file(const std::string& path, std::shared_ptr<Volume>& out);
int mount_memory(std::vector<uint8_t> bytes, std::shared_ptr<Volume>& out);

// The entries of the directory starting at `cluster` (0 = the root), in
// on-disk order up to the end marker; deleted and long-name entries left out,
// label entries kept (attribute 0x08).
Listing read_dir(const Volume& v, uint32_t cluster);

// Clusters of a chain starting at `first`, at most `limit` of them. A chain
// that ends before `limit` is not a fault (the caller decides); a bad link,
// a cluster out of range or a loop is 0x08.
int chain(const Volume& v, uint32_t first, uint32_t limit, std::vector<uint32_t>& out);

// Free clusters counted in the FAT.
uint32_t free_clusters(const Volume& v);

// Reads `n` bytes at `offset` of the image (offset relative to the image
// file, not the volume).
int read_at(const Volume& v, uint64_t offset, void* buf, size_t n);

// Byte offset in the image of a data cluster.
uint64_t cluster_offset(const Geometry& g, uint32_t cluster);

// The first label entry of the root, if any (entries with attribute 0x08
// that are not long-name entries).
const Entry* find_label(const Listing& root);

// Writes the label: renames the label entry at `entry_offset`, or creates one
// in the first free root slot when `entry_offset` is 0; then the boot-sector
// label (and the FAT32 backup boot sector's). `date`/`time` stamp a new entry.
// Returns CRIT_NONE, a crit code (0x00 write protect when the image cannot be opened
// for writing), or 0x100 when the root has no free slot.
inline constexpr int ROOT_FULL = 0x100;
int write_label(const std::string& path, const Volume& v, uint64_t entry_offset, const char label[11], uint16_t date,
                uint16_t time);

// Parses a boot sector (at least 512 bytes) into `g`; false when it is not a
// plausible FAT boot sector.
bool parse_boot_sector(const uint8_t* sector, uint64_t base, Geometry& g);

}  // namespace tal::platform::fat
