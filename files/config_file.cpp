/*
 * Converts the global settings to and from the byte layout of the configuration file, and adds the
 * prompts and screen work of the user's commands. read_config and encode_config go through the
 * same sections in the same order, so a change to one needs its counterpart in the other. The size
 * limits pass through limit_words and the reserved words: store_limits must run before the number
 * table is used, take_limits after it is read. Reading changes the settings in place, and
 * config_progress tells getconf what to apply even after a failure.
 */
#include "files/config_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "console/macro_screen.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/database.h"
#include "core/filenames.h"
#include "core/list_node.h"
#include "files/name_prompts.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

constexpr char kMagic[] = "TALCONfig";
// Eight characters decide, so "TALCONfi" with another ninth character, or none, is accepted too;
// saving writes all nine.
constexpr size_t kMagicCompared = 8;
constexpr size_t kMagicLineMax = 9;
constexpr size_t kMacroMax = 22;
constexpr int kColourEntries = 5;

// Values other than 0 and 2 become 'Y', so a flag holding 5 is saved as 'Y' and comes back as 1.
char flag_letter(uint16_t v) { return v == 0 ? 'N' : v == 2 ? 'M' : 'Y'; }
uint16_t flag_value(uint8_t b) { return b == 'Y' ? 1 : b == 'M' ? 2 : 0; }

// Copies a line into a fixed buffer of `size` bytes.
void store_text(char* dest, size_t size, const std::string& text) {
    // Needs a size of at least 1, since size - 1 would wrap at 0. Clearing the rest of the buffer
    // leaves no tail of a longer earlier value.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(dest, text.data(), n);
    std::memset(dest + n, 0, size - n);
}

void write_text(const char* text, size_t max, out_stream& out) {
    out.put(text, strnlen(text, max));
    out.put_char('\n');
}

// One block of one-letter flags: reads until NUL or the end of the table,
// then skips what a longer table wrote, up to its NUL.
bool read_letters(in_stream& in, uint16_t* const* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = 0;
        if (!in.byte(b)) return false;
        // With 30 letters in the file the 31st byte is the NUL: entries 0..29 are set and the last
        // seven of the 37 flags keep their values.
        if (b == 0) return true;
        *table[i] = flag_value(b);
    }
    // A block of exactly count letters still has its NUL to consume; left there, it would make the
    // next block look empty.
    return in.skip_past(0);
}

// The byte ahead of a word only has to be nonzero; it is not compared with 'V'. False means the
// data ran out.
bool read_numbers(in_stream& in) {
    uint16_t* table[NUMBER_TABLE_SIZE];
    number_table(table);
    // A stored 0xFFFF is a number like any other; only a short read ends the file.
    for (uint16_t* entry : table) {
        uint8_t b = 0;
        if (!in.byte(b)) return false;
        if (b == 0) return true;
        if (!in.u16(*entry)) return false;
    }
    // Surplus entries are skipped as marker and word together, because a word such as 0x0100
    // contains a zero byte that a plain search for the NUL would stop at.
    for (;;) {
        uint8_t b = 0;
        uint16_t skipped = 0;
        if (!in.byte(b)) return false;
        if (b == 0) return true;
        if (!in.u16(skipped)) return false;
    }
}

}  // namespace

namespace {

// The number block's words of the size limits, in file order: disks, files,
// subdirectories. A limit is the word itself when it fits; beyond 65535 the
// word holds 65535 and reserved words 0..2 and 3..5 hold its high and low
// halves. The DOS program writes the reserved words back as it read them,
// so a word it changed no longer agrees with them and wins.
uint16_t limit_words[3];

// The bits of reserved word 0 that hold the description settings; the high
// half of a limit of eight digits stays below them.
struct description_bit {
    uint16_t Settings::*setting;
    uint16_t bit;
};
constexpr description_bit kDescriptionBits[] = {
    {&Settings::comments_from_diz, 0x8000},
    {&Settings::comments_from_bbs, 0x4000},
    {&Settings::comments_from_ion, 0x2000},
};
// The union of the bits above; a bit added to the table must be added here too, or take_limits
// would count it in the disk limit. The limit 99999999 has the high half 0x05F5, below the lowest
// bit, 0x2000.
constexpr uint16_t kDescriptionMask = 0xE000;

uint32_t* limit_settings(int i) {
    Settings& s = settings;
    uint32_t* limits[3] = {&s.max_disks, &s.max_files, &s.max_subdirs};
    return limits[i];
}

// Splits each limit into a word and two halves: 200 gives word 200 with halves 0 and 200, while
// 70000 gives word 65535 with halves 1 and 4464.
void store_limits() {
    for (int i = 0; i < 3; ++i) {
        const uint32_t v = *limit_settings(i);
        limit_words[i] = static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF));
        settings.reserved_words[i] = static_cast<uint16_t>(v >> 16);
        settings.reserved_words[3 + i] = static_cast<uint16_t>(v & 0xFFFF);
    }
    // Comes after the loop, which assigns reserved word 0 as a whole and so clears the old
    // description bits.
    for (const description_bit& d : kDescriptionBits)
        if (settings.*d.setting != 0) settings.reserved_words[0] |= d.bit;
}

