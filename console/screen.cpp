/*
 * Puts text, colours and cursor moves on the display in one of two ways: as character and
 * attribute cells in the platform's video grid, or, with METHOD_DOS, as characters and escape
 * sequences sent to the console. Both share one cursor, a cell index in `screen`: scr_room scrolls
 * ahead of a text, put_cell writes a character and advances. Writers taking to_screen send their
 * text to the report sink instead when it is false. display_setup comes first, since it fixes the
 * method and grid size, then has apply_colours fill the attribute table from which set_attr and
 * the highlighting writers pick.
 */
#include "console/screen.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "console/keyboard.h"
#include "platform/platform.h"

namespace tal {

Screen screen;
// Set when Ctrl-C answers show_msg's wait; nothing here clears it but reset_screen, so whoever
// acts on it has to clear it.
bool abort_flag = false;
// Set by Esc in edit_line, which clears it on entry, so it tells about the latest edit only until
// the next one starts.
bool escape_flag = false;

namespace {

// get_number edits directly in this buffer and limits its input to 511 characters, which leaves
// one byte for the terminator. The two sizes have to change together.
char scratch_store[512];

using platform::Cell;
using platform::dos;

constexpr uint16_t kCgaModePort = 0x3D8;
constexpr uint16_t kCgaColourPort = 0x3D9;
constexpr uint16_t kCgaStatusPort = 0x3DA;
constexpr uint16_t kMonoStatusPort = 0x3BA;
// This port takes a register index and its value in turn through the same address; apply_colours
// relies on that order.
constexpr uint16_t kAttrControllerPort = 0x3C0;
// Retrace waits poll a bounded number of times: emulated video has no
// retrace to wait for, and a wait must never hang.
constexpr int kRetracePolls = 16;

// Colour numbers of the settings to PC attribute colours.
constexpr uint8_t kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Report text piles up here while no other sink is set. It grows until a caller empties it through
// report_capture or reset_screen runs.
std::string captured_report;
void capture_sink(const char* text, size_t length) { captured_report.append(text, length); }
report_sink current_sink = capture_sink;

// Console mode saved by the first console_mode call.
bool console_saved = false;
uint8_t console_first = 0;

bool direct() { return screen.method != METHOD_DOS; }
int total_cells() { return static_cast<int>(screen.rows) * screen.cols; }
// fill_cell holds a whole cell, attribute in the high byte and character in the low one: attribute
// 0x17 with a blank is 0x1720, and this gives back 0x17.
uint8_t fill_attr() { return static_cast<uint8_t>(screen.fill_cell >> 8); }

// 0 stands for the DOS method, which has no video memory of its own to write to.
uint16_t segment_of(int method) {
    switch (method) {
    case METHOD_MDA: return 0xB000;
    case METHOD_CGA:
    case METHOD_EGA:
    case METHOD_VGA: return 0xB800;
    default: return 0;
    }
}

void send(const char* s) {
    for (; *s; ++s) dos().con_out(static_cast<uint8_t>(*s));
}

// The cell of video memory at a writer cell index, or null outside the grid
// (the platform grid may differ in size when the settings changed without
// display_setup).
Cell* cell_at(int index) {
    if (index < 0 || index >= total_cells()) return nullptr;
    auto& d = dos();
    // The index is split with the writer's width but the address below is built with the
    // platform's, so a cell keeps its row and column even when the two grids differ in width.
    int row = index / screen.cols, col = index % screen.cols;
    if (row >= d.video_rows() || col >= d.video_cols()) return nullptr;
    return d.video() + static_cast<size_t>(row) * d.video_cols() + col;
}

// Video memory as one block when it has the writer's size (the normal case,
// after display_setup), else null and callers go cell by cell.
Cell* whole_grid() {
    auto& d = dos();
    if (d.video_rows() != screen.rows || d.video_cols() != screen.cols) return nullptr;
    return d.video();
}

// Returns as soon as the bit has the wanted state, or after kRetracePolls reads without it;
// callers go on in either case and cannot tell which it was.
void wait_status(uint16_t port, uint8_t bit, bool set) {
    for (int i = 0; i < kRetracePolls; ++i) {
        if (((dos().port_in(port) & bit) != 0) == set) return;
    }
}

bool snow_on() { return screen.snow && direct(); }

// Blanks the display for a block write when snow avoidance is on. Each call needs its block_end,
// which writes cga_on back; a return between the two would leave the picture off.
void block_begin() {
    if (!snow_on()) return;
    wait_status(kCgaStatusPort, 0x08, true);
    dos().port_out(kCgaModePort, screen.cga_off);
}

void block_end() {
    if (snow_on()) dos().port_out(kCgaModePort, screen.cga_on);
}

// Fills the cells from..to - 1, clipped to the grid, so callers may pass an end beyond the last
// cell. An empty range returns before the display is switched off.
void fill_cells(int from, int to, uint16_t cell_value) {
    from = std::max(from, 0);
    to = std::min(to, total_cells());
    if (from >= to) return;
    block_begin();
    Cell value{static_cast<uint8_t>(cell_value & 0xFF), static_cast<uint8_t>(cell_value >> 8)};
    if (Cell* grid = whole_grid()) {
        std::fill(grid + from, grid + to, value);
    } else {
        for (int i = from; i < to; ++i) {
            if (Cell* c = cell_at(i)) *c = value;
        }
    }
    block_end();
}

void scroll_region() {
    int rows = screen.rows, cols = screen.cols;
    // With scroll_top at or past the last row nothing is copied and only the last row is blanked.
    int top = std::min<int>(screen.scroll_top, rows - 1);
    block_begin();
    if (Cell* grid = whole_grid()) {
        // The ranges overlap, but the destination starts a row before the source, so the forward
        // copy reads each cell before overwriting it. The slower loop below goes top down for the
        // same reason.
        std::copy(grid + (top + 1) * cols, grid + rows * cols, grid + top * cols);
    } else {
        for (int r = top; r + 1 < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                Cell* to = cell_at(r * cols + c);
                Cell* from = cell_at((r + 1) * cols + c);
                if (to && from) *to = *from;
            }
        }
    }
    block_end();
    fill_cells((rows - 1) * cols, rows * cols, screen.fill_cell);
}

// One row of scrolling as scr_room does it, without moving the hardware
// cursor.
void scroll_one() {
    if (direct()) {
        scroll_region();
    } else {
        screen.menu_shown = false;
    }
    // The cursor goes up with the text: on 80 columns cell 2000 becomes 1920. From the first row
    // it stops at 0, as the unsigned index would otherwise wrap.
    screen.cursor = screen.cursor >= screen.cols ? static_cast<uint16_t>(screen.cursor - screen.cols) : 0;
    // With scroll_top 0 the scroll takes the top rows along, so a menu there no longer stands; a
    // larger scroll_top keeps the rows above it in place.
    if (screen.scroll_top == 0) screen.menu_shown = false;
}

// Writes one character at the cursor and advances it. A cursor past the
// last cell scrolls once more first, so nothing lands outside the grid.
void put_cell(uint8_t ch, uint8_t attr) {
    if (screen.cursor >= total_cells()) scroll_one();
    if (direct()) {
        if (snow_on()) {
            // Waiting for the bit to go off and then on catches the start of an interval, not the
            // tail of one already running.
            wait_status(kCgaStatusPort, 0x01, false);
            wait_status(kCgaStatusPort, 0x01, true);
        }
        if (Cell* c = cell_at(screen.cursor)) *c = Cell{ch, attr};
    } else {
        dos().con_out(ch);
    }
    ++screen.cursor;
}

void report_spaces(int n) {
    static const char blanks[] = "                                ";
    while (n > 0) {
        // Blanks go out in pieces of at most the literal's length; the - 1 leaves out its
        // terminator.
        int k = std::min<int>(n, sizeof blanks - 1);
        report_write(blanks, static_cast<size_t>(k));
        n -= k;
    }
}

// The DOS method's blanking of n cells from the cursor: blanks inside a row,
// "clear to end of line" where the run reaches a row's end (so the last
// cell is never written and the console never scrolls), then the cursor is
// put back.
void dos_blank(int n) {
    int cols = screen.cols;
    int start = screen.cursor;
    int end = std::min(start + n, total_cells());
    char seq[32];
    // With 80 columns, cursor 70 and n 15, the first pass goes to row 1, column 71 and clears to
    // the end of the line, the second goes to row 2, column 1 and writes five blanks. The last
    // sequence returns to row 1, column 71, and screen.cursor never changes.
    for (int p = start; p < end;) {
        int row = p / cols;
        int row_end = (row + 1) * cols;
        int seg_end = std::min(end, row_end);
        std::snprintf(seq, sizeof seq, "\033[%d;%dH", row + 1, p % cols + 1);
        send(seq);
        if (seg_end == row_end) {
            send("\033[K");
        } else {
            for (int i = p; i < seg_end; ++i) dos().con_out(' ');
        }
        p = seg_end;
    }
    std::snprintf(seq, sizeof seq, "\033[%d;%dH", start / cols + 1, start % cols + 1);
    send(seq);
}

void puts_plain(const char* s, uint8_t attr) {
    for (; *s; ++s) {
        if (*s == '\n') {
            scr_newline(true);
        } else if (*s == '\f' || *s == '\t') {
            // The whole text is highlighted already.
        } else {
            put_cell(static_cast<uint8_t>(*s), attr);
        }
    }
}

}  // namespace

