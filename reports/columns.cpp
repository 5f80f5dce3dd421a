/*
 * Prints the chosen catalogue entries in columns side by side, page by page, either as boxed disk
 * covers or as a headed listing. list_columns asks its questions, works out the geometry in a
 * column_report, then walks subset_index: compose turns an entry into lines, which go to the
 * current column's run. When the last column cannot take an entry, print_column_page writes the
 * runs across the page and the same entry is tried again on a new one. column_page_start has to
 * come first on each page, since it empties the runs and counts the header lines that body_lines
 * subtracts. Output settings, sort keys and selection are globals shared with other reports, so
 * their values must be set before the steps that read them.
 */
#include "reports/columns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "core/subset_store.h"
#include "reports/output.h"
#include "reports/print_format.h"
#include "reports/printer_def.h"
#include "selection/duplicates.h"
#include "selection/select_disks.h"
#include "selection/select_files.h"
#include "selection/sort_keys.h"

namespace tal {

// The last accepted answer, offered as the default the next time; reset_columns puts it back to 3.
int column_count = 3;

namespace {

const char* mode_name(int mode) {
    switch (mode) {
    case COLUMNS_COVERS: return "disk covers";
    case COLUMNS_LISTING: return "multi-column listing";
    case COLUMNS_UNBACKED: return "files not backed up";
    case COLUMNS_DUPLICATES: return "duplicate files";
    case COLUMNS_UNIQUE: return "unique files";
    default: return "";
    }
}

// On covers the comment of such an entry is printed in the header, and list_columns leaves the
// entry out of the body.
bool is_root_id(const file_entry& f) { return is_id(f) && f.parent == 0; }

std::string today_text() {
    unsigned month = today[1], day = today[2], year = today[0] % 100u;
    char date[48];
    // Fills date_order, which the numeric form below reads.
    set_date_order();
    if (settings.date_style == 3) {
        std::snprintf(date, sizeof date, "%3u-%.3s-%2u", day, month_name(month), year);
    } else {
        // The parts go in the order of date_order: month, day, year for 7 March 2024 gives "  3/
        // 7/24". The first part is three wide, so a blank parts it from the title it is appended
        // to.
        unsigned p[3];
        for (int i = 0; i < 3; ++i) p[i] = date_order[i] == DATE_MONTH ? month : date_order[i] == DATE_DAY ? day : year;
        std::snprintf(date, sizeof date, "%3u/%2u/%2u", p[0], p[1], p[2]);
    }
    return date;
}

// One run of the report: the geometry, the page being built and where the
// report stands.
struct column_report {
    int mode = 0;
    bool covers = false;
    bool to_screen = true;
    int columns = 1;
    int column_width = 1;
    // The columns with two blanks between them. Rounding can make it less than the line width of
    // the output.
    int page_width = 1;  // the page line width
    int page_lines = 1;
    int margin = 0;
    // Counted anew for each page, because covers with a disk comment have two more lines than
    // those without.
    int header_lines = 0;
    int page = 1;
    bool aborted = false;
    std::string title;
    listing_columns c{};
    // Holds one run per column throughout the report; a new page clears the runs but keeps their
    // number.
    std::vector<std::vector<std::string>> runs;  // the page: one run of lines per column
    // No disk has been looked up yet.
    uint32_t comment_disk = UINT32_MAX;          // the disk whose root comment is below
    std::string disk_comment;