// Rebuilds the limits. Halves 1 and 4464 make 70000, capped to 65535 for the comparison: a word of
// 65535 agrees, so the limit is 70000; a word of 500 disagrees, so the limit is 500.
void take_limits() {
    for (const description_bit& d : kDescriptionBits)
        settings.*d.setting = (settings.reserved_words[0] & d.bit) != 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        uint16_t high = settings.reserved_words[i];
        // Only the disk limit shares its high half with the description bits; with
        // comments_from_diz on, 0x8000 left in place would add 2147483648 to the limit.
        if (i == 0) high &= static_cast<uint16_t>(~kDescriptionMask);
        const uint32_t halves = uint32_t{high} << 16 | settings.reserved_words[3 + i];
        *limit_settings(i) = std::min<uint32_t>(halves, 0xFFFF) == limit_words[i] ? halves : limit_words[i];
    }
}

}  // namespace

// The position here is the position in the file, so inserting or reordering entries changes the
// meaning of existing files. Too few entries would still compile and leave null pointers at the
// end.
void flag_table(uint16_t* (&t)[FLAG_TABLE_SIZE]) {
    Settings& s = settings;
    uint16_t* table[FLAG_TABLE_SIZE] = {
        &s.show_archive,   &s.auto_category,     &s.auto_comment,   &s.show_category,  &s.dos_prompt,
        &s.comments_first, &s.show_comment,      &s.self_check,     &s.show_date,      &s.dummy_tree,
        &s.show_dup_flag,  &s.extract_comments,  &s.ibm_fkeys,      &s.invert_pgupdn,  &s.make_id_entries,
        &s.make_bak,       &s.comment_same_line, &s.pause_pages,    &s.ask_extract,    &s.ask_replace,
        &s.show_seconds,   &s.alarm_off,         &s.show_size,      &s.cga_snow,       &s.strip_high,
        &s.show_subdir,    &s.show_time,         &s.truncate_lines, &s.use_form_feeds, &s.use_mouse,
        &s.raw_mode,       &s.use_color,         &s.show_volume,    &s.index_hidden,   &s.keyboard_via_bios,
        &s.size_via_bios,  &s.ignore_backed_up,
    };
    std::memcpy(t, table, sizeof table);
}

// Some entries point outside the settings: reading the block changes the live screen fields
// directly, and the limit words count only once take_limits has weighed them against the halves.
void number_table(uint16_t* (&t)[NUMBER_TABLE_SIZE]) {
    Settings& s = settings;
    uint16_t* table[NUMBER_TABLE_SIZE] = {
        &s.width_archive,
        &s.archive_delim,
        &s.bottom_margin,
        &s.comment_delim,
        &s.width_comment,
        // The screen state in effect, not the menu settings.
        reinterpret_cast<uint16_t*>(&screen.method),
        &s.name_style,
        &s.blank_after_headers,
        &s.blank_between_headers,
        &s.left_margin,
        &s.paper_length,
        &limit_words[0],
        &limit_words[1],
        &limit_words[2],
        &s.mouse_sensitivity,
        &s.paper_width,
        &screen.video_seg,
        &screen.rows,
        &screen.cols,
        &s.width_subdir,
        &s.top_margin,
        &s.date_style,
        &s.size_video_ax,
        &s.exit_video_ax,
        &s.reserved_words[0],
        &s.reserved_words[1],
        &s.reserved_words[2],
        &s.reserved_words[3],
        &s.reserved_words[4],
        &s.reserved_words[5],
    };
    std::memcpy(t, table, sizeof table);
}