char* scratch = scratch_store;

// A null sink selects the capturing one, so report_write can call current_sink without a check.
void set_report_sink(report_sink sink) { current_sink = sink ? sink : capture_sink; }

report_sink current_report_sink() { return current_sink; }

void report_write(const char* text, size_t length) {
    if (length > 0) current_sink(text, length);
}

std::string& report_capture() { return captured_report; }

void display_setup(int16_t* method_ref) {
    // -1 asks for a method to be chosen: the first letter of TALDISP decides, in either case, and
    // an unset, empty or unknown value gives METHOD_DOS. The choice is written back through
    // method_ref, so a later call with the same variable keeps it.
    if (*method_ref == -1) {
        screen.cga_off = 0x01;
        screen.cga_on = 0x2D;
        screen.startup_method = METHOD_DOS;
        if (auto env = dos().get_env("TALDISP"); env && !env->empty()) {
            switch (std::toupper(static_cast<unsigned char>((*env)[0]))) {
            case 'C': screen.startup_method = METHOD_CGA; break;
            case 'E': screen.startup_method = METHOD_EGA; break;
            case 'M': screen.startup_method = METHOD_MDA; break;
            case 'V': screen.startup_method = METHOD_VGA; break;
            default: break;
            }
        }
        screen.startup_seg = segment_of(screen.startup_method);
        *method_ref = screen.startup_method;
    }

    settings.screen_method = static_cast<uint16_t>(*method_ref);
    screen.method = *method_ref;
    // The cursor is a 16-bit cell index: keep the grid within it.
    int rows = settings.screen_height, cols = settings.screen_width;
    // The standard size follows the terminal, never below it; any other
    // size set in the video settings holds.
    int term_rows = 0, term_cols = 0;
    // Decided from the configured size before the terminal's is looked at; follow_terminal relies
    // on this flag at later clears.
    screen.follows_terminal = rows == kStandardRows && cols == kStandardCols;
    if (screen.follows_terminal && dos().terminal_size(term_rows, term_cols)) {
        rows = std::max(rows, term_rows);
        cols = std::max(cols, term_cols);
    }
    // At most 255 * 255 = 65025 cells, so even the index one past the last cell fits the 16-bit
    // cursor.
    screen.rows = static_cast<uint16_t>(std::clamp<int>(rows, 1, 255));
    screen.cols = static_cast<uint16_t>(std::clamp<int>(cols, 1, 255));
    screen.video_seg = segment_of(screen.method);
    screen.centre_col = static_cast<uint16_t>(screen.cols / 2);
    screen.snow = settings.cga_snow != 0;
    if (dos().video_rows() != screen.rows || dos().video_cols() != screen.cols)
        dos().video_resize(screen.rows, screen.cols);
    // A cursor left over from a larger grid would lie outside this one, so it goes to the top
    // left.
    if (screen.cursor >= total_cells()) screen.cursor = 0;

    if (settings.size_via_bios && settings.size_video_ax != 0) {
        dos().bios_video(settings.use_color ? 3 : 2, 0);
        dos().bios_video(settings.size_video_ax, 0);
    }
    // Has to follow the choice of method, which decides how the border colour is set. It leaves
    // attr_class alone and sends a DOS console no text colour; the set_attr after it does both.
    apply_colours(1);
    set_attr(COLOUR_NORMAL);
}

