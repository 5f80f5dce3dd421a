/*
 * Runs the menu commands that edit the catalogue in memory. Each one marks the screen, gives up if
 * require_disks reports nothing to work on, and then asks for names or a confirmation before it
 * changes anything, except the purge, which asks nothing. Typed names and disk labels are padded
 * before they are compared, and the removals themselves are left to remove_disk and
 * remove_marked_disks. What these commands change stays in memory; writing it to disk is a
 * separate command.
 */
#include "app/maintenance.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "indexing/labels.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

// The first disk named `name` (11 characters), or disk_total.
uint32_t find_disk(const std::string& name) {
    // A linear, case-sensitive search. The result disk_total means not found and is no valid
    // index, so callers test it before they use it.
    const Catalogue& c = catalogue;
    uint32_t k = 0;
    while (k < c.disk_total && std::strncmp(c.disk_table[k].name, name.c_str(), 11) != 0) ++k;
    return k;
}

// A cancelled entry and an empty one both give nullopt, so callers have one case to handle. The
// padding is needed because find_disk compares all 11 characters.
std::optional<std::string> ask_disk_name(bool upper) {
    std::optional<std::string> typed = getname(11, upper, "");
    if (!typed || typed->empty()) return std::nullopt;
    return pad_volume_name(*typed);
}

void remove_named(const std::string& name) {
    if (remove_disk(name.c_str(), "deleted", 0) != 0) {
        scr_puts(("Volume " + name + "not found in database\n").c_str(), true);
    }
}

}  // namespace

void rename_disk(bool upper) {
    screen.below_menu = true;
    if (require_disks()) return;
    scr_puts("\nEnter old disk name: \n", true);
    std::optional<std::string> old_name = ask_disk_name(upper);
    if (!old_name) return;
    // k stays valid through the second prompt because nothing in between adds or removes disks.
    const uint32_t k = find_disk(*old_name);
    if (k >= catalogue.disk_total) {
        show_msg("Not found in database", MSG_NO_BEEP | MSG_NO_WAIT);
        return;
    }
    scr_puts("Enter new disk name: ", true);
    std::optional<std::string> new_name = ask_disk_name(upper);
    if (!new_name) return;
    // The disk being renamed is still in the table under its old name, so typing that same name
    // again is refused too.
    if (find_disk(*new_name) < catalogue.disk_total) {
        show_msg("That name already exists in the database", MSG_NO_BEEP | MSG_NO_WAIT);
        return;
    }
    std::snprintf(catalogue.disk_table[k].name, sizeof catalogue.disk_table[k].name, "%s", new_name->c_str());
    scr_puts(("Name changed to " + *new_name + " in database.\n").c_str(), true);
    catalogue.unsaved_changes = true;
}

void remove_disks() {
    screen.below_menu = true;
    if (require_disks()) return;
    const drive_setting& drive = settings.index_drive_1;
    for (;;) {
        const std::string prompt =
            std::string("\nHit \fspace\t to read volume name from disk drive ") + drive.root[0] +
            ", \fE\t to enter by\nhand (\f^E\t mixed case), or \fENTER\t to return to main menu: ";
        scr_puts(prompt.c_str(), true);
        const uint8_t key = get_letter(0xFF);
        if (key == ' ') {
            // A drive or label that cannot be read leads back to the prompt instead of ending the
            // command.
            if (check_drive(drive.pattern) != 0) continue;
            std::optional<std::string> label;
            if (read_label(drive.pattern, &label) != 0) continue;
            if (label)
                remove_named(pad_volume_name(*label));
            else
                scr_puts("No volume name found\n", true);
        } else if (key == 'E' || key == 0x05) {
            scr_puts("Enter name of volume to remove: ", true);
            std::optional<std::string> name = ask_disk_name(key == 'E');
            // Unlike a failed drive read, an empty name ends the whole command.
            if (!name) return;
            remove_named(*name);
        } else {
            return;
        }
    }
}

void clear_database() {
    screen.below_menu = true;
    if (require_disks()) return;
    // Read before the question, as it decides both the warning and the argument given to
    // ask_yes_no.
    const bool unsaved = catalogue.unsaved_changes;
    if (unsaved) show_msg("Warning: in-memory data has not been saved to disk\n", MSG_NO_WAIT);
    scr_puts("\nClear database in memory? ", true);
    if (ask_yes_no(unsaved ? 0 : 1) != 1) return;
    // The order matters: the old tables are freed, a new root is made for the empty catalogue, and
    // then the last selection is dropped, since it was made from the freed tables.
    free_catalogue();
    make_root();
    prev_subset_valid = false;
    subset_count = 0;
}

int purge_dups() {
    screen.below_menu = true;
    if (require_disks()) return 0;
    const Catalogue& c = catalogue;
    const uint32_t disks = c.disk_total;
    // Both tables are allocated before anything changes, so running out of memory here leaves the
    // catalogue as it was.
    std::vector<uint32_t> order;
    std::vector<bool> gone;
    try {
        order.resize(disks);
        gone.assign(disks, false);
    } catch (const std::bad_alloc&) {
        show_msg("Out of memory in routine purge_dups", 0);
        return 0;
    }
    scr_puts("\nSorting volume names", true);
    scr_newline(true);
    for (uint32_t k = 0; k < disks; ++k) order[k] = k;
    // compare_disks takes its order from the shared disk_order, so the user's choice is set aside
    // for this one sort and put back straight after it.
    const int saved_order = disk_order;
    disk_order = 4;
    // Sorts the indices and leaves disk_table in place. Which disk of a set survives depends on
    // this order alone, because the walk below keeps the first of each run.
    qsort_indices(order.data(), disks, compare_disks);
    disk_order = saved_order;

    // The first of each run of equal names stays; the rest are marked and
    // removed together (one at a time would renumber the tables once per
    // disk).
    std::vector<std::string> names;
    try {
        uint32_t group = 0;
        // `group` is the position of the disk being kept. With the order 4, 1, 3 and the names A,
        // A, B, position 1 equals the first and marks disk 1; position 2 differs and becomes the
        // new group.
        for (uint32_t p = 1; p < disks; ++p) {
            const char* name = c.disk_table[order[p]].name;
            if (std::strcmp(name, c.disk_table[order[group]].name) != 0) {
                group = p;
                continue;
            }
            // Marked by table index, not by position in the sorted order.
            gone[order[p]] = true;
            // The name is copied because `name` points into disk_table, which the removal rewrites
            // before the messages are shown.
            names.emplace_back(name);
        }
    } catch (const std::bad_alloc&) {
        show_msg("Out of memory in routine purge_dups", 0);
        return 0;
    }
    const int removed = static_cast<int>(names.size());
    // Nothing has been removed up to here, so the earlier failures return with the catalogue
    // untouched.
    if (removed > 0 && remove_marked_disks(gone) != 0) {
        show_msg("Out of memory in routine purge_dups", 0);
        return 0;
    }
    // Told in the order of the walk, as one removal after another told it.
    for (const std::string& name : names) scr_puts(("Volume " + name + " - duplicate deleted\n").c_str(), true);
    scr_next_line();
    char text[48];
    std::snprintf(text, sizeof text, "%d duplicates removed", removed);
    scr_puts(text, true);
    return removed;
}

}  // namespace tal
