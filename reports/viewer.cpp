/*
 * Shows a catalogued file page by page in the lower rows of the screen. view_file checks the
 * entry, the drive and the disk's label, then opens the path built by entry_path as a line_source.
 * show_page takes one page from that source, which keeps the reading position between pages, and
 * the key loop goes on, rewinds or leaves. crit_error is looked at after disk calls, so a failed
 * drive is not reported as a wrong disk or a missing file.
 */
#include "reports/viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "indexing/crit_error.h"
#include "platform/crit_record.h"
#include "indexing/scanner.h"
#include "readers/readers.h"
#include "reports/line_source.h"

namespace tal {

namespace {

constexpr int kFirstRow = 14;


// Inserts the text by replacing the first %s, so a long path is not cut by a fixed buffer and
// percent signs in it are not read as formats here.
void tell(const char* format, const std::string& what) {
    std::string text(format);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, what);
    show_msg(text.c_str(), MSG_STATUS | MSG_NO_BEEP);
}

void prompt(const char* text) {
    const colour_index saved = screen.attr_class;
    scr_goto(10, screen.rows - 1, true);
    set_attr(COLOUR_HIGHLIGHT);
    scr_puts(text, true);
    // The colour is restored before the rest of the row is cleared, so the highlight covers just
    // the text.
    set_attr(saved);
    scr_clear_eol(true);
}

// One page from the source; false when the file ended on it.
bool show_page(line_source& src, char* line, int width) {
    // On a very low screen one row is still used.
    const int last = std::max<int>(kFirstRow, screen.rows - 2);
    scr_clear_lines(kFirstRow, last);
    for (int row = kFirstRow; row <= last; ++row) {
        // The room includes the terminator, so a row holds at most width characters and the buffer
        // must have width + 1.
        int n = next_line(src, line, width + 1, settings.strip_high != 0, false);
        // Rows after the end of the file are written as empty text.
        if (n < 0) line[0] = 0;
        if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
        // A NUL in the file is a control character like any other, not the
        // end of the line.
        for (int i = 0; i < n; ++i)
            if (line[i] == 0) line[i] = ' ';
        tidy_text(line);
        scr_goto(0, row, true);
        scr_puts(line, true);
    }
    return !at_end(src);
}

}  // namespace

std::string entry_path(uint32_t index, const char* root) {
    const file_entry& e = catalogue.file_table[index];
    std::string path;
    if (e.parent != 0 && e.parent < catalogue.subdir_total && catalogue.subdir_names[e.parent]) {
        // Takes just the drive, "A:", because the stored directory name brings its own backslash:
        // "A:" + "\UTIL" + "\" + "README.TXT". In the root directory the whole root, "A:\", is
        // used.
        path.assign(root, 2);
        path += *catalogue.subdir_names[e.parent];
        path += '\\';
    } else {
        path = root;
    }
    path += e.name;
    // DOS reads "NAME." as NAME; the drives here take the name as it is.
    if (e.ext[0]) {
        path += '.';
        path += e.ext;
    }
    return path;
}

void view_file(uint32_t index) {
    if (index >= catalogue.file_total) return;
    const file_entry& e = catalogue.file_table[index];
    if (e.is_member()) {
        show_msg("Sorry, viewing member of archive members not implemented", MSG_STATUS | MSG_NO_BEEP);
        return;
    }
    const drive_setting& drive = settings.index_drive_1;
    if (check_drive(drive.root) != 0) return;

    crit_handler_scope scope;
    std::optional<std::string> label = FILEDIRX(drive.pattern, LABEL_MODE, false);
    // Tested before the label, as a read failure could otherwise pass for a disk without one.
    if (crit_error != 0) {
        report_disk_error(false, nullptr);
        return;
    }
    const uint32_t d = e.disk_index();
    const char* disk_name = d < catalogue.disk_total ? catalogue.disk_table[d].name : "";
    // At most 11 characters of each are compared, lengths included, so a name that is merely the
    // beginning of the label does not match.
    if (label && label->compare(0, 11, std::string(disk_name, std::min<size_t>(11, std::strlen(disk_name)))) != 0) {
        std::string shown = *label;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        tell("Wrong disk, label is %s", shown);
        return;
    }

    const std::string path = entry_path(index, drive.root);
    line_source src;
    if (!open_lines(src, path.c_str())) {
        if (crit_error != 0) {
            report_disk_error(false, nullptr);
            return;
        }
        tell("File %s not found", path);
        return;
    }
    // A screen line less one column, so a line never wraps by itself.
    const int width = std::max(1, static_cast<int>(screen.cols) - 1);
    std::unique_ptr<char[]> line(new char[static_cast<size_t>(width) + 1]);
    for (;;) {
        prompt("HOME for top-of-file, F10 to return, any other to continue");
        const bool more = show_page(src, line.get(), width);
        if (!more) prompt("At end-of-file, HOME for top-of-file or F10 to return");
        uint16_t key = 0;
        // At the end of the file other keys are ignored, as there is no further page; elsewhere
        // they lead to the next one.
        do key = get_key();
        while (!more && key != KEY_F10 && key != KEY_HOME);
        if (key == KEY_F10) break;
        if (key == KEY_HOME) rewind_lines(src);
    }
    close_lines(src);
    scr_clear_lines(kFirstRow, screen.rows - 1);
}

}  // namespace tal