// Builds a PC attribute with the text colour in the low bits and the background times 16.
// Foreground 7 on background 4 gives 7 + 16 * 1 = 0x17, and style 1 makes it 0x1F. An entry out of
// range gets 0x07.
uint8_t attr_of_class(int entry) {
    if (entry < 0 || entry > COLOUR_BORDER) return 0x07;
    const colour_entry& e = settings.colours[entry];
    int a = kColourMap[e.fg & 7] + 16 * kColourMap[e.bg & 7];
    switch (e.style) {
    case 1: a += 0x08; break;
    case 2: a += 0x80; break;
    case 3: a += 0x88; break;
    default: break;
    }
    return static_cast<uint8_t>(a);
}

void apply_colours(int with_mode) {
    // The border stops the loop because it is no text attribute: it goes to the hardware below, or
    // into set_attr's sequence with the DOS method.
    for (int i = COLOUR_NORMAL; i < COLOUR_BORDER; ++i) screen.class_attr[i] = attr_of_class(i);
    screen.attr = screen.class_attr[COLOUR_NORMAL];
    screen.fill_cell = static_cast<uint16_t>(screen.attr * 256 + 0x20);
    const colour_entry& border = settings.colours[COLOUR_BORDER];
    switch (screen.method) {
    case METHOD_DOS:
        if (with_mode == 1) send(settings.use_color ? "\033[=3h" : "\033[=2h");
        break;
    case METHOD_CGA:
        // Kept in cga_on too, since block_end writes that value after every block when snow
        // avoidance is on.
        screen.cga_on = settings.use_color ? 0x29 : 0x2D;
        dos().port_out(kCgaColourPort, static_cast<uint8_t>(attr_of_class(COLOUR_BORDER) + 0x30));
        dos().port_out(kCgaModePort, screen.cga_on);
        break;
    case METHOD_EGA:
    case METHOD_VGA:
        // The value read is not needed: reading the status port resets the attribute controller,
        // so that the next write to its port is taken as an index and the one after as the value.
        dos().port_in(settings.use_color ? kCgaStatusPort : kMonoStatusPort);
        dos().port_out(kAttrControllerPort, 0x31);
        dos().port_out(kAttrControllerPort,
                       static_cast<uint8_t>(kColourMap[border.fg & 7] + 8 * kColourMap[border.bg & 7]));
        break;
    default: break;
    }
}

