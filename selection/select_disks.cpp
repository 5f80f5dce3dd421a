/*
 * Fills subset_index with the file entries that lie on the chosen disks. select_disks reads the
 * option list, asks for the pattern or dates each option needs, and then runs disk_matches on the
 * disk of each committed entry. The answers and option flags are kept in the shared selection, so
 * they must be set before disk_matches gives a meaningful result.
 */
#include "selection/select_disks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "core/subset_store.h"
#include "selection/select_files.h"

namespace tal {

namespace {

// Room for 0, 1 and 2; a fourth piece in the list is refused as too many.
constexpr int kDiskOptions = 3;

void show_error(const char* format, const char* piece) {
    char text[128];
    std::snprintf(text, sizeof text, format, piece);
    show_msg(text, 0);
}

}  // namespace

bool disk_matches(uint32_t disk) {
    const Selection& s = selection;
    if (disk >= catalogue.disk_table.size()) return false;
    const disk_entry& d = catalogue.disk_table[disk];
    if (seen(1) && !(s.disk_pattern && name_match(s.disk_pattern->c_str(), d.name))) return false;
    // Both limits are inclusive, and dates are compared in the packed form of parse_date.
    if (seen(2) && (d.date_indexed < s.earliest || d.date_indexed > s.latest)) return false;
    return true;
}

int select_disks() {
    Selection& s = selection;
    s.disk_pattern.reset();
    prev_subset_valid = false;
    std::memset(s.option_seen, 0, sizeof s.option_seen);
    scr_strings(true, 3,
                "\nAvailable selection options (* and ? wildcards allowed in names):\n   1 - disk name\n"
                "   2 - date indexed\nEnter list of desired options, 0 or RETURN for all disks, or ",
                "ESC", ":\n");
    std::optional<std::string> answer = getname(19, true, "");
    if (escape_flag) return 1;
    if (!answer) {
        // Option 0 sets neither of the flags that disk_matches tests, so each disk in the table
        // passes.
        s.select_options[0] = 0;
        s.option_count = 1;
    } else {
        std::string bad;
        int result = parse_option_list(answer->c_str(), kDiskOptions, s.select_options, &s.option_count, &bad);
        if (result == OPTIONS_TOO_MANY) {
            show_msg("Too many selection options", 0);
            return 1;
        }
        if (result == OPTIONS_BAD_PIECE) {
            show_error("Error, bad selection option %.40s", bad.c_str());
            return 1;
        }
        // A line of only commas or blanks ends here; select_files treats the same line as "all
        // files".
        if (s.option_count == 0) {
            say_what(0);
            return 1;
        }
    }
    for (int i = 0; i < s.option_count; ++i) {
        const int32_t option = s.select_options[i];
        // Must precede seen(option), because the parser accepts numbers outside this range, such
        // as -3.
        if (option < 0 || option > 2) {
            char text[48];
            std::snprintf(text, sizeof text, "Illegal selection option %d", static_cast<int>(option));
            show_msg(text, 0);
            return 1;
        }
        seen(option) = true;
        if (option == 1) {
            scr_puts("Enter disk name: ", true);
            s.disk_pattern = getname(11, true, "");
            if (!s.disk_pattern) return 1;
            // Pads the pattern to 11 characters: "WORK" gets 7 blanks. One starting with * stays
            // as typed.
            if ((*s.disk_pattern)[0] != '*' && s.disk_pattern->size() < 11)
                s.disk_pattern->append(11 - s.disk_pattern->size(), ' ');
        } else if (option == 2) {
            if (ask_date("earliest", 0, &s.earliest) != 0) return 1;
            if (ask_date("latest", 0xFFFF, &s.latest) != 0) return 1;
        }
    }
    scr_puts("Selecting...", true);
    scr_cursor(1);
    // Bounded by the size of subset_index too, so the writes below stay inside it.
    const uint32_t total = std::min<uint32_t>(committed_files(), static_cast<uint32_t>(subset_index.size()));
    uint32_t kept = 0;
    for (uint32_t i = 0; i < total; ++i) {
        if (disk_matches(catalogue.file_table[i].disk_index())) subset_index[kept++] = i;
    }
    subset_count = kept;
    scr_newline(true);
    if (kept == 0) {
        show_msg("No disks match selection criteria", MSG_NO_BEEP);
        return 1;
    }
    return 0;
}

}  // namespace tal
