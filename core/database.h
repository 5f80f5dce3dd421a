// The database file: its two layouts, the record codec, writing the
// catalogue durably and reading a file into it. No screen, no questions: the
// commands that talk to the user ("Write database to disk", gettal) are in
// files/database_commands.h.
//
// Layout (all numbers little-endian, LF = 0x0a; strings carry no terminator
// and end at the LF that follows them):
//
//   item                 standard ("TALLYVOL")      large ("TALLYBIG")
//   magic line           "TALLYVOL" LF              "TALLYBIG" LF
//   version line         "5.12" LF (only the first character matters:
//                        "1" = release 1, no category fields)
//   disk count           u16                        u32
//   subdirectory count   u16 (Root included)        u32
//   file count           u16                        u32
//   disk records         26 bytes each              28 bytes each
//   subdirectory records disk u16, path, LF         disk u32, path, LF
//   file records         25 bytes + two fields      29 bytes + two fields
//
// Disk record:   off width field                    (large: file_count is 4
//                  0   11  name, blank padded        bytes, so 28 in all)
//                 11    4  total_bytes
//                 15    4  free_bytes
//                 19    2  file_count
//                 21    2  subdir_count
//                 23    2  date_indexed
//                 25    1  bootable 'Y' 'N' '?'
// File record:   off width field
//                  0    9  name, NUL terminated (zeros after it)
//                  9    4  ext, NUL terminated
//                 13    2  date        15  2  time     17  4  size
//                 21    2  disk: bit 15 member flag (large: 4, bit 31)
//                 23    2  parent (large: 4 bytes)
//                 25   1+  comment field: " " or "C" text LF
//                  -   1+  category field likewise (absent in release 1)
//
// Contract:
// - Everything goes through platform::dos().file_*; the streams read and
//   write in large blocks.
// - write_file_durably never leaves the database name without a complete
//   database: the new file is written under a temporary name beside it,
//   synced, the previous file kept as the .BAK by a link or a copy, and the
//   temporary file renamed over the name. A failure at any point leaves the
//   old database and its .BAK as they were. Its temporary names are made new
//   (never an existing file or link), so two programs saving at once, or a
//   link planted at such a name, cannot touch each other's files.
// - read_catalogue either completes or leaves the catalogue as it was before a
//   merge, or empty with its Root entry when it was to replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/catalogue.h"
#include "core/db_stream.h"
#include "platform/platform.h"

