/*
 * Splits one database into two according to the marks a user sets on a full-screen grid of disks.
 * talcut_main opens the input and cut_input loads its disk table; mark_disks then fills `dest`,
 * one entry per disk, and cut_copy streams the subdirectory and file records to the two outputs
 * while lowering their indices. The reader must stay where cut_input left it, since cut_copy goes
 * on from there. `dest` is indexed by disk number, not by screen position, so sorting the grid
 * leaves the marks alone. Errors in the program part go through fail(), which discards unfinished
 * outputs.
 */
#include "utilities/talcut/talcut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/filenames.h"
#include "files/name_prompts.h"
#include "files/utility_startup.h"
#include "platform/le_fields.h"
#include "platform/platform.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

using platform::dos;

constexpr const char* kUsage =
    "Usage: talcut [--drive L=PATH ...] [configuration-file [database-file\n"
    "              [output-1 [output-2]]]]\n"
    "Splits a TALLYVOL database in two: the disks marked on the screen go to\n"
    "the second output (default 2ND_HALF.DIR), the others to the first\n"
    "(default 1ST_HALF.DIR), beside the input.\n"
    "  *            keeps a default\n"
    "  =            (database) the configuration file's name with .DIR\n"
    "  --drive L=PATH  maps a drive letter to a folder or disk image\n"
    "  --help, --version\n";

// Eleven characters of name and two blanks; an 80-column screen holds 80 / 13 = 6 cells.
constexpr int kCellWidth = 13;

}  // namespace

// --- Records --------------------------------------------------------------------

int cut_input(block_reader& in, const db_header& h, std::vector<cut_disk>& disks) {
    // A release 1 file has no category fields: it is refused before this.
    if (h.release1 || !counts_fit(h, in.remaining())) return COPY_READ_ERROR;
    // A record is 19 fixed bytes, the file count in 2 or 4 bytes, then 5 more: 26 or 28 in all.
    // raw[28] in cut_disk holds the wider one.
    const size_t width = disk_record_width(h.layout);
    // Sized only after counts_fit has accepted the header, so a damaged disk count ends in an
    // error and not in a huge allocation.
    disks.resize(h.disks);
    for (cut_disk& c : disks) {
        if (!in.need(width)) return COPY_READ_ERROR;
        const uint8_t* p = in.ptr();
        // The bytes are kept because cut_copy writes them back as they are: nothing in a disk's
        // own record depends on its index.
        std::memcpy(c.raw, p, width);
        std::memcpy(c.d.name, p, 11);
        c.d.name[11] = 0;
        c.d.total_bytes = read_le32(p + 11);
        c.d.free_bytes = read_le32(p + 15);
        // Fields behind the file count move with its width: the subdirectory count is at 21 in a
        // standard file and at 23 in a large one.
        const size_t at = 19 + count_width(h.layout);
        c.d.file_count = load_count(p + 19, h.layout);
        c.d.subdir_count = read_le16(p + at);
        c.d.date_indexed = read_le16(p + at + 2);
        c.d.bootable = static_cast<char>(p[at + 4]);
        in.skip(width);
    }
    return COPY_OK;
}