    // Never below 1, so that one line of an entry fits on any page and the loop in list_columns
    // moves on.
    int body_lines() const { return std::max(1, page_lines - header_lines); }
    // Without a visible side, boxed_line writes blanks in its place and leaves out the padding on
    // the right.
    bool side_absent() const { return printer.box_side.length == 0 || printer.box_side.bytes[0] == ' '; }
};

void write_text(const std::string& s, bool to_screen) {
    if (!s.empty()) scr_puts(s.c_str(), to_screen);
}

void blanks(int n, bool to_screen) {
    // Callers pass differences that can be negative, and scr_skip takes negative counts as steps
    // back, so these must not reach it.
    if (n > 0) scr_skip(n, to_screen);
}

// A line inside the cover's box: the left side, the text, the right side.
void boxed_line(const column_report& r, const std::string& text) {
    blanks(r.margin, r.to_screen);
    if (r.side_absent()) {
        blanks(2, r.to_screen);
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        write_text(t, r.to_screen);
    } else {
        put_codes(printer.box_side, r.to_screen);
        blanks(1, r.to_screen);
        // Cut and padded to page_width + 1, which with the blank before it makes the page_width +
        // 2 positions that box_edge draws. With a page width of 61 both come to 63.
        std::string t = text.substr(0, static_cast<size_t>(r.page_width + 1));
        t.append(static_cast<size_t>(r.page_width + 1) - t.size(), ' ');
        write_text(t, r.to_screen);
        put_codes(printer.box_side, r.to_screen);
    }
    scr_newline(r.to_screen);
}

void box_edge(const column_report& r, const code_string& left, const code_string& right) {
    blanks(r.margin, r.to_screen);
    put_codes(left, r.to_screen);
    for (int i = 0; i < r.page_width + 2; ++i) put_codes(printer.box_top, r.to_screen);
    put_codes(right, r.to_screen);
    scr_newline(r.to_screen);
}

// The disk's root .ID entry among the entries around `at` of the same disk.
const file_entry* root_id_near(uint32_t at, uint32_t count) {
    // Only neighbours in subset_index are searched, so the entries of a disk must stand together,
    // as the disk key put first by choose_entries is there to ensure. The walk goes back to the
    // disk's first entry because the cover may start in the middle of the disk.
    const uint32_t disk = entry_at(subset_index[at]).disk_index();
    uint32_t first = at;
    while (first > 0 && entry_at(subset_index[first - 1]).disk_index() == disk) --first;
    for (uint32_t i = first; i < count && entry_at(subset_index[i]).disk_index() == disk; ++i)
        if (is_root_id(entry_at(subset_index[i]))) return &entry_at(subset_index[i]);
    return nullptr;
}

// Here at is a position in subset_index, that of the page's first entry, and not an entry number.
void column_page_start(column_report& r, uint32_t at, uint32_t count) {
    const bool stream = !r.to_screen;
    if (r.covers) {
        if (out_dest.dest == 'P' && printer.cover_advance.length == 0) ready_printer();
        box_edge(r, printer.box_upper_left, printer.box_upper_right);
    } else if (stream && out_dest.headers) {
        // The newlines to write before the header. With a top margin of 3 and a bottom margin of
        // 4, page 1 gets 3; a later page gets 3 after a form feed or a pause, and 7 otherwise.
        int n = settings.top_margin;
        if (out_dest.dest == 'P' && settings.pause_pages) {
            ready_printer();
        } else if (r.page == 1) {
        } else if (settings.use_form_feeds) {
            scr_putc('\f', false);
        } else {
            // The previous page was printed in full: only its bottom margin is left.
            n += settings.bottom_margin;
        }
        for (int i = 0; i < n; ++i) scr_newline(false);
    }
    // Both are reset even when no headers are wanted, as the body then has the whole page.
    r.header_lines = 0;
    for (auto& run : r.runs) run.clear();
    if (out_dest.headers) {
        if (r.covers) {
            const file_entry& f = entry_at(subset_index[at]);
            const disk_entry& d = catalogue.disk_table[f.disk_index()];
            boxed_line(r, disk_space_line(d));
            boxed_line(r, disk_date_line(d));
            boxed_line(r, "");
            r.header_lines = 3;
            // Looked up once per disk: a disk of many covers would otherwise
            // walk its entries for each.
            if (f.disk_index() != r.comment_disk) {
                r.comment_disk = f.disk_index();
                const file_entry* id = root_id_near(at, count);
                // A disk without such an entry gets an empty text, which also replaces the comment
                // of the disk before.
                r.disk_comment = id && id->comment ? std::string(id->comment.view()) : std::string();
            }
            if (!r.disk_comment.empty()) {
                // One character less than boxed_line would take, so a blank stays before the right
                // side.
                boxed_line(r, r.disk_comment.substr(0, static_cast<size_t>(r.page_width)));
                boxed_line(r, "");
                r.header_lines += 2;
            }
        } else {
            path_parts parts = path_split(db_name.c_str());
            std::string text = parts.name + parts.ext;
            for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            text += r.title + today_text();
            blanks(r.margin, r.to_screen);
            write_text(text, r.to_screen);
            // The page number takes 8 characters, "page" and four digits, so it ends at the page's
            // right edge. With a width of 79 and a text of 30, 41 blanks go between. A text that
            // is too long gets none.
            blanks(r.page_width - static_cast<int>(text.size()) - 8, r.to_screen);
            char number[16];
            std::snprintf(number, sizeof number, "page%4d", r.page);
            write_text(number, r.to_screen);
            scr_newline(r.to_screen);
            header_gap(r.header_lines, r.to_screen, true);
            // The titles follow the order in which compose appends the fields; a change to one
            // needs the same change in the other.
            std::string h = "  File name ";
            if (r.c.dup) h += ' ';
            if (r.c.size) h += "    Size";
            if (r.c.time)
                h += r.c.seconds ? "     Last updated   " : "    Last updated ";
            else if (r.c.date)
                h += "   Updated";
            if (r.c.date && settings.date_style == 3) h += ' ';
            if (r.c.volume) h += "  Disk volume";
            if (r.c.subdir) h += " Subdirectory";
            // This cut also keeps the subtraction in the padding below from wrapping around.
            if (static_cast<int>(h.size()) > r.column_width) h.resize(static_cast<size_t>(r.column_width));
            std::string line;
            for (int i = 0; i < r.columns; ++i) {
                if (i > 0) line += "  ";
                line += h;
                if (i + 1 < r.columns) line.append(static_cast<size_t>(r.column_width) - h.size(), ' ');
            }
            write_text(line, r.to_screen);
            scr_newline(r.to_screen);
            header_gap(r.header_lines, r.to_screen, false);
        }
    }
    // Counted up only now, since both the margin and the printed number need the current page.
    ++r.page;
}

// Writes the body lines of the page from the column runs.
void print_column_page(column_report& r) {
    // The next line to take from each run; a run that is used up gives empty text.
    std::vector<size_t> next(r.runs.size(), 0);
    const int body = r.body_lines();
    // Every body line is written, blank ones included, so the page has its full height and the
    // next page's margin starts at the right place.
    for (int n = 0; n < body; ++n) {
        std::string line;
        for (size_t col = 0; col < r.runs.size(); ++col) {
            std::string_view text;
            if (next[col] < r.runs[col].size()) text = r.runs[col][next[col]++];
            append_column(line, text, r.column_width);
            line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (r.covers) {
            boxed_line(r, line);
        } else {
            blanks(r.margin, r.to_screen);
            write_text(line, r.to_screen);
            scr_newline(r.to_screen);
        }
        // list_columns tells the user about the error once its loop has ended.
        if (out_dest.stream.error) return;
        poll_keys();
        if (abort_flag) {
            show_msg("Abort printing (Y/N)? ", MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
            // Cleared before the question, so that any answer but yes lets the printing go on
            // without asking again at the next line.
            abort_flag = false;
            if (ask_yes_no(2) == 1) {
                r.aborted = true;
                return;
            }
        }
    }
    if (r.covers) {
        box_edge(r, printer.box_lower_left, printer.box_lower_right);
        const code_string& advance = printer.cover_advance;
        // An advance code of a single zero byte is not sent.
        if (!r.to_screen && !(advance.length == 1 && advance.bytes[0] == 0)) put_codes(advance, false);
    }
}

// The name and extension in 12 columns: "NAME     EXT" or "NAME.EXT".
void append_name(std::string& rec, const file_entry& f) {
    const size_t at = rec.size();
    // The lengths are bounded because a name of 8 or an extension of 3 characters may fill its
    // field without a NUL.
    const std::string_view name(f.name, strnlen(f.name, 8)), ext(f.ext, strnlen(f.ext, 3));
    rec += name;
    if (settings.name_style == 1) {
        rec += '.';
        rec += ext;
    } else {
        // README and TXT give "README   TXT", 6 + 3 + 3 characters. The name has at most 8, so at
        // least one blank is added.
        rec.append(9 - name.size(), ' ');
        rec += ext;
    }
    // Shorter results are filled up, such as "README.TXT" by two blanks, so that the next field
    // starts at the same place in each line.
    if (rec.size() - at < 12) rec.append(12 - (rec.size() - at), ' ');
}

// The lines of one entry, each at most the column's width, at most `limit`
// of them.
std::vector<std::string> compose(const column_report& r, uint32_t index, int64_t previous, int limit) {
    // Here index and previous are entry numbers from subset_index; previous is -1 when no entry
    // came before on this cover or in this report.
    const listing_columns& c = r.c;
    const file_entry& f = entry_at(index);
    std::string rec;
    if (is_id(f)) {
        append_id_label(rec, f, c.leading, c.volume, c.subdir);
    } else {
        append_name(rec, f);
        // The star marks an entry with the same name as the one before it. The blank otherwise
        // keeps the fields behind it in line.
        if (c.dup) rec += previous >= 0 && same_name(static_cast<uint32_t>(previous), index) ? '*' : ' ';
        if (c.size) append_right(rec, f.size, 8, ' ');
        if (c.date) append_file_date(rec, f.date);
        if (c.time) append_file_time(rec, f.time, c.seconds);
    }
    if (c.volume) {
        rec += "  ";
        append_column(rec, disk_name(f), 11);
    }
    if (c.subdir) {
        rec += ' ';
        rec += subdir_name(entry_at(outer_entry(index)).parent);
    }
    // The parent is checked against the table before it is used as an index.
    if (c.archive && f.is_member() && f.parent < catalogue.file_table.size()) {
        const file_entry& a = entry_at(f.parent);
        if (!c.subdir) rec += "  ";
        char text[32];
        std::snprintf(text, sizeof text, "[%.8s.%.3s]", a.name, a.ext);
        rec += text;
    }
    // Cut before the comment is added, so that the wrapping starts from a line no longer than the
    // column.
    if (static_cast<int>(rec.size()) > r.column_width) rec.resize(static_cast<size_t>(r.column_width));

    // The comment and category wrap and cut inside the column; continuation
    // lines are indented from the column's edge, as the page margin is
    // written once per printed line.
    out_dest.record_text = rec;
    // The line state is left over from the previous entry and must start anew with each record.
    out_dest.line_start = 0;
    out_dest.line_len = 0;
    out_dest.line_mark = 0;
    // Width and margin are only borrowed for the wrapping and are put back below.
    const int saved_width = out_dest.line_width, saved_margin = out_dest.margin;
    out_dest.line_width = r.column_width;
    out_dest.margin = 0;
    // The two switches in comment_on go with the place, first or second, and not with the comment
    // or the category.
    const text_ref& first = c.comment_first ? f.comment : f.category;
    const text_ref& second = c.comment_first ? f.category : f.comment;
    put_field(first.view(), settings.comment_delim, c.comment_on[0], c.same_line, false, settings.width_comment);
    put_field(second.view(), 0, c.comment_on[1], c.same_line, false, 0);
    out_dest.line_width = saved_width;
    out_dest.margin = saved_margin;

    std::vector<std::string> lines;
    std::string_view all = out_dest.record_text;
    // Splits at newlines, and the part behind the last one counts as a line too. A record without
    // a newline therefore gives one line, never none.
    for (;;) {
        size_t nl = all.find('\n');
        std::string_view one = all.substr(0, nl);
        if (static_cast<int>(one.size()) > r.column_width) one = one.substr(0, static_cast<size_t>(r.column_width));
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        // An entry taller than a whole column is cut to it.
        if (static_cast<int>(lines.size()) < limit) lines.emplace_back(one);
        if (nl == std::string_view::npos) break;
        all.remove_prefix(nl + 1);
    }
    return lines;
}

// The widest the page allows: columns that leave each at least one
// character.
int most_columns(int line_width) { return std::max(0, (line_width + 2) / 3); }

// Chooses and orders the entries for the mode; 0 to go on.
int choose_entries(int mode) {
    switch (mode) {
    case COLUMNS_COVERS:
        if (select_disks() != 0) return 1;
        // The disk is forced as the first key, so that each disk's entries lie together; the
        // user's key comes second.
        sort_keys[0] = sort_key{3, 1};
        key_count = 1;
        if (sort_subset(SORT_ADD_TO_PRESET) != 0) return 1;
        // At most one added key is kept. A count of 2 tells list_columns that covers are grouped
        // by the second key.
        key_count = key_count > 1 ? 2 : 1;
        return 0;
    case COLUMNS_LISTING:
        // The selection is shared, so the listing modes each set this anew and do not rely on what
        // an earlier report left.
        selection.exclude_id_entries = false;
        if (select_files(0) != 0) return 1;
        if (sort_subset(SORT_ASK) != 0) return 1;
        key_count = 1;
        return 0;
    case COLUMNS_UNBACKED:
        selection.exclude_id_entries = true;
        if (find_unbacked() != 0) return 1;
        key_count = 1;
        return 0;
    // Duplicate and unique files; list_columns has turned away any other mode.
    default:
        selection.exclude_id_entries = true;
        if (select_files(0) != 0 || find_duplicates(mode) != 0) return 1;
        key_count = 1;
        return 0;
    }
}

}  // namespace

// Answers 1 when the report is refused or given up before any entry is printed. Once the entry
// loop has been reached it answers 0, even after an abort or an output error.
int list_columns(int mode) {
    if (mode < COLUMNS_COVERS || mode > COLUMNS_UNIQUE) return 1;
    if (require_files() != 0) return 1;
    if (read_printer_def(0) != 0) return 1;
    const bool covers = mode == COLUMNS_COVERS;

    // The widest line the columns may share, before the destination is
    // known (a disk file without margin only widens it).
    const int widest = covers ? printer.cover_width - printer.cover_margin - 4
                              : static_cast<int>(settings.paper_width) - settings.left_margin;
    // A column needs one character and a gap of two, except the last, which has no gap: a width of
    // 76 allows (76 + 2) / 3 = 26 columns.
    const int most = most_columns(widest);
    if (most < 1) {
        show_msg("The page is too narrow for any column", 0);
        return 1;
    }
    for (;;) {
        scr_puts("How many columns for ", true);
        scr_puts(mode_name(mode), true);
        scr_puts(": ", true);
        int shown = scr_int(static_cast<int16_t>(column_count), -2, true);
        // Goes back over the default just shown, so that the input starts on top of it.
        scr_skip(-std::max(shown, 2), true);
        int32_t answer = get_number(column_count, 2);
        scr_newline(true);
        // Leaving here keeps the old column_count.
        if (escape_flag) return 1;
        if (answer >= 1 && answer <= most) {
            column_count = answer;
            break;
        }
        char text[80];
        std::snprintf(text, sizeof text, "Number of columns must be 1 to %d", most);
        show_msg(text, MSG_NO_WAIT);
    }

    // Fills out_dest, so the geometry can only be worked out after it.
    if (choose_output(false, false, false) != 0) return 1;
    column_report r;
    r.mode = mode;
    r.covers = covers;
    r.to_screen = out_dest.to_screen;
    r.columns = column_count;
    if (covers) {
        // The upper and the lower edge of the box take two lines.
        r.page_lines = printer.cover_length - 2;
        r.margin = printer.cover_margin;
        // The 4 are the two sides and a blank inside each.
        out_dest.line_width = printer.cover_width - printer.cover_margin - 4;
    } else {
        r.page_lines = out_dest.page_lines;
        r.margin = out_dest.margin;
    }
    const int line_width = std::max(1, out_dest.line_width);
    // Each column is counted with its gap, as if the line were two longer. A width of 80 with 3
    // columns gives 82 / 3 - 2 = 25, and a page width of 27 * 3 - 2 = 79.
    r.column_width = std::max(1, (line_width + 2) / r.columns - 2);
    r.page_width = (r.column_width + 2) * r.columns - 2;
    r.runs.assign(static_cast<size_t>(r.columns), {});
    selection.backup_check_mode = false;
    set_date_order();

    if (choose_entries(mode) != 0) {
        // The output has been chosen by now, so it must be finished on this way out too.
        finish_output(r.to_screen, false);
        return 1;
    }
    // On covers a change of the first key is a change of disk, which starts a new cover, so the
    // blank lines go by the second key if there is one.
    const int group_key = covers && key_count > 1 ? sort_keys[1].key : sort_keys[0].key;
    int blank_lines = blank_by_default(group_key) ? 1 : 0;
    if (group_key != 0 && !r.to_screen && mode != COLUMNS_UNBACKED) {
        int row = 0, col = 0;
        scr_where(row, col);
        if (col != 0) scr_newline(true);
        scr_puts("How many blank lines do you want when first sort key changes? ", true);
        int shown = scr_int(static_cast<int16_t>(blank_lines), -2, true);
        scr_skip(-std::max(shown, 2), true);
        blank_lines = std::clamp<int32_t>(get_number(blank_lines, 2), 0, 99);
        scr_newline(true);
    }
    if (out_dest.dest == 'P') ready_printer();
    if (out_dest.headers && !r.to_screen) put_codes(covers ? printer.init_cover : printer.init_multi, false);
    // Needed before the first page starts, since both the header and compose read it.
    r.c = read_listing_columns(!covers);
    switch (mode) {
    case COLUMNS_LISTING: r.title = " File Listing"; break;
    case COLUMNS_DUPLICATES: r.title = " Duplicate Files"; break;
    case COLUMNS_UNIQUE: r.title = " Unique Files"; break;
    case COLUMNS_UNBACKED:
        r.title =
            std::string(" Files on ") + catalogue.disk_table[selection.backup_disk].name + " without current backups";
        break;
    }

    // Bounded by the size of the index as well, so that no position lies beyond it.
    const uint32_t count = std::min<uint32_t>(subset_count, static_cast<uint32_t>(subset_index.size()));
    const bool grouped = sort_keys[0].key != 0;
    int col = 0, col_lines = 0;
    bool page_open = false;
    // Signed and wider than an entry number, so that -1 can stand for none.
    int64_t previous = -1;
    // There is no step in the loop head: i moves on only when an entry is skipped or placed, and a
    // continue after a printed page tries the same entry again.
    for (uint32_t i = 0; i < count && !r.aborted && !out_dest.stream.error;) {
        const uint32_t index = subset_index[i];
        const file_entry& f = entry_at(index);
        // Skipped before a page is opened, so a disk with nothing but this entry gets no cover.
        if (covers && is_root_id(f)) {
            ++i;
            continue;
        }
        // Opened only when an entry is waiting for it, so the report does not end with an empty
        // page.
        if (!page_open) {
            column_page_start(r, i, count);
            page_open = true;
            col = 0;
            col_lines = 0;
        }
        if (grouped && previous >= 0 && first_key_changed(previous, index)) {
            if (covers && entry_at(static_cast<uint32_t>(previous)).disk_index() != f.disk_index()) {
                print_column_page(r);
                page_open = false;
                previous = -1;  // a new cover: no group gap, no duplicate mark
                continue;
            }
            // No gap at the top of a column: a gap there would push the entry
            // on from page to page when the column holds little more.
            for (int b = 0; b < blank_lines && col_lines > 0 && col_lines < r.body_lines(); ++b) {
                r.runs[static_cast<size_t>(col)].emplace_back();
                ++col_lines;
            }
        }
        std::vector<std::string> lines = compose(r, index, previous, r.body_lines());
        const int n = static_cast<int>(lines.size());
        // With 50 body lines and 49 used, an entry of 2 lines moves on whole. An empty column
        // needs no second check, because compose was limited to the body's height.
        if (col_lines + n > r.body_lines()) {
            if (col + 1 < r.columns) {
                ++col;
                col_lines = 0;
            } else {
                print_column_page(r);
                page_open = false;
                continue;  // the entry starts the next page
            }
        }
        auto& run = r.runs[static_cast<size_t>(col)];
        for (std::string& l : lines) run.push_back(std::move(l));
        col_lines += n;
        // Kept across columns and pages, so an entry at the top of a page can still be marked as a
        // duplicate of the one before.
        previous = index;
        ++i;
    }
    // The last page is usually only partly filled and has not been printed by the loop.
    if (page_open && !r.aborted && !out_dest.stream.error) print_column_page(r);
    if (out_dest.stream.error) {
        out_dest.stream.error_told = true;
        show_msg("Output error (full disk?)", MSG_STATUS);
    }
    if (r.to_screen) {
        return_prompt();
    } else if (out_dest.headers) {
        // Sent under the same conditions as the init codes before the first page.
        put_codes(printer.deinit, false);
    }
    finish_output(r.to_screen, false);
    return 0;
}

void reset_columns() { column_count = 3; }

}  // namespace tal
