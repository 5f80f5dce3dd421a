// The in-memory catalogue: disks, subdirectories and file entries.
//
// Contract:
// - One instance, `catalogue`. Tables are grouped by disk in disk order;
//   entries are addressed by index only, never by pointer across an
//   operation that adds or removes entries.
// - The slot at file_total (and subdir_total) is the work slot: a new entry
//   is written there, then commit_file / commit_subdir counts it.
// - Subdirectory 0 is "Root" whenever tables are allocated.
// - Every string hung off a record is owned by that record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tal {

constexpr uint16_t MEMBER_FLAG = 0x8000;
constexpr uint16_t DISK_MASK = 0x7fff;

struct disk_entry {
    char name[12] = {};  // 11 characters blank padded, then NUL
    uint32_t total_bytes = 0;
    uint32_t free_bytes = 0;
    uint16_t file_count = 0;
    uint16_t subdir_count = 0;
    uint16_t date_indexed = 0;
    char bootable = 'N';  // 'Y', 'N', '?' (dummy entry)
};

struct file_entry {
    char name[9] = {};
    char ext[4] = {};
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
    uint16_t disk = 0;    // bit 15 member_flag, bits 0..14 disk index
    uint16_t parent = 0;  // subdir index, or archive's file index for a member
    std::optional<std::string> comment;
    std::optional<std::string> category;

    bool is_member() const { return (disk & MEMBER_FLAG) != 0; }
    uint16_t disk_index() const { return disk & DISK_MASK; }
    bool is_id_entry() const {
        return !is_member() && name[0] == 0 && ext[0] == 'I' && ext[1] == 'D' && ext[2] == 0;
    }
};

struct Catalogue {
    std::vector<disk_entry> disk_table;       // size cap_disks
    std::vector<uint16_t> subdir_disks;       // size cap_subdirs
    std::vector<std::optional<std::string>> subdir_names;  // size cap_subdirs
    std::vector<file_entry> file_table;       // size cap_files
    uint16_t disk_total = 0, subdir_total = 0, file_total = 0;
    uint16_t cap_disks = 0, cap_subdirs = 0, cap_files = 0;
    bool unsaved_changes = false;
};

extern Catalogue catalogue;
extern bool stop_flag;

// Packs DOS directory date and time.
constexpr uint16_t packed_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t packed_time(int hours, int minutes, int seconds) {
    return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

int commit_file();
int commit_subdir();
int disk_room();
void free_catalogue();
void make_root();
int remove_disk(const char* name, const char* word, int first);
// Tables of settings.max_files / max_subdirs / max_disks, zero-filled, and the
// subset index array; false (and no tables) when memory runs out or a limit is
// out of bounds: files 1..32767, subdirectories 2..16383, disks up to 32768.
bool allocate_catalogue();
void release_tables();  // frees the five arrays; cap_* and the totals become 0
int require_disks();
int require_files();
void show_statistics();

// Back to the program's initial state (tests).
void reset_catalogue();

}  // namespace tal