// Writes the disk table from memory, then makes one forward pass over the subdirectories and
// files. A new index is the old one minus the number of entries before it that went to the other
// output, so only those amounts are tracked. `disks` and `dest` need the same length, and `dest`
// may hold only 0 and 1 because its values index the two-element arrays.
int cut_copy(block_reader& in, const db_header& h, const std::vector<cut_disk>& disks, const std::vector<uint8_t>& dest,
             block_writer* out[2]) {
    const db_layout layout = h.layout;
    const uint32_t n = static_cast<uint32_t>(disks.size());
    const size_t cw = count_width(layout);
    // Both subdirectory counts start at 1 for the Root that each output gets; the loop below adds
    // only the others.
    uint32_t disk_count[2] = {0, 0}, subdir_count[2] = {1, 1}, file_count[2] = {0, 0};
    // The counts are unknown until the last record has been assigned, so the header goes out with
    // placeholders that are patched at the end.
    for (int o = 0; o < 2; ++o) write_db_header(*out[o], layout, 0, 1, 0);

    // Per disk: the disks before it that go to the other output, and the
    // subdirectories (Root apart) of the other output before its own.
    std::vector<uint32_t> disks_other(n), subdirs_other(n);
    for (uint32_t d = 0; d < n; ++d) {
        const int o = dest[d];
        // With dest 0, 1, 0, 1 the values are 0, 1, 1, 2, which turns disks 0, 1, 2, 3 into 0, 0,
        // 1, 1.
        disks_other[d] = disk_count[1 - o];
        ++disk_count[o];
        out[o]->put(disks[d].raw, disk_record_width(layout));
    }

    uint32_t next_disk = 0;  // disks below it have their subdirectory offset
    // The counts stand for a Root in each output, also when the input has none.
    if (h.subdirs == 0)
        for (int o = 0; o < 2; ++o) {
            out[o]->put_count(layout, 0);
            out[o]->put_line("Root", 4);
        }
    for (uint32_t i = 0; i < h.subdirs; ++i) {
        if (!in.need(cw)) return COPY_READ_ERROR;
        const uint32_t d = load_count(in.ptr(), layout);
        in.skip(cw);
        const uint8_t* text = nullptr;
        size_t len = 0;
        if (!in.line(text, len)) return COPY_READ_ERROR;
        // The first record is the Root shared by all disks. Both outputs get it under disk 0, and
        // the disk it names is not checked, so a database without disks passes too.
        if (i == 0) {
            for (int o = 0; o < 2; ++o) {
                out[o]->put_count(layout, 0);
                out[o]->put_line(text, len);
            }
            continue;
        }
        if (d >= n) return COPY_READ_ERROR;
        // Runs when the first subdirectory of a disk arrives and also fills in skipped disks that
        // have none. Example: disks 0, 1, 2 go to outputs 0, 1, 0 and own subdirectories 1-2, 3
        // and 4. Their offsets become 0, 2 and 1, so 3 turns into 1 of the second output and 4
        // into 3 of the first. This relies on the records being ordered by disk.
        for (; next_disk <= d; ++next_disk) subdirs_other[next_disk] = subdir_count[1 - dest[next_disk]] - 1;
        const int o = dest[d];
        out[o]->put_count(layout, d - disks_other[d]);
        out[o]->put_line(text, len);
        ++subdir_count[o];
    }
    // Disks behind the last subdirectory record still need their offset before the file records
    // are visited.
    for (; next_disk < n; ++next_disk) subdirs_other[next_disk] = subdir_count[1 - dest[next_disk]] - 1;

    const uint32_t flag = member_bit(layout);
    // What a record of the disk being copied loses from its indices; the
    // records of one disk come together, all to one output.
    uint32_t disk = UINT32_MAX, disk_less = 0, subdir_less = 0, file_less = 0, run_files = 0;
    int o = 0;
    block_writer* to_output = nullptr;
    // The copy calls it for every record: inlined, whatever it weighs.
    // clang-format off
    const auto visit = [&](uint8_t* rec, block_writer*& to, record_prefix&) __attribute__((always_inline)) {
        // clang-format on
        const uint32_t disk_word = load_count(rec + 21, layout);
        const bool member = (disk_word & flag) != 0;
        const uint32_t d = disk_word & ~flag;
        if (d != disk) {
            if (d >= n) return static_cast<int>(COPY_READ_ERROR);
            // The finished run is credited to the old output before `o` changes, because file_less
            // below reads these totals.
            file_count[o] += run_files;
            run_files = 0;
            disk = d;
            o = dest[d];
            to_output = out[o];
            disk_less = disks_other[d];
            subdir_less = subdirs_other[d];
            // An archive lies on its member's disk, so the entries of the
            // other output before it are those written so far.
            file_less = file_count[1 - o];
        }
        const uint32_t parent = load_count(rec + 21 + cw, layout);
        // For an archive member the parent is a file index, otherwise a subdirectory index. Parent
        // 0 of a non-member is the Root, which is 0 in both outputs and must not shift. Example:
        // after 5 files to output 0, a member on the first disk of output 1 with parent 6 gets 6 -
        // 5 = 1.
        const uint32_t below = member ? file_less : parent != 0 ? subdir_less : 0;
        // The subtraction is unsigned and would wrap to a huge index, so a parent below the offset
        // is treated as damaged input.
        if (parent < below) return static_cast<int>(COPY_READ_ERROR);
        // The member flag survives: disk_less never exceeds d, so nothing is borrowed from the
        // flag bit.
        if (disk_less != 0) store_count(rec + 21, layout, disk_word - disk_less);
        if (below != 0) store_count(rec + 21 + cw, layout, parent - below);
        to = to_output;
        ++run_files;
        return static_cast<int>(COPY_OK);
    };
    int rc = copy_file_records(in, layout, 2, h.files, visit);
    // The last disk has no successor whose first record would credit its run.
    file_count[o] += run_files;
    if (rc != COPY_OK) return rc;
    for (int o = 0; o < 2; ++o) {
        uint8_t b[12];
        // Three counts of at most 4 bytes each fit in `b`. The outputs keep the input's layout, so
        // the patch is as wide as the placeholders.
        encode_counts(b, layout, disk_count[o], subdir_count[o], file_count[o]);
        if (!out[o]->patch(DB_COUNTS_OFFSET, b, counts_width(layout)) || !out[o]->finish()) return COPY_WRITE_ERROR;
    }
    return COPY_OK;
}