void set_attr(colour_index cls) {
    screen.attr_class = cls;
    if (direct()) {
        if (cls >= COLOUR_NORMAL && cls < COLOUR_BORDER) screen.attr = screen.class_attr[cls];
        return;
    }
    if (cls < COLOUR_NORMAL || cls > COLOUR_BORDER) return;
    const colour_entry& e = settings.colours[cls];
    unsigned first = 0, second = 0;
    switch (e.style) {
    case 1: first = second = 1; break;
    case 2: first = second = 5; break;
    case 3: first = 1, second = 5; break;
    default: break;
    }
    char seq[64];
    // The settings number colours as the escape sequences do, so they go out without kColourMap.
    // Style 3 with foreground 7, background 4 and border 0 sends 0;1;5;37;44;50. The leading 0
    // drops the previous role's style, and a plain style merely repeats it.
    std::snprintf(seq, sizeof seq, "\033[0;%u;%u;3%u;4%u;5%um", first, second, e.fg & 7u, e.bg & 7u,
                  settings.colours[COLOUR_BORDER].fg & 7u);
    send(seq);
}

// Mode 0 clears the raw bit, 1 sets it and 2 restores what the first successful query found.
// Without raw_mode in the settings nothing happens, nor does a restore with nothing saved.
void console_mode(int mode) {
    if (!settings.raw_mode || mode < 0 || mode > 2) return;
    if (mode == 2 && !console_saved) return;
    uint16_t info = 0;
    if (dos().dev_info_get(info) != 0) {
        show_msg("Error getting raw/cooked mode", 0);
        return;
    }
    // Saved before the first change, so mode 2 brings back the state from before this code touched
    // it, however many calls came between.
    if (!console_saved) {
        console_first = static_cast<uint8_t>(info & 0xFF);
        console_saved = true;
    }
    uint8_t value = static_cast<uint8_t>(info & 0xFF);
    if (mode == 0) value = static_cast<uint8_t>(value & ~0x20);
    if (mode == 1) value = static_cast<uint8_t>(value | 0x20);
    if (mode == 2) value = console_first;
    if (dos().dev_info_set(value) != 0) show_msg("Error setting raw/cooked mode", 0);
    scr_cursor(1);
}

