/*
 * Lists the catalogue's disks, one record each, on the screen, on a printer or as export fields.
 * list_volumes builds an array of disk indices, sorts it and, for the duplicate check, reduces it
 * to names that occur more than once. Its main loop then has volume_record put a disk's text into
 * out_dest.record_text, asks record_fits whether it goes on the page, and lets print_record send
 * it or starts a new page. disk_order and out_dest are shared state: the order is set before
 * sorting, the output chosen before a record is built.
 */
#include "reports/volumes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "reports/output.h"
#include "reports/print_format.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

// Marks a disk without a comment entry; 0 would not do, being a valid file index.
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr uint32_t kPollStride = 64;

// Asks the order: 0 .. 3 set disk_order, 'U' keeps the catalogue order;
// -1 after Esc.
int ask_volume_order() {
    for (;;) {
        scr_strings(true, 3,
                    "\nAvailable sorting options:\n   \f0\t - volume name\n   \f1\t - free space\n"
                    "   \f2\t - date indexed\n   \f3\t - number in label\n   \fU\t - unsorted\n"
                    "Enter option 0,1,2,3,U or ",
                    "ESC", ": ");
        const uint8_t key = get_letter(0xFF);
        if (key == KEY_ESC) return -1;
        if (key >= '0' && key <= '3') return key - '0';
        // The code of the letter U lies outside 0 to 3, so the caller can tell it from a sort
        // order.
        if (key == 'U') return 'U';
        show_msg("Invalid sort option", MSG_NO_WAIT);
    }
}

// The comment and category slot of each disk: the file index of its last
// root .ID entry with either, or kNoEntry.
std::vector<uint32_t> disk_comment_slots() {
    const Catalogue& c = catalogue;
    // One slot per disk, by disk index and not by place in the sorted list, so sorting does not
    // disturb it. Later entries overwrite earlier ones.
    std::vector<uint32_t> slot(c.disk_total, kNoEntry);
    for (uint32_t i = 0; i < c.file_total; ++i) {
        const file_entry& e = c.file_table[i];
        if (e.is_member() || e.name[0] != 0 || e.parent != 0) continue;
        if (!e.comment.has_value() && !e.category.has_value()) continue;
        if (e.disk_index() < c.disk_total) slot[e.disk_index()] = i;
    }
    return slot;
}

// The record of one disk in out_dest.record_text (export: the whole
// record with its line end); the number of lines it takes.
int volume_record(uint32_t disk, uint32_t slot, bool comments) {
    const disk_entry& d = catalogue.disk_table[disk];
    std::string& rec = out_dest.record_text;
    start_record();
    char line[160];
    const file_entry* id = slot != kNoEntry ? &catalogue.file_table[slot] : nullptr;
    const bool comment_first = settings.comments_first != 0;
    // first and second are null together, when the disk has no slot. The export branch tests each
    // pointer, the printed one tests id.
    const text_ref* first = id ? (comment_first ? &id->comment : &id->category) : nullptr;
    const text_ref* second = id ? (comment_first ? &id->category : &id->comment) : nullptr;
    if (out_dest.export_) {
        const char s = out_dest.separator;
        const date_parts p = unpack_date(d.date_indexed);
        std::snprintf(line, sizeof line, "\"%s\"%c%lu%c%lu%c%d%c%d%c%u%c%u%c%u%c%c", d.name, s,
                      static_cast<unsigned long>(d.free_bytes), s, static_cast<unsigned long>(d.total_bytes), s,
                      static_cast<int>(d.file_count), s, static_cast<int>(d.subdir_count), s, date_part(p, 0), s,
                      date_part(p, 1), s, date_part(p, 2), s, d.bootable);
        rec = line;
        if (comments) {
            // A missing or empty text is a bare separator, even with quotes on.
            for (const text_ref* t : {first, second}) {
                if (t && !t->view().empty()) {
                    // The room allows for each character written twice and three more; the field
                    // is then cut to the end that put_export_text returns.
                    std::string field(2 * t->view().size() + 3, 0);
                    field.resize(static_cast<size_t>(put_export_text(field.data(), t->view()) - field.data()));
                    rec += field;
                } else {
                    rec.push_back(s);
                }
            }
        }
        return 1;
    }
    const date_parts p = unpack_date(d.date_indexed);
    // Both layouts put the bootable mark in the same column: the date with a month name is 13 wide
    // and followed by 5 blanks, the numeric one 12 wide and followed by 6.
    if (settings.date_style == 3) {
        std::snprintf(line, sizeof line, "%11s%11lu%13lu%9d%9d%6u-%.3s-%2u     %c", d.name,
                      static_cast<unsigned long>(d.free_bytes), static_cast<unsigned long>(d.total_bytes),
                      static_cast<int>(d.file_count), static_cast<int>(d.subdir_count), p.day, month_name(p.month),
                      p.year, d.bootable);
    } else {
        std::snprintf(line, sizeof line, "%11s%11lu%13lu%9d%9d%6u/%2u/%2u      %c", d.name,
                      static_cast<unsigned long>(d.free_bytes), static_cast<unsigned long>(d.total_bytes),
                      static_cast<int>(d.file_count), static_cast<int>(d.subdir_count), date_part(p, 0),
                      date_part(p, 1), date_part(p, 2), d.bootable);
    }
    rec = line;
    int lines = 1;
    if (comments && id) {
        const bool same_line = settings.comment_same_line != 0;
        // put_field reports how many lines a text adds, and the sum decides whether the record
        // fits on the page.
        lines += put_field(first->view(), settings.comment_delim, true, same_line, false, settings.width_comment);
        lines += put_field(second->view(), 0, true, same_line, false, 0);
    }
    return lines;
}