int read_config(in_stream& in, config_progress& progress) {
    Settings& s = settings;
    std::string line;
    if (!in.line(line, kMagicLineMax)) return CONFIG_READ_ERROR;
    if (line.size() < kMagicCompared || line.compare(0, kMagicCompared, kMagic, kMagicCompared) != 0)
        return CONFIG_READ_ERROR;

    uint8_t letters[3];
    if (in.read(letters, 3) != 3) return CONFIG_READ_ERROR;
    drive_setting* drives[3] = {&s.index_drive_1, &s.index_drive_2, &s.label_drive};
    for (int i = 0; i < 3; ++i) {
        drives[i]->root[0] = static_cast<char>(letters[i]);
        drives[i]->pattern[0] = static_cast<char>(letters[i]);
    }

    for (char* macro : s.macros) {
        if (!in.line(line, kMacroMax)) return CONFIG_READ_ERROR;
        store_text(macro, sizeof s.macros[0], line);
    }

    uint16_t* flags[FLAG_TABLE_SIZE];
    flag_table(flags);
    if (!read_letters(in, flags, FLAG_TABLE_SIZE)) return CONFIG_READ_ERROR;
    progress.flags_read = true;

    uint16_t* readers[READER_COUNT];
    for (int i = 0; i < READER_COUNT; ++i) readers[i] = &s.reader_flags[i];
    if (!read_letters(in, readers, READER_COUNT)) return CONFIG_READ_ERROR;

    store_limits();  // a short number block leaves the limits as they were
    // Words read before the data ran out may already differ from the halves, so the limits are
    // settled on failure too.
    if (!read_numbers(in)) {
        take_limits();
        return CONFIG_READ_ERROR;
    }
    take_limits();
    set_date_order();
    // The number block went into the live screen fields, so the menu settings are copied from
    // there.
    s.screen_method = static_cast<uint16_t>(screen.method);
    // A screen grown to the terminal stays the standard one in the settings,
    // so it follows the terminal of the next run too.
    s.screen_height = screen.follows_terminal ? static_cast<uint16_t>(kStandardRows) : screen.rows;
    s.screen_width = screen.follows_terminal ? static_cast<uint16_t>(kStandardCols) : screen.cols;

    // Stored by attribute, not by entry: entry 2 takes words 2, 7 and 12. All 15 are read before
    // one is used, so a file ending here leaves the colours untouched.
    uint16_t words[3 * kColourEntries];
    for (uint16_t& w : words)
        if (!in.u16(w)) return CONFIG_READ_ERROR;
    for (int i = 0; i < kColourEntries; ++i) {
        s.colours[i].style = words[i];
        s.colours[i].fg = words[kColourEntries + i];
        s.colours[i].bg = words[2 * kColourEntries + i];
    }
    progress.colours_read = true;

    // The loaded list replaces the old one; a failure beyond this point leaves the entries
    // appended so far.
    list_free(s.exception_list);
    std::string ext;
    for (;;) {
        if (!in.line(line, 8) || !in.line(ext, 3)) return CONFIG_READ_ERROR;
        if (line.empty() && ext.empty()) break;
        if (!list_append(s.exception_list, line.c_str(), ext.c_str())) return CONFIG_NO_MEMORY;
    }

    struct {
        char* dest;
        size_t size;
    } texts[4] = {
        {s.auto_category_text, sizeof s.auto_category_text},
        {s.start_dir, sizeof s.start_dir},
        {s.default_selection, sizeof s.default_selection},
        {s.default_sort_keys, sizeof s.default_sort_keys},
    };
    for (auto& t : texts) {
        if (!in.line(line, t.size - 1)) return CONFIG_READ_ERROR;
        store_text(t.dest, t.size, line);
    }
    return CONFIG_OK;
}