namespace {

// A standard screen takes the terminal's size whenever it is cleared, so it
// follows a resize from the next clear on (a menu, a new page).
void follow_terminal() {
    int term_rows = 0, term_cols = 0;
    if (!screen.follows_terminal || !dos().terminal_size(term_rows, term_cols)) return;
    // Each dimension is judged alone: a terminal wider but lower than the standard gives its own
    // width and the standard height.
    const int rows = std::clamp(std::max(kStandardRows, term_rows), 1, 255);
    const int cols = std::clamp(std::max(kStandardCols, term_cols), 1, 255);
    if (rows == screen.rows && cols == screen.cols) return;
    screen.rows = static_cast<uint16_t>(rows);
    screen.cols = static_cast<uint16_t>(cols);
    screen.centre_col = static_cast<uint16_t>(cols / 2);
    // A new width gives every cell index another place on the screen, so this suits a moment when
    // the contents and the cursor are about to be reset, as in scr_clear.
    dos().video_resize(rows, cols);
}

}  // namespace

void scr_clear(bool to_screen) {
    if (!to_screen) return;
    // Comes before the fill, which has to cover the new size.
    follow_terminal();
    // Blanks take the attribute in force at the clear, and later fills and scrolls keep using it
    // even after set_attr selects another role.
    screen.fill_cell = static_cast<uint16_t>(screen.attr * 256 + 0x20);
    if (direct()) {
        fill_cells(0, total_cells(), screen.fill_cell);
    } else {
        send("\033[2J");
    }
    screen.cursor = 0;
    screen.next_line = screen.menu_bottom = screen.scroll_top = 0;
    screen.below_menu = screen.menu_shown = false;
}

void scr_clear_eol(bool to_screen) {
    if (!to_screen || screen.cursor >= total_cells()) return;
    if (direct()) {
        // With 80 columns and the cursor at 170 the row ends before cell 240, so cells 170 to 239
        // are blanked. The cursor stays where it is.
        int row_end = (screen.cursor / screen.cols + 1) * screen.cols;
        fill_cells(screen.cursor, row_end, screen.fill_cell);
    } else {
        send("\033[K");
    }
}