namespace tal {

constexpr const char* DB_VERSION = "5.12";
constexpr size_t DB_LINE_MAX = 254;  // longest path, comment or category
constexpr uint32_t DB_LARGE_MEMBER = MEMBER_FLAG;
// The standard layout's disk word: bit 15 the member flag, bits 0..14 the disk.
constexpr uint16_t DB_STANDARD_MEMBER = 0x8000;
constexpr uint16_t DB_STANDARD_DISK_MASK = 0x7fff;

enum class db_layout : uint8_t { standard, large };

// --- Records of both layouts (used by the utilities) ------------------------

struct db_header {
    db_layout layout = db_layout::standard;
    std::string version;
    bool release1 = false;
    uint32_t disks = 0, subdirs = 0, files = 0;
};

// A disk record widened to the large layout's field sizes.
struct db_disk {
    char name[12] = {};
    uint32_t total_bytes = 0, free_bytes = 0, file_count = 0;
    uint16_t subdir_count = 0, date_indexed = 0;
    char bootable = 'N';
};

// The fixed part of a file record, disk and parent widened to 32 bits (the
// member flag in bit 31, as in the large layout).
struct db_file_fixed {
    char name[9] = {};
    char ext[4] = {};
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
    uint32_t disk = 0;
    uint32_t parent = 0;
};

void put_header(out_stream& out, db_layout layout, const char* version, uint32_t disks, uint32_t subdirs,
                uint32_t files);
void put_disk(out_stream& out, db_layout layout, const db_disk& d);
void put_subdir(out_stream& out, db_layout layout, uint32_t disk, const std::string& path);
void put_file_fixed(out_stream& out, db_layout layout, const db_file_fixed& f);
// " " for none, else "C", the text (LF written as a blank, at most 254
// characters) and LF.
void put_text_field(out_stream& out, const std::optional<std::string>& text);
void put_text_field(out_stream& out, const text_ref& text);

enum : int { HEADER_OK = 0, HEADER_NOT_DATABASE = 1, HEADER_READ_ERROR = 2 };
// Magic, version and the three counts.
int get_header(in_stream& in, db_header& h);
bool get_disk(in_stream& in, db_layout layout, db_disk& d);
bool get_subdir(in_stream& in, db_layout layout, uint32_t& disk, std::string& path);
bool get_file_fixed(in_stream& in, db_layout layout, db_file_fixed& f);
// A blank gives null; any other first byte is followed by the text and LF.
bool get_text_field(in_stream& in, std::optional<std::string>& text);

// --- The catalogue as a standard-layout file ---------------------------------

// The largest catalogue written in the standard layout: what the DOS
// program's tables hold (32767 files and 16383 subdirectories, one slot of
// each kept for work; 32768 disks).
constexpr uint32_t DB_STANDARD_MAX_FILES = 32766;
constexpr uint32_t DB_STANDARD_MAX_SUBDIRS = 16382;
constexpr uint32_t DB_STANDARD_MAX_DISKS = 32768;

// The layout the catalogue is saved in: standard when it fits, else large.
db_layout catalogue_layout();

// Appends the catalogue's committed disks with their rows to `out` (version
// 5.12): a disk being indexed is left out. Without a layout, in the one
// catalogue_layout chooses. A disk's subdirectory count above 65535 is
// written as 65535 (the field is 16-bit in both layouts).
void encode_catalogue(out_stream& out, db_layout layout);
void encode_catalogue(out_stream& out);

// Steps of a durable save, in the order they run.
enum save_result : int {
    SAVE_OK = 0,
    SAVE_OPEN_FAILED,   // no temporary file can be created
    SAVE_WRITE_FAILED,  // a write, the file sync or the directory sync failed
    SAVE_CLOSE_FAILED,
    SAVE_KEEP_FAILED,    // the previous file could not be kept (link or copy)
    SAVE_RENAME_FAILED,  // the temporary file could not take the name
    SAVE_BACKUP_FAILED,  // the previous file could not become the .BAK
    SAVE_CHANGED,        // the file at the name is not the one expected: nothing replaced
};

// Paths equal as DOS compares them (case and separator blind).
bool same_path(const std::string& a, const std::string& b);
// The path with the extension of its last component replaced by `ext`
// (".BAK"); everything after the first dot of that component goes.
std::string replace_extension(const std::string& path, const char* ext);
// The backup beside a database (extension .BAK).
std::string backup_name_for(const std::string& path);

// The names a save may give its temporary files beside `path`, tried in
// order until one can be made new: the extension is "$" and n in two base-36
// digits, leading zeros written as "$": .$$$, .$$1 ... .$$Z, .$10 ... .$ZZ.
// So many that files left by killed saves never use them all up.
constexpr unsigned SPARE_NAMES = 36 * 36;
std::string spare_name(const std::string& path, unsigned n);

// How write_file_durably saves, and what it tells back.
struct durable_write {
    const std::string* backup = nullptr;  // the previous file becomes this; null: it goes
    bool private_file = false;            // stays readable by its owner only
    // With `check`, whatever has the name must stay the version `expected`
    // describes (none, when it describes none) until the new file takes the
    // name; else SAVE_CHANGED and nothing is replaced.
    bool check = false;
    platform::FileIdentity expected;

    bool backup_existed = false;     // an older backup was replaced
    std::string temp;                // the temporary name used; empty before one is made
    platform::FileIdentity written;  // the new file once saved; exists false when unknown
};

// Writes `data` to `path` durably: a temporary file made new beside it
// (0600), synced and renamed over `path`, the directory synced. The new file
// then gets the mode of the file it replaced, or a new file's mode (0666
// less the umask), unless it is private. With a backup name the previous
// file (if any) becomes it. On failure the files at `path` and the backup
// are as they were and no temporary file of this save is left.
int write_file_durably(const std::string& path, const std::string& data, durable_write& how);

// Saves the catalogue to `path` without asking (make_bak decides the .BAK).
int save_catalogue_file(const std::string& path, bool make_bak);

// --- Loading ------------------------------------------------------------------

enum load_result : int {
    LOAD_OK = 0,
    LOAD_NOT_DATABASE,
    LOAD_TOO_LARGE,
    LOAD_READ_ERROR,
    LOAD_NO_MEMORY,
};

struct load_info {
    bool merge = false;
    bool release1 = false;
    // Progress indices for the read-error message, -1 until the section starts.
    int nv = -1, ns = -1, nf = -1;
    uint32_t need_files = 0, need_subdirs = 0, need_disks = 0;
    bool large = false;  // the file was in the large layout
    bool consistent = true;
    uint32_t first_bad_disk = 0;
    // The previous and the failing entry, when a file record failed.
    bool have_last_good = false;
    std::string last_good, first_bad;  // "NAME.EXT on DISKNAME" parts
};

// Reads a database of either layout into the catalogue (merging when
// info.merge). On failure the catalogue is as before a merge, or empty with
// Root when not merging. The caller has already emptied the catalogue when
// not merging.
int read_catalogue(in_stream& in, load_info& info);

}  // namespace tal