// Sends the record built last. A keep above 0 cuts it to that many lines; 0 sends it whole.
void print_record(int keep, bool to_screen) {
    std::string& rec = out_dest.record_text;
    if (keep > 0) {
        size_t at = 0;
        // Stops on the line feed that ends line number keep. With keep 2 and the text "a\nb\nc" it
        // finds positions 1 and 3, and the cut at 3 leaves "a\nb". A record with fewer line feeds
        // stays whole.
        for (int n = 0; n < keep && at != std::string::npos; ++n) {
            at = rec.find('\n', at);
            if (at != std::string::npos && n + 1 < keep) ++at;
        }
        if (at != std::string::npos) rec.resize(at);
    }
    // Trailing blanks are kept in an export, where they may be part of a field.
    if (!out_dest.export_)
        while (!rec.empty() && rec.back() == ' ') rec.pop_back();
    if (out_dest.margin > 0) scr_skip(out_dest.margin, to_screen);
    scr_puts(rec.c_str(), to_screen);
    scr_newline(to_screen);
}

}  // namespace

// lines and page are passed by reference and carried from page to page by the caller. With headers
// switched off, the column titles and the gap are left out.
void volume_header(bool duplicate_check, int& lines, int& page, bool to_screen) {
    page_header(lines, page, duplicate_check ? " Duplicate Volume Listing" : " Volume Listing", to_screen);
    if (!out_dest.headers) return;
    scr_puts("  Volume     bytes free   bytes total   files   subdirs   indexed   bootable", to_screen);
    scr_newline(to_screen);
    header_gap(lines, to_screen, false);
}