// Clears rows first..last inclusive, cut to the screen, and leaves the cursor at the start of row
// first, ready for new text there.
void scr_clear_lines(int first, int last) {
    for (int row = std::max(first, 0); row <= last && row < screen.rows; ++row) {
        scr_goto(0, row, true);
        scr_clear_eol(true);
    }
    scr_goto(0, first, true);
}

void scr_blank(int n, bool to_screen) {
    if (n <= 0 || !to_screen || screen.cursor >= total_cells()) return;
    if (direct()) {
        fill_cells(screen.cursor, screen.cursor + n, screen.fill_cell);
    } else {
        dos_blank(n);
    }
}

void scr_goto(int col, int row, bool to_screen) {
    if (!to_screen) return;
    row = std::clamp(row, 0, screen.rows - 1);
    col = std::max(col, 0);
    // A column beyond the width runs on into the next rows: row 1, column 85 on 80 columns is cell
    // 165, row 2, column 5. rewrite_from counts on this for a field that wraps.
    long index = static_cast<long>(row) * screen.cols + col;
    screen.cursor = static_cast<uint16_t>(std::min<long>(index, total_cells()));
    if (!direct()) {
        char seq[40];
        std::snprintf(seq, sizeof seq, "\033[%d;%dH", row + 1, std::min(col, 9998) + 1);
        send(seq);
    }
}

// A cursor just past the last cell gives row screen.rows and column 0, so the row is not certain
// to be on the screen.
void scr_where(int& row, int& col) {
    row = screen.cursor / screen.cols;
    col = screen.cursor % screen.cols;
}

void scr_newline(bool to_screen) {
    if (!to_screen) {
        report_write("\n", 1);
        return;
    }
    // A next row below the screen scrolls now, as the console does at the
    // line feed, so a field placed at the cursor afterwards stays visible.
    int next = (screen.cursor / screen.cols + 1) * screen.cols;
    screen.cursor = static_cast<uint16_t>(std::min(next, total_cells()));
    // The console scrolls by itself at this line feed when it stands on the last row; scr_room
    // then only brings the cursor index and menu state up to date.
    if (!direct()) send("\r\n");
    // On 25 rows of 80 a newline from cell 1930 gives 2000, the cell count, so even a request for
    // no room scrolls and the cursor ends at 1920.
    scr_room(0);
    // Long output shows as it goes; the platform throttles this.
    dos().refresh(false);
}

void scr_cr() {
    screen.cursor = static_cast<uint16_t>(screen.cursor - screen.cursor % screen.cols);
    if (!direct()) dos().con_out('\r');
}

// Moves to the first free row at or below next_line. A cursor in row 5, column 12 with next_line 3
// makes it 6, while column 0 would make it 5, since that row is still unused.
void scr_next_line() {
    int row = 0, col = 0;
    scr_where(row, col);
    if (row >= screen.next_line) screen.next_line = static_cast<uint16_t>(row + (col > 0 ? 1 : 0));
    scr_room(screen.cols);
    // scr_goto clamps the row, so a next_line of 25 on a 25-row screen lands on row 24.
    scr_goto(0, screen.next_line, true);
}

// Scrolls at most one row, whatever n is; a longer text gets its further scrolls from put_cell.
// Reaching the end exactly counts too: with 2000 cells, ten characters at 1990 scroll first, so
// the cursor does not end up past the grid.
void scr_room(int n) {
    if (static_cast<long>(screen.cursor) + std::max(n, 0) >= total_cells()) scroll_one();
    scr_cursor(1);
}

void scr_cursor(int flag) {
    if (!flag || !direct()) return;
    // The cursor may stand one past the last cell, where the hardware cursor cannot go, so it is
    // shown on the last cell.
    int index = std::min<int>(screen.cursor, total_cells() - 1);
    dos().bios_set_cursor(index / screen.cols, index % screen.cols);
}

void scr_putc(char ch, bool to_screen) {
    if (!to_screen) {
        report_write(&ch, 1);
        return;
    }
    scr_room(1);
    put_cell(static_cast<uint8_t>(ch), screen.attr);
}