// --- The marking screen -----------------------------------------------------------

namespace {

// The comparison receives nothing but two indices, so sort_disks hands it the table and the order
// through these two variables. Two sorts must therefore not overlap.
const std::vector<cut_disk>* sort_table = nullptr;
int sort_by = 0;

// Reduces a difference to -1, 0 or 1; a long long returned as int could lose its sign.
int sign(long long v) { return (v > 0) - (v < 0); }

// The orders of the volume listing's disk sort, each ending with the name.
int compare_cut_disks(uint32_t a, uint32_t b) {
    const db_disk& A = (*sort_table)[a].d;
    const db_disk& B = (*sort_table)[b].d;
    int r = 0;
    switch (sort_by) {
    // B minus A gives descending order. The widening lets the difference go negative: 100 - 300
    // gives -200, where unsigned arithmetic would wrap to a large value.
    case 1: r = sign(static_cast<long long>(B.free_bytes) - A.free_bytes); break;
    case 2: r = sign(static_cast<long long>(B.date_indexed) - A.date_indexed); break;
    case 3: r = sign(static_cast<long long>(label_number(A.name)) - label_number(B.name)); break;
    default: break;
    }
    // Equal keys fall back to the name, ascending over all 11 bytes; for order 0 it is the only
    // key.
    return r != 0 ? r : sign(std::memcmp(A.name, B.name, 11));
}

// State of the marking screen. `display` maps a position in the sorted list to a disk number; col
// and row are relative to the page that begins at page_start. Names run down the columns: with 24
// rows, column 2, row 3 of the first page is position 2 * 24 + 3 = 51. With at least one disk, the
// moves keep the cursor on an existing name.
struct grid {
    const std::vector<cut_disk>& disks;
    std::vector<uint8_t>& dest;
    std::vector<uint32_t> display;
    int columns = 6, rows = 24;
    uint32_t page_start = 0;
    int col = 0, row = 0;

    uint32_t count() const { return static_cast<uint32_t>(display.size()); }
    uint32_t page() const { return static_cast<uint32_t>(columns * rows); }
    uint64_t position(int c, int r) const { return uint64_t{page_start} + uint64_t(c) * rows + r; }
    // The range tests come first, so position() never sees a negative column or row here; the last
    // test covers a partly filled page.
    bool exists(int c, int r) const { return c >= 0 && c < columns && r >= 0 && r < rows && position(c, r) < count(); }
    int last_row(int c) const {
        int r = rows - 1;
        while (r > 0 && !exists(c, r)) --r;
        return r;
    }
    int last_col(int r) const {
        int c = columns - 1;
        while (c > 0 && !exists(c, r)) --c;
        return c;
    }
    void last_position() {
        // count() must not be 0 here. On the second page of 150 disks with 144 per page, last is
        // min(143, 5) = 5: column 0, row 5.
        uint64_t last = std::min<uint64_t>(page() - 1, count() - 1 - page_start);
        col = static_cast<int>(last / rows);
        row = static_cast<int>(last % rows);
    }