void list_volumes(int listing_mode) {
    const Catalogue& c = catalogue;
    if (c.disk_total == 0) {
        show_msg("No disks in database", MSG_NO_WAIT);
        return;
    }
    // Both modes other than the full one skip the questions about order and comments, and sort by
    // whatever disk_order holds.
    const bool quick = listing_mode != VOLUMES_FULL;
    const bool duplicates = listing_mode == VOLUMES_DUPLICATES;
    bool sorted = true;
    if (!quick) {
        const int order = ask_volume_order();
        if (order < 0) return;
        if (order == 'U')
            sorted = false;
        else
            disk_order = order;
    }
    std::vector<uint32_t> disks;
    std::vector<uint32_t> slots;
    try {
        disks.resize(c.disk_total);
    } catch (const std::bad_alloc&) {
        show_msg("Out of memory in routine vollist", 0);
        return;
    }
    if (duplicates) scr_puts("\nChecking for duplicate volume names", true);
    for (uint32_t k = 0; k < c.disk_total; ++k) disks[k] = k;
    // The indices are sorted, the disk table itself stays as it is. The duplicate check relies on
    // this step to bring equal names next to each other.
    if (sorted) qsort_indices(disks.data(), c.disk_total, compare_disks);

    bool comments = false;
    if (!quick) {
        // The comment slots once took the place of a file selection.
        prev_subset_valid = false;
        scr_puts("\nPrint volume comments and categories? ", true);
        comments = ask_yes_no(0) == 1;
        if (comments) {
            try {
                slots = disk_comment_slots();
            } catch (const std::bad_alloc&) {
                show_msg("Out of memory in routine vollist", 0);
                return;
            }
        }
    }
    if (duplicates) {
        // Only the disks whose name the disk before or after them shares,
        // closed up in place (a write never reaches a slot still to be read).
        auto same = [&](uint32_t a, uint32_t b) {
            return std::strcmp(c.disk_table[a].name, c.disk_table[b].name) == 0;
        };
        // Sorted names A, B, B, C, D, D become B, B, D, D. An entry is compared with both
        // neighbours so that the first and the last of a group are kept as well.
        size_t kept = 0;
        for (size_t i = 0; i < disks.size(); ++i)
            if ((i > 0 && same(disks[i - 1], disks[i])) || (i + 1 < disks.size() && same(disks[i], disks[i + 1])))
                disks[kept++] = disks[i];
        disks.resize(kept);
    }

    if (choose_output(quick, true, true) != 0) return;
    // Must come before the first record, because date_part reads date_order.
    set_date_order();
    const bool to_screen = out_dest.to_screen;
    const uint32_t count = static_cast<uint32_t>(disks.size());
    bool completed = false;
    if (count > 0) {
        // Records which entries begin a page; screen_pager gets these marks. The first entry
        // always begins one.
        std::vector<bool> marks(count, false);
        marks[0] = true;
        int lines = 0, page = 1;
        volume_header(duplicates, lines, page, to_screen);
        if (out_dest.stream.error) {
            tell_output_error();
            finish_output(to_screen, false);
            return;
        }
        int on_page = 0;
        uint32_t polls = 0;
        // Signed, because the pager hands back the index before the one to show next: going back
        // to the first entry means -1.
        int64_t i = 0;
        for (;;) {
            if (i >= static_cast<int64_t>(count)) {
                // A printed or exported listing is finished here. On the screen the pager is asked
                // once more, so the user can still page back from the end.
                if (!to_screen) {
                    completed = true;
                    break;
                }
                int64_t at = count;
                if (screen_pager(at, page, true, marks) != 0) break;
                i = at + 1;
                volume_header(duplicates, lines, page, to_screen);
                on_page = 0;
                continue;
            }
            if (abort_flag && ask_abort(lines, to_screen)) break;
            const uint32_t disk = disks[static_cast<size_t>(i)];
            const int record_lines = volume_record(disk, comments ? slots[disk] : kNoEntry, comments);
            int keep = 0;
            // When the record does not fit, i stays on it or is set by the pager. After the header
            // the loop builds it again and tries it on the new page, where on_page is 0.
            if (!record_fits(lines, record_lines, on_page, keep)) {
                marks[static_cast<size_t>(i)] = true;
                if (to_screen) {
                    int64_t at = i;
                    if (screen_pager(at, page, false, marks) != 0) break;
                    i = at + 1;
                }
                volume_header(duplicates, lines, page, to_screen);
                on_page = 0;
                continue;
            }
            // keep counts only when it is smaller than the record; otherwise the record is sent
            // uncut.
            print_record(keep < record_lines ? keep : 0, to_screen);
            ++on_page;
            ++i;
            // The keyboard is polled after each record on the screen, but elsewhere after the 1st,
            // 65th, 129th and so on.
            if (to_screen || polls++ % kPollStride == 0) poll_keys();
            if (out_dest.stream.error) {
                tell_output_error();
                break;
            }
        }
    } else {
        // Nothing to list: the end of an empty report.
        return_prompt();
    }
    // completed is true only for a listing that ran to its end off the screen; leaving through the
    // pager, an abort or an output error passes false.
    finish_output(to_screen, completed);
    if (duplicates && count == 0) scr_puts("\nNo duplicated volume names found", true);
}

void check_duplicate_volumes() {
    // Order 0 sorts by volume name, which the search for neighbours needs. It stays set after the
    // check.
    disk_order = 0;
    list_volumes(VOLUMES_DUPLICATES);
}

}  // namespace tal