// A form feed starts highlighting and a tab ends it; neither takes a cell. With the direct methods
// the highlight lasts no longer than the call, while the DOS method keeps the role until a tab or
// another set_attr. A report gets the text with these marks still in it.
void scr_puts(const char* s, bool to_screen) {
    size_t length = std::strlen(s);
    if (!to_screen) {
        report_write(s, length);
        return;
    }
    scr_room(static_cast<int>(std::min<size_t>(length, 0xFFFF)));
    uint8_t normal = screen.attr;
    uint8_t current = normal;
    for (; *s; ++s) {
        switch (*s) {
        case '\n': scr_newline(true); break;
        case '\f':
            if (direct())
                current = screen.class_attr[COLOUR_HIGHLIGHT];
            else
                set_attr(COLOUR_HIGHLIGHT);
            break;
        case '\t':
            if (direct())
                current = normal;
            else
                set_attr(COLOUR_NORMAL);
            break;
        default: put_cell(static_cast<uint8_t>(*s), current); break;
        }
    }
}

// Highlights the whole text, newlines included. The DOS method ends in the normal role whatever
// was set before; the direct methods leave screen.attr untouched.
void scr_puts_hl(const char* s) {
    scr_room(static_cast<int>(std::min<size_t>(std::strlen(s), 0xFFFF)));
    if (!direct()) set_attr(COLOUR_HIGHLIGHT);
    puts_plain(s, screen.class_attr[COLOUR_HIGHLIGHT]);
    if (!direct()) set_attr(COLOUR_NORMAL);
}

void scr_line(const char* s, bool to_screen) {
    scr_puts(s, to_screen);
    scr_newline(to_screen);
}

// Exactly count arguments of type const char* have to follow, none of them null: the compiler does
// not check them and scr_puts measures each one.
void scr_strings(bool to_screen, int count, ...) {
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) scr_puts(va_arg(args, const char*), to_screen);
    va_end(args);
}

// Fills exactly width cells: "ABC" in 8 gives three characters and five blanks, and a longer text
// is cut. Unlike scr_puts it gives control characters no meaning, so each takes a cell.
void scr_field(int width, const char* s, bool to_screen) {
    if (width <= 0) return;
    int length = static_cast<int>(std::min<size_t>(std::strlen(s), static_cast<size_t>(width)));
    if (!to_screen) {
        report_write(s, static_cast<size_t>(length));
        report_spaces(width - length);
        return;
    }
    scr_room(width);
    for (int i = 0; i < length; ++i) put_cell(static_cast<uint8_t>(s[i]), screen.attr);
    for (int i = length; i < width; ++i) put_cell(' ', screen.attr);
}

void scr_field_hl(int width, const char* s) {
    if (width <= 0) return;
    int length = static_cast<int>(std::min<size_t>(std::strlen(s), static_cast<size_t>(width)));
    scr_room(width);
    if (!direct()) set_attr(COLOUR_HIGHLIGHT);
    for (int i = 0; i < length; ++i) put_cell(static_cast<uint8_t>(s[i]), screen.class_attr[COLOUR_HIGHLIGHT]);
    if (!direct()) set_attr(COLOUR_NORMAL);
    // The padding has the background's attribute, so only the text itself stands out.
    for (int i = length; i < width; ++i) put_cell(' ', fill_attr());
}

// A positive n writes blanks over what is there. A negative one moves back without erasing, no
// further than the first cell, which lets get_letter show a default and have the typed key replace
// it; in a report it does nothing.
void scr_skip(int n, bool to_screen) {
    if (n > 0) {
        if (!to_screen) {
            report_spaces(n);
            return;
        }
        scr_room(n);
        for (int i = 0; i < n; ++i) put_cell(' ', fill_attr());
    } else if (n < 0 && to_screen) {
        int back = std::min<int>(-n, screen.cursor);
        screen.cursor = static_cast<uint16_t>(screen.cursor - back);
        if (!direct()) {
            for (int i = 0; i < back; ++i) dos().con_out('\b');
        }
    }
}