    void put_name(int c, int r) {
        uint32_t disk = display[position(c, r)];
        scr_goto(c * kCellWidth, r, true);
        set_attr(dest[disk] ? COLOUR_HIGHLIGHT : COLOUR_NORMAL);
        char name[12];
        std::memcpy(name, disks[disk].d.name, 11);
        name[11] = 0;
        scr_puts(name, true);
        set_attr(COLOUR_NORMAL);
    }
    void draw() {
        scr_clear(true);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows && exists(c, r); ++r) put_name(c, r);
        show_msg("space - toggle mark, arrows or PgUp/PgDn - move, S - sort, W - write, A - abort",
                 MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
        set_attr(COLOUR_NORMAL);
    }
    void sort(int order) {
        scr_puts("Sorting...", true);
        sort_disks(disks, order, display);
        // After a new order the old cursor position would name another disk, so page and cursor
        // start over.
        page_start = 0;
        col = row = 0;
        draw();
    }
    void ask_sort() {
        scr_clear_lines(screen.rows - 6, screen.rows - 1);
        int32_t order = 0;
        do {
            scr_goto(0, screen.rows - 6, true);
            set_attr(COLOUR_HIGHLIGHT);
            scr_puts(
                "\nEnter sort option, 0 = volume name\n                   1 = decreasing free space\n"
                "                   2 = date indexed, most recent first\n"
                "                   3 = numeric volume name: 0",
                true);
            set_attr(COLOUR_NORMAL);
            scr_skip(-1, true);
            order = get_number(0, 1);
        } while (order > 3 || order < 0);
        scr_goto(0, screen.rows - 1, true);
        // sort() ends in draw(), which also restores the rows that the prompt has overwritten.
        sort(order);
    }
    // Down, at the end of a column to the top of the next, after the last
    // column or disk back to column 0.
    void advance() {
        if (exists(col, row + 1)) {
            ++row;
            return;
        }
        row = 0;
        // Stays on the page: with 30 disks in 24 rows, the step after column 1, row 5 leads to
        // column 0, row 0.
        col = exists(col + 1, 0) ? col + 1 : 0;
    }
};

}  // namespace

void sort_disks(const std::vector<cut_disk>& disks, int order, std::vector<uint32_t>& display) {
    display.resize(disks.size());
    // Starting from input order each time makes the result independent of the previous sort.
    for (uint32_t i = 0; i < display.size(); ++i) display[i] = i;
    sort_table = &disks;
    sort_by = order;
    qsort_indices(display.data(), static_cast<uint32_t>(display.size()), compare_cut_disks);
    sort_table = nullptr;
}

