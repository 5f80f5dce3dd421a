#include "reports/labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "reports/output.h"
#include "reports/print_format.h"
#include "reports/printer_def.h"
#include "selection/select_disks.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

// The label being written: its place in the row and its next line.
struct label_pen {
    label_row& row;
    int column;  // from 0
    int line = 0;

    // Writes from the label's position; a longer text runs into the next
    // label (whose text overwrites it) but never past the row's length.
    void put(const std::string& text) {
        if (line >= static_cast<int>(row.lines.size())) return;
        const int at = (printer.label_width + printer.label_separation) * column;
        if (at < row.length) {
            const size_t n = std::min(text.size(), static_cast<size_t>(row.length - at));
            std::string& l = row.lines[static_cast<size_t>(line)];
            l.replace(static_cast<size_t>(at), n, text, 0, n);
            row.ends[static_cast<size_t>(line)] = static_cast<size_t>(at) + n;
        }
        ++line;
    }
    void blank() { ++line; }
};

void clear_row(label_row& row) {
    for (std::string& l : row.lines) l.assign(static_cast<size_t>(row.length), ' ');
    std::fill(row.ends.begin(), row.ends.end(), 0);
    row.used = 0;
}

void print_row(const label_row& row, bool to_screen) {
    for (size_t i = 0; i < row.lines.size(); ++i) {
        if (printer.label_margin > 0) scr_skip(printer.label_margin, to_screen);
        std::string text = row.lines[i].substr(0, row.ends[i]);
        if (!text.empty()) scr_field(static_cast<int>(text.size()), text.c_str(), to_screen);
        scr_newline(to_screen);
    }
    for (int i = printer.label_printable; i < printer.label_length; ++i) scr_newline(to_screen);
}

// Lines of text a label holds before its label id.
int text_lines() { return printer.label_printable - (printer.label_id.empty() ? 0 : 2); }

void put_label_id(label_pen& pen) {
    if (printer.label_id.empty()) return;
    if (pen.line <= printer.label_printable - 2) pen.blank();
    if (pen.line < printer.label_printable) pen.put(printer.label_id);
}

void sample_label(label_pen& pen) {
    const bool named = settings.date_style == 3;
    const int n = text_lines();
    pen.put("TALLYVOLSMP   360K, 123K free");
    pen.put(named ? "01-Jan-80  222 files, 2 subdirs" : "01/01/80  222 files, 2 subdirs");
    pen.blank();
    if (n > 3) {
        pen.put("Comment about this disk");
        pen.blank();
    }
    while (pen.line < n) pen.put(named ? "Filename Ext   123456  01-Jan-80" : "Filename Ext   123456  01/01/80");
    put_label_id(pen);
}

// The label of the disk whose entries are subset_index[first .. last).
void disk_label(label_pen& pen, uint32_t first, uint32_t last) {
    const int n = text_lines();
    const file_entry& head = catalogue.file_table[subset_index[first]];
    const disk_entry& d = catalogue.disk_table[head.disk_index()];
    pen.put(disk_space_line(d));
    pen.put(disk_date_line(d));
    pen.blank();
    bool any_comment = false;
    for (uint32_t i = first; i < last && pen.line < n; ++i) {
        const file_entry& f = catalogue.file_table[subset_index[i]];
        if (f.is_member() || f.name[0] != 0 || !f.comment || f.comment->empty()) continue;
        std::string_view c = f.comment.view();
        pen.put(std::string(c.substr(0, printer.label_width)));
        any_comment = true;
    }
    if (any_comment && pen.line < n) pen.blank();
    for (uint32_t i = first; i < last && pen.line < n; ++i) {
        const file_entry& f = catalogue.file_table[subset_index[i]];
        if (f.name[0] == 0) break;  // .ID entries, and the empty files sorted after them
        char text[48];
        std::snprintf(text, sizeof text, "%-9.8s%-3.3s %8lu", f.name, f.ext, static_cast<unsigned long>(f.size));
        pen.put(text + file_date_column(f.date));
    }
    put_label_id(pen);
}

bool stop_asked() {
    poll_keys();
    if (!abort_flag) return false;
    show_msg("Abort printing (Y/N)? ", MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
    if (ask_yes_no(2) == 1) return true;
    abort_flag = false;
    return false;
}

}  // namespace

void print_labels() {
    if (require_files() != 0 || read_printer_def(0) != 0) return;
    label_row row;
    const int columns = printer.label_columns;
    row.length = printer.label_width * columns + printer.label_separation * (columns - 1) + 2;
    row.lines.assign(printer.label_printable, std::string());
    row.ends.assign(printer.label_printable, 0);
    clear_row(row);
    scr_clear(true);
    if (select_disks() != 0) return;
    if (choose_output(false, false, false) != 0) return;
    const bool to_screen = out_dest.to_screen;
    set_date_order();

    // Each disk together, its largest files first, its .ID entries after the
    // files with a size.
    const int16_t keys[5] = {3, -6, 1, 2, 5};
    for (int i = 0; i < 5; ++i) {
        sort_keys[i].key = static_cast<uint16_t>(keys[i] < 0 ? -keys[i] : keys[i]);
        sort_keys[i].direction = static_cast<int16_t>(keys[i] < 0 ? -1 : 1);
    }
    key_count = 5;
    sort_subset(SORT_AS_SET);

    if (out_dest.dest == 'P') ready_printer();
    if (!to_screen) put_codes(printer.init_label, false);

    for (int i = 0; i < columns; ++i) {
        label_pen pen{row, i};
        sample_label(pen);
    }
    for (;;) {
        scr_puts("Do you want to print an alignment record? ", true);
        if (ask_yes_no(1) != 1) break;
        print_row(row, to_screen);
    }
    clear_row(row);

    bool stopped = false;
    const uint32_t count = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    for (uint32_t first = 0; first < count;) {
        if (stop_asked()) {
            stopped = true;
            break;
        }
        const uint32_t disk = catalogue.file_table[subset_index[first]].disk_index();
        uint32_t last = first + 1;
        while (last < count && catalogue.file_table[subset_index[last]].disk_index() == disk) ++last;
        label_pen pen{row, row.used};
        disk_label(pen, first, last);
        if (++row.used == columns) {
            print_row(row, to_screen);
            clear_row(row);
            if (out_dest.stream.error) break;
        }
        first = last;
    }
    poll_keys();
    if (!stopped && row.used > 0) print_row(row, to_screen);
    if (to_screen) {
        return_prompt();
    } else {
        put_codes(printer.deinit, false);
    }
    finish_output(to_screen, false);
}

}  // namespace tal