// Recolours n cells from the cursor, at least one, keeping their characters and the cursor. The
// DOS method cannot change a colour without rewriting the text, so it shows no bar.
void scr_bar(int n) {
    if (!direct()) return;
    if (n <= 0) n = 1;
    int end = std::min(screen.cursor + n, total_cells());
    for (int i = screen.cursor; i < end; ++i) {
        if (Cell* c = cell_at(i)) c->attr = screen.class_attr[COLOUR_BAR];
    }
}

namespace {

// Right-aligned in width cells when width > 0, left-aligned in -width cells
// when below 0.
int write_number(long value, int width, bool to_screen) {
    char digits[24];
    int length = std::snprintf(digits, sizeof digits, "%ld", value);
    std::string text;
    if (width > length) text.append(static_cast<size_t>(width - length), ' ');
    text += digits;
    if (-width > length) text.append(static_cast<size_t>(-width - length), ' ');
    scr_puts(text.c_str(), to_screen);
    return length;
}

}  // namespace

// A negative width counts as 0 here, so left alignment is open to scr_int alone.
int scr_long(int32_t value, int width, bool to_screen) { return write_number(value, std::max(width, 0), to_screen); }

int scr_int(int16_t value, int width, bool to_screen) { return write_number(value, width, to_screen); }

void beep() {
    if (!settings.alarm_off) dos().con_out(7);
}

int show_msg(const char* text, int flags) {
    screen.below_menu = true;
    if (!(flags & MSG_NO_BEEP)) beep();
    if (flags & MSG_STATUS) {
        // Scrolls first when the last row is in use: on 25 rows of 80, a cursor at 1921 plus 79
        // reaches 2000, while one at 1920, the row's start, does not.
        scr_room(screen.cols - 1);
        scr_goto(0, screen.rows - 1, true);
    } else if (!(flags & MSG_AT_CURSOR)) {
        scr_next_line();
        // The next message then goes below this one even if the cursor has been moved up in
        // between.
        ++screen.next_line;
    }
    scr_puts_hl(text);
    scr_clear_eol(true);
    if (flags & MSG_NO_WAIT) return 0;
    scr_puts_hl(" - hit any key");
    uint16_t key = get_key();
    if (key == KEY_CTRL_C) abort_flag = true;
    // Only a status message that waits returns its key. It leaves before the newline, which on the
    // last row would scroll the screen.
    if (flags & MSG_STATUS) return key;
    scr_newline(true);
    return 0;
}

// Cuts trailing spaces in place, no tabs or other white space, and returns the new length; a text
// of spaces alone becomes empty.
int trim_blanks(char* s) {
    size_t length = std::strlen(s);
    while (length > 0 && s[length - 1] == ' ') --length;
    s[length] = 0;
    return static_cast<int>(length);
}

// count includes dest, so count - 1 strings follow, and dest must already hold a terminated text.
// max_len leaves out the terminator, so dest needs max_len + 1 bytes: "AB" with "CDEF" and "GHIJ"
// at max_len 8 becomes "ABCDEFGH". The result points at the terminator.
char* cat_strings(int count, size_t max_len, char* dest, ...) {
    size_t length = std::strlen(dest);
    va_list args;
    va_start(args, dest);
    for (int i = 1; i < count; ++i) {
        const char* src = va_arg(args, const char*);
        while (*src && length < max_len) dest[length++] = *src++;
    }
    va_end(args);
    dest[length] = 0;
    return dest + length;
}

// Resets only the state kept here; the platform's video grid and the console's raw mode stay as
// they are, and the next console_mode call saves the mode afresh.
void reset_screen() {
    screen = Screen{};
    abort_flag = escape_flag = false;
    scratch = scratch_store;
    std::memset(scratch_store, 0, sizeof scratch_store);
    current_sink = capture_sink;
    captured_report.clear();
    console_saved = false;
    console_first = 0;
}

}  // namespace tal