// Handles keys until W or A. The old contents of `dest` are dropped before the first sort, because
// that sort already draws the names with their marks.
int mark_disks(const std::vector<cut_disk>& disks, std::vector<uint8_t>& dest) {
    grid g{disks, dest, {}};
    g.columns = std::max(1, screen.cols / kCellWidth);
    // One screen line stays outside the grid, and even a tiny screen gets one cell.
    g.rows = std::max(1, screen.rows - 1);
    dest.assign(disks.size(), 0);
    scr_clear(true);
    g.sort(0);
    for (;;) {
        if (g.count() > 0) scr_goto(g.col * kCellWidth, g.row, true);
        uint16_t key = get_key();
        // Without disks there is nothing to move to or mark, and last_position() would compute
        // count() - 1 from 0; only write and abort remain.
        if (g.count() == 0 && key != 'w' && key != 'W' && key != 'a' && key != 'A') continue;
        switch (key) {
        case KEY_HOME: g.col = g.row = 0; break;
        // Up and Down wrap within the column, Left and Right within the row; a partly filled
        // column or row wraps at its last name.
        case KEY_UP: g.row = g.row == 0 ? g.last_row(g.col) : g.row - 1; break;
        case KEY_DOWN: g.row = g.exists(g.col, g.row + 1) ? g.row + 1 : 0; break;
        case KEY_LEFT: g.col = g.col == 0 ? g.last_col(g.row) : g.col - 1; break;
        case KEY_RIGHT: g.col = g.exists(g.col + 1, g.row) ? g.col + 1 : 0; break;
        case KEY_END: g.row = g.last_row(g.col); break;
        case KEY_CTRL_LEFT: g.col = 0; break;
        case KEY_CTRL_RIGHT: g.col = g.last_col(g.row); break;
        case KEY_CTRL_END: g.last_position(); break;
        case KEY_PGUP:
            // page_start changes by whole pages only, so this test keeps the unsigned value from
            // dropping below 0.
            if (g.page_start >= g.page()) {
                g.page_start -= g.page();
                g.draw();
            }
            g.col = g.row = 0;
            break;
        case KEY_PGDN:
            // Widened so that the sum cannot overflow. On the last page the key goes to the last
            // disk instead.
            if (uint64_t{g.page_start} + g.page() < g.count()) {
                g.page_start += g.page();
                g.draw();
                g.col = g.row = 0;
            } else {
                g.last_position();
            }
            break;
        case ' ': {
            uint32_t disk = g.display[g.position(g.col, g.row)];
            dest[disk] = dest[disk] ? 0 : 1;
            g.put_name(g.col, g.row);
            g.advance();
            break;
        }
        case 's':
        case 'S': g.ask_sort(); break;
        case 'w':
        case 'W': return 1;
        case 'a':
        case 'A': return 0;
        default: break;
        }
    }
}

// --- The program --------------------------------------------------------------------

namespace {

// Lets fail() reach the local outputs of talcut_main; null until an output is about to be created,
// and again once both have their names.
temp_output* outputs_made[2] = {nullptr, nullptr};

// Discards the registered outputs and ends the program with status 1. Newlines at both ends serve
// the screen only: "\nError reading input file\n" becomes the last words "talcut: Error reading
// input file".
[[noreturn]] void fail(const std::string& text) {
    for (temp_output* t : outputs_made)
        if (t) t->discard();
    show_msg(text.c_str(), MSG_STATUS | MSG_NO_BEEP);
    std::string words = text;
    while (!words.empty() && words.back() == '\n') words.pop_back();
    while (!words.empty() && words.front() == '\n') words.erase(words.begin());
    set_last_words("talcut: " + words);
    utility_exit(1);
}

}  // namespace

