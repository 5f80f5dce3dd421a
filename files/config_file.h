// The configuration file: every setting in a fixed binary layout.
//
// Layout (words 16-bit little-endian, LF = 0x0a):
//   1 magic          "TALCONfig" LF
//   2 drive letters  3 bytes: index_drive_1, index_drive_2, label_drive
//   3 macros         26 lines (A..Z), each at most 22 characters, LF
//   4 flag block     one byte per flag_table entry: 'N' 0, 'Y' 1, 'M' 2; NUL
//   5 reader flags   11 bytes the same way (ARC ARK LBR LZH LZS PAK PKA ZIP
//                    ZOO A?? GIF); NUL
//   6 number block   per number_table entry 'V' and the word; NUL. The size
//                    limits (32-bit) are their words when below 65536; else
//                    the word is 65535 and reserved words 0..2 / 3..5 hold
//                    the high / low halves of disks, files, subdirectories.
//                    A word that disagrees with its halves (changed by the
//                    DOS program, which keeps the reserved words) wins.
//                    Bits 15, 14 and 13 of reserved word 0 (above any high
//                    half of a limit of eight digits) hold
//                    comments_from_diz, _bbs and _ion.
//   7 colours        15 words: style of entries 0..4, foreground 0..4,
//                    background 0..4
//   8 exception list per entry: name LF, extension LF; then LF LF
//   9 texts          auto_category_text, start_dir, default_selection,
//                    default_sort_keys, each LF
//
// The three blocks of variable length end at their NUL: a shorter block
// leaves the settings it does not reach as they were, entries beyond the
// tables are skipped. Saving writes a temporary file beside the target,
// syncs it and renames it over the name, so a failed save leaves the old
// file as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tal {

class in_stream;
struct out_stream;

constexpr size_t FLAG_TABLE_SIZE = 37;
constexpr size_t NUMBER_TABLE_SIZE = 30;

// The settings of the flag and number blocks, in file order.
void flag_table(uint16_t* (&table)[FLAG_TABLE_SIZE]);
void number_table(uint16_t* (&table)[NUMBER_TABLE_SIZE]);

// getconf (parameter pointer): 0 asks for the name ("input"); any other
// value, or null, reads cnf_name as it is. 0 on success, 1 on any failure.
int getconf(const int* parameter);
// Action 16 "Save configuration file" (also the macro screen's question).
void save_config();

// The parts without screen or prompts (tests, the fuzzer).
enum config_result : int { CONFIG_OK = 0, CONFIG_READ_ERROR = 1, CONFIG_NO_MEMORY = 2 };
struct config_progress {
    bool flags_read = false;    // the console mode must follow raw_mode
    bool colours_read = false;  // the colours must be applied
};
// Reads the whole file into the settings; settings read before an error
// keep their new values.
int read_config(in_stream& in, config_progress& progress);
void encode_config(out_stream& out);

}  // namespace tal
