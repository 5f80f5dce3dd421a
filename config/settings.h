// The settings store: every user-adjustable value of the programs, as plain
// 16-bit words and fixed text buffers, edited in place by the menus, saved and
// read in a fixed order by the configuration file.
#pragma once

#include <cstdint>

#include "core/list_node.h"

namespace tal {

// A drive setting: root path "A:\" and search pattern "A:\*.*".
struct drive_setting {
    char root[4] = {'A', ':', '\\', 0};
    char pattern[7] = {'A', ':', '\\', '*', '.', '*', 0};
};

// Entries of the reader table, in the order their flags are stored.
enum reader_index : int {
    READER_ARC,
    READER_ARK,
    READER_LBR,
    READER_LZH,
    READER_LZS,
    READER_PAK,
    READER_PKA,
    READER_ZIP,
    READER_ZOO,
    READER_ARJ,
    READER_GIF,
    READER_COUNT
};

// Entries of the colour table.
enum colour_index : int { COLOUR_NORMAL, COLOUR_HIGHLIGHT, COLOUR_STATUS, COLOUR_BAR, COLOUR_BORDER };

struct colour_entry {
    uint16_t style = 0;  // 0 none, 1 bold, 2 blink, 3 bold+blink
    uint16_t fg = 7;     // 0..7 black red green yellow blue magenta cyan white
    uint16_t bg = 0;
};

struct Settings {
    // Database size limits (the configuration file keeps them in 16-bit
    // words and reserved words, see files/config_file.h).
    uint32_t max_files = 3000, max_subdirs = 600, max_disks = 300;

    // Printer and page.
    uint16_t paper_width = 80, paper_length = 66, left_margin = 0;
    uint16_t top_margin = 3, bottom_margin = 8;
    uint16_t use_form_feeds = 1, pause_pages = 0;

    // Indexing.
    drive_setting index_drive_1, index_drive_2, label_drive;
    char start_dir[67] = {'A', ':', 0};
    uint16_t make_id_entries = 1, ask_replace = 0, auto_comment = 0, auto_category = 0;
    char auto_category_text[26] = {};
    uint16_t dummy_tree = 0, ask_extract = 0, index_hidden = 0, ignore_backed_up = 0;
    uint16_t extract_comments = 0;
    uint16_t reader_flags[READER_COUNT] = {};
    // Descriptions that come with the files: FILE_ID.DIZ (or DESC.SDI) in an
    // archive, FILES.BBS and DESCRIPT.ION beside the files. Kept in bits of
    // reserved word 0 (see files/config_file.h).
    uint16_t comments_from_diz = 0, comments_from_bbs = 0, comments_from_ion = 0;

    // Screen, keyboard and others.
    uint16_t self_check = 0, ibm_fkeys = 1, keyboard_via_bios = 0, invert_pgupdn = 0;
    uint16_t make_bak = 1, alarm_off = 0, dos_prompt = 1, strip_high = 0;
    uint16_t use_color = 0, use_mouse = 0, mouse_sensitivity = 50;
    uint16_t screen_method = 0, cga_snow = 0, raw_mode = 0;
    uint16_t size_via_bios = 0, size_video_ax = 0;
    uint16_t screen_width = 80, screen_height = 25, exit_video_ax = 0;
    colour_entry colours[5] = {{0, 7, 0}, {1, 7, 0}, {0, 0, 7}, {0, 0, 5}, {0, 0, 0}};
    char macros[26][23] = {};
    list_node* exception_list = nullptr;

    // Selection, sorting and output.
    char default_selection[33] = {};
    char default_sort_keys[33] = {};
    uint16_t show_dup_flag = 0, show_size = 1, show_date = 1, show_time = 1, show_seconds = 1;
    uint16_t show_volume = 1, show_subdir = 1, show_archive = 1, show_comment = 1, show_category = 1;
    uint16_t blank_between_headers = 0, blank_after_headers = 0;
    uint16_t name_style = 0, date_style = 0;
    uint16_t width_subdir = 0, width_archive = 0, width_comment = 0;
    uint16_t archive_delim = 0, comment_delim = 0, comments_first = 0;
    uint16_t comment_same_line = 1, truncate_lines = 0;

    // Stored in the configuration file, not on any menu: the high and low
    // halves of the size limits (see files/config_file.h).
    uint16_t reserved_words[6] = {};
};

extern Settings settings;

// The catalogue's tables at the size limits max_files, max_subdirs and
// max_disks (see allocate_tables), after compacting the file-spec lists
// that live as long as the tables; false when they cannot be had.
bool allocate_catalogue();

// Order of the day, month and year fields in listings, from date_style.
enum date_field : uint8_t { DATE_MONTH, DATE_DAY, DATE_YEAR };
extern date_field date_order[3];
// Recomputes date_order; a date_style above 3 becomes 0.
void set_date_order();

// Back to the program's initial state (tests).
void reset_settings();

}  // namespace tal