int talcut_main(int argc, char** argv) {
    outputs_made[0] = outputs_made[1] = nullptr;
    std::vector<std::string> drive_messages;
    const utility_program program{"talcut", kUsage};
    std::vector<std::string> params = utility_options(argc, argv, program, drive_messages);
    utility_begin(drive_messages);

    scr_puts("\nTALCUT - TALLYVOL database splitting utility version 5.12 - April 28, 1991\n\n", true);
    scr_puts("Standard version for most MS/PC-DOS machines\n\n", true);

    utility_default_names();
    // Parameters go by position: configuration, database, two outputs. Only the first character is
    // tested for the asterisk.
    if (params.size() >= 1 && params[0][0] != '*')
        cnf_name = default_path(params[0].c_str(), cnf_name.c_str(), "TALLYVOL.CNF");
    if (params.size() >= 2 && params[1] == "=")
        db_name = default_path(".DIR", cnf_name.c_str(), "");
    else if (params.size() >= 2 && params[1][0] != '*')
        db_name = default_path(params[1].c_str(), db_name.c_str(), "TALLYVOL.DIR");
    // Derived from db_name, so this has to follow the handling of the database parameter.
    std::string out_names[2] = {default_path("1ST_HALF.DIR", db_name.c_str(), ""),
                                default_path("2ND_HALF.DIR", db_name.c_str(), "")};
    for (int i = 0; i < 2; ++i)
        if (params.size() >= static_cast<size_t>(i) + 3 && params[static_cast<size_t>(i) + 2][0] != '*')
            out_names[i] = default_path(params[static_cast<size_t>(i) + 2].c_str(), out_names[i].c_str(), "");
    if (params.size() >= 5)
        show_msg(("Extra command line parameter(s) starting with " + params[4] + " ignored").c_str(), 0);
    utility_pause();
    if (utility_settings() != 0) utility_exit(1);
    scr_next_line();
    get_db_name(0);
    if (escape_flag) utility_exit(1);

    // The input: its header and disk table.
    block_reader in;
    block_writer w1, w2;
    if (!in.ok() || !w1.ok() || !w2.ok()) fail("\nNot enough memory for I/O buffers\n");
    int handle = dos().file_open(db_name, platform::OpenMode::read);
    if (handle < 0) fail("Can't open file\n");
    const std::string input = db_name;
    in.attach(handle);
    db_header h;
    int rc = read_db_header(in, h);
    if (rc == HEADER_NOT_DATABASE) fail("Not a TALLYVOL database!\n");
    if (rc != HEADER_OK) fail("\nError reading input file\n");
    if (h.release1)
        fail(
            "This is a release 1 database.  It must be loaded and resaved by\n"
            "TALLYVOL version 2.0 or later to convert it to a form which this\n"
            "routine can handle.\nBad version\n");
    char text[200];
    std::snprintf(text, sizeof text, "%lu disks, %lu subdirectories, %lu files\n", static_cast<unsigned long>(h.disks),
                  static_cast<unsigned long>(h.subdirs), static_cast<unsigned long>(h.files));
    scr_next_line();
    scr_puts(text, true);
    std::vector<cut_disk> disks;
    if (!counts_fit(h, in.remaining())) fail("\nError reading input file\n");
    if (cut_input(in, h, disks) != COPY_OK) fail("\nError reading input file\n");

    // The output names: neither the input nor each other. Nothing is
    // created before "W".
    for (int i = 0; i < 2; ++i) {
        std::snprintf(text, sizeof text, "\nEnter/edit name for output database number %d:\n", i + 1);
        scr_puts(text, true);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.60s", out_names[i].c_str());
        edit_line(60, -1, 0, buf, EDIT_MACROS | EDIT_UPPER | EDIT_IGNORE_UNUSED);
        if (escape_flag) utility_exit(1);
        trim_blanks(buf);
        // The second name is compared with the first as edited and confirmed, not with its
        // default.
        if (same_host_file(buf, input) || (i == 1 && same_host_file(buf, out_names[0])))
            fail("An output must not be the input database or the other output\n");
        if (confirm_overwrite(buf)) utility_exit(1);
        out_names[i] = buf;
    }

    std::vector<uint8_t> dest;
    if (!mark_disks(disks, dest)) {
        scr_clear(true);
        fail("\nAborting, no output files written\n");
    }

    scr_goto(0, screen.rows - 1, true);
    scr_puts("\nWriting...", true);
    temp_output outputs[2];
    for (int i = 0; i < 2; ++i) {
        outputs[i].final_name = out_names[i];
        // Registered one by one: if the second output cannot be created, fail() discards the first
        // as well.
        outputs_made[i] = &outputs[i];
        if (outputs[i].create() != 0) fail("Can't open output file\n");
    }
    w1.attach(outputs[0].handle);
    w2.attach(outputs[1].handle);
    block_writer* writers[2] = {&w1, &w2};
    // `in` still stands behind the disk table, where cut_input stopped; the file has stayed open
    // during the marking.
    rc = cut_copy(in, h, disks, dest, writers);
    dos().file_close(handle);
    if (rc == COPY_READ_ERROR) fail("\nError reading input file\n");
    if (rc == COPY_ABORTED) fail("*** Command aborted ***");
    if (rc != COPY_OK) fail("\nError writing output file\n");
    // Both complete and on disk before either takes its name.
    for (int i = 0; i < 2; ++i)
        if (outputs[i].seal() != 0) fail("\nError closing output file\n");
    for (int i = 0; i < 2; ++i)
        if (outputs[i].settle() != 0) fail("\nError closing output file\n");
    // Both files now carry their final names; with the pointers cleared, fail() could no longer
    // discard them.
    outputs_made[0] = outputs_made[1] = nullptr;
    scr_clear(true);
    scr_puts("\n** Done **\n", true);
    set_last_words("** Done **");
    utility_exit(0);
}

}  // namespace tal