void encode_config(out_stream& out) {
    Settings& s = settings;
    write_line(kMagic, out);
    out.put_char(s.index_drive_1.root[0]);
    out.put_char(s.index_drive_2.root[0]);
    out.put_char(s.label_drive.root[0]);
    for (const char* macro : s.macros) write_text(macro, kMacroMax, out);

    uint16_t* flags[FLAG_TABLE_SIZE];
    flag_table(flags);
    for (uint16_t* f : flags) out.put_char(flag_letter(*f));
    out.put_char(0);
    for (uint16_t f : s.reader_flags) out.put_char(flag_letter(f));
    out.put_char(0);

    // Must precede the loop below, which reads the limit and reserved words through number_table;
    // limits changed since the last call would otherwise be saved with old values.
    store_limits();
    uint16_t* numbers[NUMBER_TABLE_SIZE];
    number_table(numbers);
    for (uint16_t* n : numbers) {
        out.put_char('V');
        out.put_u16(*n);
    }
    out.put_char(0);

    for (int i = 0; i < kColourEntries; ++i) out.put_u16(s.colours[i].style);
    for (int i = 0; i < kColourEntries; ++i) out.put_u16(s.colours[i].fg);
    for (int i = 0; i < kColourEntries; ++i) out.put_u16(s.colours[i].bg);

    for (const list_node* n = s.exception_list; n; n = n->next) {
        // A deleted entry (both parts empty) would end the list on reading.
        if (!n->name[0] && !n->ext[0]) continue;
        write_text(n->name, 8, out);
        write_text(n->ext, 3, out);
    }
    out.put_char('\n');
    out.put_char('\n');

    write_text(s.auto_category_text, sizeof s.auto_category_text - 1, out);
    write_text(s.start_dir, sizeof s.start_dir - 1, out);
    write_text(s.default_selection, sizeof s.default_selection - 1, out);
    write_text(s.default_sort_keys, sizeof s.default_sort_keys - 1, out);
}

int getconf(const int* parameter) {
    screen.below_menu = true;
    if (parameter && *parameter == 0) {
        get_cnf_name(0);
        if (escape_flag) return 1;
    }
    if (check_drive(cnf_name.c_str())) return 1;
    char msg[200];
    int handle = dos().file_open(cnf_name, platform::OpenMode::read);
    if (handle < 0) {
        std::snprintf(msg, sizeof msg, "Configuration file %s not found.\nConfiguration unchanged", cnf_name.c_str());
        show_msg(msg, MSG_NO_BEEP);
        return 1;
    }

    // Stays in force when attach fails, which is then reported as lack of memory.
    int result = CONFIG_NO_MEMORY;
    config_progress progress;
    {
        in_stream in;
        if (in.attach(handle, 4096)) result = read_config(in, progress);
    }
    // Done even when reading failed further on, because the settings have already changed by then.
    if (progress.flags_read) console_mode(1);
    if (progress.colours_read) {
        apply_colours(1);
        set_attr(COLOUR_NORMAL);
    }

    if (result == CONFIG_NO_MEMORY) {
        show_msg("Out of memory in getconf", 0);
        dos().file_close(handle);
        return 1;
    }
    if (result != CONFIG_OK) {
        // The number block may have overwritten screen.method before the error, so the display
        // goes back to the startup method instead of the file's.
        int16_t method = screen.startup_method;
        display_setup(&method);
        scr_clear(true);
        std::snprintf(msg, sizeof msg, "\nError reading configuration file %s", cnf_name.c_str());
        show_msg(msg, MSG_NO_WAIT);
        show_msg("possibly created by a previous version of TALLYVOL?", MSG_NO_BEEP);
        dos().file_close(handle);
        return 1;
    }
    dos().file_close(handle);
    int16_t method = screen.method;
    display_setup(&method);
    scr_clear(true);
    scr_puts(("Configuration initialized from file " + cnf_name + "\n").c_str(), true);
    return 0;
}

void save_config() {
    get_cnf_name(1);
    if (escape_flag) return;
    char name[64];
    std::snprintf(name, sizeof name, "%.60s", cnf_name.c_str());
    if (blank_in_name(name)) return;
    cnf_name = name;
    if (check_drive(cnf_name.c_str())) return;

    out_stream out;
    encode_config(out);
    char msg[200];
    // Not checked against the file as loaded: the settings on screen are
    // what the user saves, whoever wrote the file last.
    durable_write how;
    switch (write_file_durably(cnf_name, out.buf, how)) {
    case SAVE_OK: scr_puts(("\nConfiguration file " + cnf_name + " saved").c_str(), true); return;
    case SAVE_OPEN_FAILED:
        std::snprintf(msg, sizeof msg, "Unable to open %s, configuration info not saved", cnf_name.c_str());
        show_msg(msg, 0);
        return;
    default: show_msg("Error writing configuration file", 0); return;
    }
}

}  // namespace tal
