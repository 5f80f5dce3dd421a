// The menu tables of the main program, item by item.
#include <array>
#include <string>

#include "app/menu.h"
#include "config/settings.h"

namespace tal {

namespace {

// Gives the control code of a capital letter: 'F' is 70 and '@' is 64, so ctrl('F') is 6. A small
// letter would give a printable character instead, 'f' giving 38.
constexpr uint8_t ctrl(char c) { return static_cast<uint8_t>(c - '@'); }

// Usable in constant expressions, so label widths follow the label text and need no upkeep when a
// label changes. The count is 8 bits wide and wraps at 256; the pointer must not be null.
constexpr uint8_t length_of(const char* s) {
    uint8_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The tables are laid out a row per item, as the menus read; clang-format
// would wrap them.
// clang-format off
// A title item: label at row 1; box columns relative to the centre, rows.
constexpr menu_item title(const char* label, int col, int box_left, int box_right, int box_top,
                          int box_bottom, int start) {
    // The title reuses the link fields of an ordinary item for its frame, and the arguments are
    // not in the order of the fields: left and right come first here, while the record wants left,
    // top, right, bottom. For the main menu, -36, 36, 0, 16 ends up as up -36, down 0, left 36 and
    // right 16. The start item goes into `current`, which later calls overwrite.
    return menu_item{label, 0, 0, static_cast<int8_t>(col), 0, 1, length_of(label), static_cast<uint8_t>(start),
                     static_cast<int8_t>(box_left), static_cast<uint8_t>(box_top),
                     static_cast<int8_t>(box_right), static_cast<uint8_t>(box_bottom), 0, 0, 0, ITEM_LABEL,
                     nullptr, nullptr};
}

// The argument order differs from the record: key and highlight come first, then the place on the
// screen, then the links. up, down, left and right are indices into the same table, headings and
// title counted, so inserting an item shifts every later index and each link to those items must
// be changed by hand. hl_start counts from 0 within the label: in "Push to DOS" 10 is the final S,
// the hot key.
constexpr menu_item item(const char* label, uint8_t key, int hl_start, int hl_len, int row, int col,
                         int value_col, int value_width, int up, int down, int left, int right, uint8_t type,
                         void* data = nullptr, void* extra = nullptr) {
    // The casts narrow without a check. Columns are signed because they count from the centre;
    // rows, widths and most links are unsigned bytes.
    return menu_item{label, 0, key, static_cast<int8_t>(col), static_cast<int8_t>(value_col),
                     static_cast<uint8_t>(row), length_of(label), 0, static_cast<int8_t>(up),
                     static_cast<uint8_t>(down), static_cast<int8_t>(left), static_cast<uint8_t>(right),
                     static_cast<uint8_t>(hl_start), static_cast<uint8_t>(hl_len),
                     static_cast<uint8_t>(value_width), type, data, extra};
}

// A heading: its `right` is 0, which makes it not selectable. It still takes up an index, so the
// links of the items around it have to step across it.
constexpr menu_item text(const char* label, int row, int col) {
    return item(label, 0, 0, 0, row, col, 0, 0, 0, 0, 0, 0, ITEM_LABEL);
}

// Works on a copy and returns it, so it can wrap an item inside the table's initialiser. The mark
// belongs on the final entry of the array, wherever that entry stands on the screen; items added
// after it would lie beyond the end of the menu.
constexpr menu_item last(menu_item m) {
    m.last = 1;
    return m;
}

// Action codes and parameter words, passed by address.
// Every code's own word, so an item can point at it.
constexpr auto make_codes() {
    std::array<uint16_t, ACTION_COUNT> codes{};
    // Each element holds its own index, so &A[ACTION_GETTAL] points at a word containing 9.
    for (uint16_t i = 0; i < ACTION_COUNT; ++i) codes[i] = i;
    return codes;
}
// Not const, because the items keep these addresses in plain void pointers. The words are shared
// by all the tables here, so writing to one would change every item that points at it.
std::array<uint16_t, ACTION_COUNT> A = make_codes();
// Shared parameter words 0 to 6. An item that needs a larger number needs a longer array first.
uint16_t P[7] = {0, 1, 2, 3, 4, 5, 6};

// Used by the archive readers that are ITEM_CHOICE. The readers for LBR, LZH, LZS and GIF are
// ITEM_YES_NO and do without the third answer.
const char* no_yes_comments[] = {" NO", "YES", "Only comments", ""};
const char* methods[] = {"DOS", "MDA", "CGA", "EGA", "VGA", ""};
const char* name_styles[] = {"FN  EXT", "FN.EXT", ""};
const char* date_styles[] = {"mm/dd/yy", "dd/mm/yy", "yy/mm/dd", "01-Jan-87", ""};
// Serves both the archive file delimiter and the comment delimiter, so a change to this list shows
// up in two items of output_format_menu.
const char* delimiters[] = {"none", "(...)", "<...>", "[...]", ""};

// A short name for the tables. They store addresses inside settings, so a menu edits the live
// values and keeps no copy of its own.
Settings& s = settings;
// The type is lost on the way into the item, so whoever reads the list back must cast it to const
// char** again. For ITEM_CHOICE the list goes into `data` and the setting into `extra`; the other
// editing types have the setting in `data`.
void* choice(const char** list) { return static_cast<void*>(list); }
// The index is one of the READER_ constants and is not checked here.
void* reader(int index) { return &s.reader_flags[index]; }

}  // namespace

// Two columns, with the items numbered down the left one first. Vertical links step across
// headings: Push to DOS is item 7 and goes down to 9 because 8 is the heading of the configuration
// options, and Purge at 20 goes to Quit at 22. The menu starts at 2 because 1 is a heading. Pairs
// such as Get and ^G, N and ^N or Quit and ^Q run the same command and differ only in the
// parameter word. Items without such a word run with parameter 0.
menu_item main_menu[] = {
    title("Tallyvol Main Menu", -9, -36, 36, 0, 16, 2),
    text("Output and DOS", 3, -34),
    item("^F quick find", ctrl('F'), 0, 2, 4, -32, 0, 0, 2, 3, 2, 13, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[1]),
    item("Print and other output menu", 'P', 0, 1, 5, -32, 0, 0, 2, 4, 3, 14, ITEM_SUBMENU, listing_menu),
    item("Write database to disk", 'W', 0, 1, 6, -32, 0, 0, 3, 5, 4, 15, ITEM_COMMAND, &A[ACTION_SAVE_DATABASE]),
    item("Display statistics", 'D', 0, 1, 7, -32, 0, 0, 4, 6, 5, 16, ITEM_COMMAND, &A[ACTION_STATISTICS]),
    item("^D - list directory", ctrl('D'), 0, 2, 8, -32, 0, 0, 5, 7, 6, 17, ITEM_COMMAND, &A[ACTION_LIST_DIRECTORY]),
    item("Push to DOS", 'S', 10, 1, 9, -32, 0, 0, 6, 9, 7, 18, ITEM_COMMAND, &A[ACTION_PUSH_TO_DOS]),
    text("Configuration options", 11, -34),
    item("Get or merge database", 'G', 0, 1, 12, -32, 0, 0, 7, 10, 9, 9, ITEM_COMMAND, &A[ACTION_GETTAL], &P[0]),
    item("^G get database and CNF file", ctrl('G'), 0, 2, 13, -32, 0, 0, 9, 11, 10, 21, ITEM_COMMAND, &A[ACTION_GETTAL], &P[1]),
    item("Change cOnfiguration info", 'O', 8, 1, 14, -32, 0, 0, 10, 11, 11, 22, ITEM_SUBMENU, primary_config_menu),
    text("Database maintenance options", 3, 4),
    item("Add or label disks", 'A', 0, 1, 4, 6, 0, 0, 12, 14, 2, 13, ITEM_SUBMENU, indexing_menu),
    item("Add/modify Comments", 'C', 11, 1, 5, 6, 0, 0, 13, 15, 3, 14, ITEM_COMMAND, &A[ACTION_ADDCOM], &P[0]),
    item("Import comments", 'I', 0, 1, 6, 6, 0, 0, 14, 16, 4, 15, ITEM_COMMAND, &A[ACTION_TALIMPORT]),
    item("ReName a disk in database", 'N', 2, 1, 7, 6, 0, 0, 15, 17, 5, 16, ITEM_COMMAND, &A[ACTION_RENAME_DISK], &P[1]),
    item("^N rename with mixed case", ctrl('N'), 0, 2, 8, 6, 0, 0, 16, 18, 6, 17, ITEM_COMMAND, &A[ACTION_RENAME_DISK], &P[0]),
    item("Remove disks", 'R', 0, 1, 9, 6, 0, 0, 17, 19, 7, 18, ITEM_COMMAND, &A[ACTION_REMOVE_DISKS]),
    item("^R remove all disks", ctrl('R'), 0, 2, 10, 6, 0, 0, 18, 20, 19, 19, ITEM_COMMAND, &A[ACTION_CLEAR_DATABASE]),
    item("Purge duplicate Volumes", 'V', 16, 1, 11, 6, 0, 0, 19, 22, 8, 20, ITEM_COMMAND, &A[ACTION_PURGE_DUPS]),
    text("Program termination", 13, 4),
    item("Quit", 'Q', 0, 1, 14, 6, 0, 0, 20, 23, 11, 22, ITEM_COMMAND, &A[ACTION_RETURN_TO_DOS], &P[0]),
    last(item("^Q quick quit", ctrl('Q'), 0, 2, 15, 6, 0, 0, 22, 23, 23, 23, ITEM_COMMAND, &A[ACTION_RETURN_TO_DOS], &P[1])),
};

// The first seven items all run list_files and differ only in the word, which does not follow the
// order on the screen: from the top it is 3, 0, 1, 2, 5, 6, 4. Changing a word therefore changes
// what the item lists, not where it stands. Multi-column printing and Disk Covers share
// list_columns in the same way, with 3 and 2. The quick find is the same command and word as in
// the main menu.
menu_item listing_menu[] = {
    title("File/volume listing Menu", -12, -34, 34, 0, 13, 1),
    item("Select/sort/Print", 'P', 12, 1, 3, -30, 0, 0, 1, 2, 1, 10, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[3]),
    item("Find a file", 'F', 0, 1, 4, -30, 0, 0, 1, 3, 2, 2, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[0]),
    item("^F quick find", ctrl('F'), 0, 2, 5, -30, 0, 0, 2, 4, 3, 11, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[1]),
    item("Zippy text search", 'Z', 0, 1, 6, -30, 0, 0, 3, 5, 4, 12, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[2]),
    item("Duplicate files", 'D', 0, 1, 7, -30, 0, 0, 4, 6, 5, 13, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[5]),
    item("Unique files", 'U', 0, 1, 8, -30, 0, 0, 5, 7, 6, 14, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[6]),
    item("Files not Backed up", 'B', 10, 1, 9, -30, 0, 0, 6, 8, 7, 15, ITEM_COMMAND, &A[ACTION_LIST_FILES], &P[4]),
    item("List Volumes", 'V', 5, 1, 11, -30, 0, 0, 7, 9, 8, 16, ITEM_COMMAND, &A[ACTION_VOLLIST], &P[0]),
    item("^V quick volume list", ctrl('V'), 0, 2, 12, -30, 0, 0, 8, 9, 9, 17, ITEM_COMMAND, &A[ACTION_QUICK_VOLUMES]),
    text("Options requiring printer config file", 3, -6),
    item("Multi-column printing", 'M', 0, 1, 5, -2, 0, 0, 11, 12, 3, 11, ITEM_COMMAND, &A[ACTION_MULTI_COLUMN], &P[3]),
    item("MulTi-column dup/unique/no backup", 'T', 3, 1, 6, -2, 0, 0, 11, 13, 4, 12, ITEM_COMMAND, &A[ACTION_CHOOSE_DUB]),
    item("Disk Covers", 'C', 5, 1, 7, -2, 0, 0, 12, 14, 5, 13, ITEM_COMMAND, &A[ACTION_MULTI_COLUMN], &P[2]),
    item("Disk Labels", 'L', 5, 1, 8, -2, 0, 0, 13, 15, 6, 14, ITEM_COMMAND, &A[ACTION_DISK_LABELS]),
    item("REad printer definition file", 'E', 1, 1, 9, -2, 0, 0, 14, 16, 7, 15, ITEM_COMMAND, &A[ACTION_PRINTER_DEFINITIONS], &P[1]),
    item("COnfiguration menu", 'O', 1, 1, 11, -2, 0, 0, 15, 17, 8, 16, ITEM_SUBMENU, primary_config_menu),
    last(item("Return to main menu", 'R', 0, 1, 12, -2, 0, 0, 16, 17, 9, 17, ITEM_RETURN)),
};

// The return item is number 6, in the middle of the table; the end mark sits on the last entry,
// which is an ordinary setting. The start directory is edited from its third character on, so the
// first two cannot be changed here. Its field is 54 wide from column -15 and so ends at 38, just
// inside the frame at 39. Many of these settings, the two indexing drives among them, also appear
// in indexing_config_menu, and both menus edit the same variable.
menu_item indexing_menu[] = {
    title("Tallyvol Indexing Menu", -11, -40, 39, 0, 15, 1),
    item("Start Indexing", 'I', 6, 1, 3, -38, 0, 0, 1, 2, 1, 12, ITEM_COMMAND, &A[ACTION_DISKADD], &P[0]),
    item("Dummy entry index", 'D', 0, 1, 4, -38, 0, 0, 1, 3, 2, 13, ITEM_COMMAND, &A[ACTION_DISKADD], &P[1]),
    item("^D list directory", ctrl('D'), 0, 2, 5, -38, 0, 0, 2, 4, 3, 14, ITEM_COMMAND, &A[ACTION_LIST_DIRECTORY]),
    item("Label disk", 'L', 0, 1, 6, -38, 0, 0, 3, 5, 4, 15, ITEM_COMMAND, &A[ACTION_LABEL_DISK]),
    item("COnfiguration menu", 'O', 1, 1, 7, -38, 0, 0, 4, 6, 5, 16, ITEM_SUBMENU, primary_config_menu),
    item("Return to main menu", 'R', 0, 1, 8, -38, 0, 0, 5, 7, 6, 17, ITEM_RETURN),
    item("First indexing drive", 'F', 0, 1, 10, -38, -15, 2, 6, 8, 7, 19, ITEM_DRIVE, &s.index_drive_1),
    item("Second indexing drive", 'S', 0, 1, 11, -38, -15, 2, 7, 9, 8, 20, ITEM_DRIVE, &s.index_drive_2),
    item("LaBeling drive", 'B', 2, 1, 12, -38, -15, 2, 8, 10, 9, 21, ITEM_DRIVE, &s.label_drive),
    item("Indexing sTarts from", 'T', 10, 1, 13, -38, -15, 54, 9, 11, 10, 22, ITEM_STRING, s.start_dir + 2),
    item("Auto-category strinG", 'G', 19, 1, 14, -38, -15, 25, 10, 11, 11, 11, ITEM_STRING, s.auto_category_text),
    item("Ask before replacing", 'A', 0, 1, 3, -1, 34, 3, 12, 13, 1, 12, ITEM_YES_NO, &s.ask_replace),
    item("Auto-Comment", 'C', 5, 1, 4, -1, 34, 3, 12, 14, 2, 13, ITEM_YES_NO, &s.auto_comment),
    item("AUto-category", 'U', 1, 1, 5, -1, 34, 3, 13, 15, 3, 14, ITEM_YES_NO, &s.auto_category),
    item("Make .ID entries", 'M', 0, 1, 6, -1, 34, 3, 14, 16, 4, 15, ITEM_YES_NO, &s.make_id_entries),
    item("DummY entries include subdir tree", 'Y', 4, 1, 7, -1, 34, 3, 15, 17, 5, 16, ITEM_YES_NO, &s.dummy_tree),
    item("Query archive extraction", 'Q', 0, 1, 8, -1, 34, 3, 16, 18, 6, 17, ITEM_YES_NO, &s.ask_extract),
    item("Index Hidden files", 'H', 6, 1, 9, -1, 34, 3, 17, 19, 18, 18, ITEM_YES_NO, &s.index_hidden),
    item("Ignore bacKed up files", 'K', 10, 1, 10, -1, 34, 3, 18, 20, 7, 19, ITEM_YES_NO, &s.ignore_backed_up),
    last(item("Extract archive comments", 'E', 0, 1, 11, -1, 34, 3, 19, 21, 8, 20, ITEM_YES_NO, &s.extract_comments)),
};

// One column, so left and right name the item itself and those keys stay put; the first item's up
// and the last item's down do the same, so the bar does not wrap round. The main, listing and
// indexing menus all open this one table, so its current item is shared between them. The return
// item carries a command like a command item does, set_limits with the word 5, the same as the
// return item of size_limits_menu.
menu_item primary_config_menu[] = {
    title("Primary Configuration Menu", -13, -18, 19, 0, 17, 12),
    item("Printer configuration", 'P', 0, 1, 3, -16, 0, 0, 1, 2, 1, 1, ITEM_SUBMENU, printer_menu),
    item("SiZe limits", 'Z', 2, 1, 4, -16, 0, 0, 1, 3, 2, 2, ITEM_SUBMENU, size_limits_menu),
    item("Indexing options", 'I', 0, 1, 5, -16, 0, 0, 2, 4, 3, 3, ITEM_SUBMENU, indexing_config_menu),
    item("Screen, keyboard and Miscellaneous", 'M', 21, 1, 6, -16, 0, 0, 3, 5, 4, 4, ITEM_SUBMENU, screen_menu),
    item("Default sorting/selection options", 'D', 0, 1, 7, -16, 0, 0, 4, 6, 5, 5, ITEM_SUBMENU, sort_select_menu),
    item("Keyboard macros", 'K', 0, 1, 8, -16, 0, 0, 5, 7, 6, 6, ITEM_COMMAND, &A[ACTION_MACROS], &P[1]),
    item("Configured Exception list", 'E', 11, 1, 9, -16, 0, 0, 6, 8, 7, 7, ITEM_LIST, &s.exception_list),
    item("Which fields to print", 'W', 0, 1, 10, -16, 0, 0, 7, 9, 8, 8, ITEM_SUBMENU, output_fields_menu),
    item("Output Format", 'F', 7, 1, 11, -16, 0, 0, 8, 10, 9, 9, ITEM_SUBMENU, output_format_menu),
    item("Load configuration file", 'L', 0, 1, 13, -16, 0, 0, 9, 11, 10, 10, ITEM_COMMAND, &A[ACTION_GETCONF], &P[0]),
    item("Save configuration file", 'S', 0, 1, 14, -16, 0, 0, 10, 12, 11, 11, ITEM_COMMAND, &A[ACTION_SAVE_CONFIG]),
    last(item("Return to previous menu", 'R', 0, 1, 16, -16, 0, 0, 11, 12, 12, 12, ITEM_RETURN, &A[ACTION_SET_LIMITS], &P[5])),
};

// These items edit the settings directly, and the return item carries no command, unlike those of
// the size limits and video menus. The number fields start at column 16 and are 3 wide, so they
// end at 18, inside the frame at 20.
menu_item printer_menu[] = {
    title("Printer configuration menu", -13, -20, 20, 0, 12, 8),
    item("Paper Width to right margin", 'W', 6, 1, 3, -18, 16, 3, 1, 2, 1, 1, ITEM_NUMBER_3, &s.paper_width),
    item("Paper Length", 'L', 6, 1, 4, -18, 16, 3, 1, 3, 2, 2, ITEM_NUMBER_3, &s.paper_length),
    item("Left Margin", 'M', 5, 1, 5, -18, 16, 3, 2, 4, 3, 3, ITEM_NUMBER_3, &s.left_margin),
    item("Top margin", 'T', 0, 1, 6, -18, 16, 3, 3, 5, 4, 4, ITEM_NUMBER_3, &s.top_margin),
    item("Bottom margin", 'B', 0, 1, 7, -18, 16, 3, 4, 6, 5, 5, ITEM_NUMBER_3, &s.bottom_margin),
    item("Use Form feeds", 'F', 4, 1, 8, -18, 16, 8, 5, 7, 6, 6, ITEM_YES_NO, &s.use_form_feeds),
    item("Pause at page breaks", 'P', 0, 1, 9, -18, 16, 8, 6, 8, 7, 7, ITEM_YES_NO, &s.pause_pages),
    last(item("Return to primary configuration menu", 'R', 0, 1, 11, -18, 0, 0, 7, 8, 8, 8, ITEM_RETURN)),
};

// The limits are ITEM_NUMBER_4, so each must point at a 32-bit setting; ITEM_NUMBER_3 would not
// fit them. A field 8 wide from column 13 ends at 20, inside the frame at 22. The first three
// items change only the numbers in the settings; set_limits is attached to the last two, with the
// word 6 to allocate and show the status and 5 on the way out.
menu_item size_limits_menu[] = {
    title("Database size limits", -10, -22, 22, 0, 10, 5),
    // Eight digits: the tables reach tens of millions of entries.
    item("Maximum number of Files", 'F', 18, 1, 3, -20, 13, 8, 1, 2, 1, 1, ITEM_NUMBER_4, &s.max_files),
    item("Maximum number of Subdirectories", 'S', 18, 1, 4, -20, 13, 8, 1, 3, 2, 2, ITEM_NUMBER_4, &s.max_subdirs),
    item("Maximum number of Disks", 'D', 18, 1, 5, -20, 13, 8, 2, 4, 3, 3, ITEM_NUMBER_4, &s.max_disks),
    item("Allocate Memory and display status", 'M', 9, 1, 7, -20, 0, 0, 3, 5, 4, 4, ITEM_COMMAND, &A[ACTION_SET_LIMITS], &P[6]),
    last(item("Return to primary configuration menu", 'R', 0, 1, 9, -20, 0, 0, 4, 5, 5, 5, ITEM_RETURN, &A[ACTION_SET_LIMITS], &P[5])),
};

// Table order and screen order differ here. The three items for comment files stand at the end, as
// 23 to 25, but are shown on rows 12, 14 and 21, so the links thread them in: 9 goes down to 23,
// then 24, then 11, and 16 goes to 25, then 22, the return item. The end mark is on 25 although 22
// is lower on the screen. The archive types form two columns linked row by row, ARC at 11 with PAK
// at 17; LZH has no neighbour on its row, so its left and right stay at 15.
menu_item indexing_config_menu[] = {
    title("Indexing configuration menu", -13, -32, 32, 0, 23, 22),
    item("Indexing drive number 1", '1', 22, 1, 3, -28, 28, 2, 1, 2, 1, 1, ITEM_DRIVE, &s.index_drive_1),
    item("Indexing drive number 2", '2', 22, 1, 4, -28, 28, 2, 1, 3, 2, 2, ITEM_DRIVE, &s.index_drive_2),
    item("Make .ID entries (allows disk/subdir comments)", 'D', 7, 1, 5, -28, 26, 3, 2, 4, 3, 3, ITEM_YES_NO, &s.make_id_entries),
    item("Ask Before replacing", 'B', 4, 1, 6, -28, 26, 3, 3, 5, 4, 4, ITEM_YES_NO, &s.ask_replace),
    item("Auto coMment after disk indexed", 'M', 7, 1, 7, -28, 26, 3, 4, 6, 5, 5, ITEM_YES_NO, &s.auto_comment),
    item("Auto caTegory for all files", 'T', 7, 1, 8, -28, 26, 3, 5, 7, 6, 6, ITEM_YES_NO, &s.auto_category),
    item("Ask before eXtracting archive info", 'X', 12, 1, 9, -28, 26, 3, 6, 8, 7, 7, ITEM_YES_NO, &s.ask_extract),
    item("Extract comments from archive files", 'E', 0, 1, 10, -28, 26, 3, 7, 9, 8, 8, ITEM_YES_NO, &s.extract_comments),
    item("Auto cateGory string", 'G', 9, 1, 11, -28, 2, 25, 8, 23, 9, 9, ITEM_STRING, s.auto_category_text),
    text("File extensions for archive/graphics information extraction", 13, -30),
    item("ARC", 'C', 2, 1, 15, -23, -15, 13, 24, 12, 11, 17, ITEM_CHOICE, choice(no_yes_comments), reader(READER_ARC)),
    item("ARJ", 'J', 2, 1, 16, -23, -15, 13, 11, 13, 12, 18, ITEM_CHOICE, choice(no_yes_comments), reader(READER_ARJ)),
    item("ARK", 'A', 0, 1, 17, -23, -15, 13, 12, 14, 13, 19, ITEM_CHOICE, choice(no_yes_comments), reader(READER_ARK)),
    item("LBR", 'L', 0, 1, 18, -23, -15, 13, 13, 15, 14, 20, ITEM_YES_NO, reader(READER_LBR)),
    item("LZH", 'H', 2, 1, 19, -23, -15, 13, 14, 16, 15, 15, ITEM_YES_NO, reader(READER_LZH)),
    item("LZS", 'S', 2, 1, 20, -23, -15, 13, 15, 25, 16, 21, ITEM_YES_NO, reader(READER_LZS)),
    item("PAK", 'P', 0, 1, 15, 1, 7, 13, 17, 18, 11, 17, ITEM_CHOICE, choice(no_yes_comments), reader(READER_PAK)),
    item("PKA", 'K', 1, 1, 16, 1, 7, 13, 17, 19, 12, 18, ITEM_CHOICE, choice(no_yes_comments), reader(READER_PKA)),
    item("ZIP", 'Z', 0, 1, 17, 1, 7, 13, 18, 20, 13, 19, ITEM_CHOICE, choice(no_yes_comments), reader(READER_ZIP)),
    item("ZOO", 'O', 1, 1, 18, 1, 7, 13, 19, 21, 14, 20, ITEM_CHOICE, choice(no_yes_comments), reader(READER_ZOO)),
    item("GIF", 'F', 2, 1, 20, 1, 7, 13, 20, 21, 16, 21, ITEM_YES_NO, reader(READER_GIF)),
    item("Return to primary configuration menu", 'R', 0, 1, 22, -28, 0, 0, 25, 22, 22, 22, ITEM_RETURN),
    item("Comments from FILE_ID.DIZ", 'I', 19, 1, 12, -28, 26, 3, 9, 24, 23, 23, ITEM_YES_NO, &s.comments_from_diz),
    item("Comments from FILES.BBS", '.', 19, 1, 14, -28, 26, 3, 23, 11, 24, 24, ITEM_YES_NO, &s.comments_from_bbs),
    last(item("Comments from DESCRIPT.ION", 'N', 25, 1, 21, -28, 26, 3, 16, 22, 25, 25, ITEM_YES_NO, &s.comments_from_ion)),
};

// The alarm setting is stored as alarm_off while the label asks whether to enable it, so the item
// is ITEM_INVERTED; as ITEM_YES_NO it would show the opposite of the truth. The other yes/no items
// here store the same sense as their labels. Set Colors runs a command and the video board item
// opens a submenu, so neither has a value field.
menu_item screen_menu[] = {
    title("Screen, keyboard and miscellaneous configuration", -24, -28, 28, 0, 19, 14),
    item("Perform automatic inteGrity check", 'G', 22, 1, 3, -26, 24, 3, 1, 2, 1, 1, ITEM_YES_NO, &s.self_check),
    item("Function key layout matching IBM", 'F', 0, 1, 4, -26, 24, 3, 1, 3, 2, 2, ITEM_YES_NO, &s.ibm_fkeys),
    item("Use BIOS to read Keyboard", 'K', 17, 1, 5, -26, 24, 3, 2, 4, 3, 3, ITEM_YES_NO, &s.keyboard_via_bios),
    item("Inverted meaning for PgUp/PgDn", 'I', 0, 1, 6, -26, 24, 3, 3, 5, 4, 4, ITEM_YES_NO, &s.invert_pgupdn),
    item("Create .BAK files", 'B', 8, 1, 7, -26, 24, 3, 4, 6, 5, 5, ITEM_YES_NO, &s.make_bak),
    item("Enable Alarm sound", 'A', 7, 1, 8, -26, 24, 3, 5, 7, 6, 6, ITEM_INVERTED, &s.alarm_off),
    item("Change Prompt in DOS shell", 'P', 7, 1, 9, -26, 24, 3, 6, 8, 7, 7, ITEM_YES_NO, &s.dos_prompt),
    item("Strip High-bit when viewing files", 'H', 6, 1, 10, -26, 24, 3, 7, 9, 8, 8, ITEM_YES_NO, &s.strip_high),
    item("Use color", 'U', 0, 1, 11, -26, 24, 3, 8, 10, 9, 9, ITEM_YES_NO, &s.use_color),
    item("Use Mouse", 'M', 4, 1, 12, -26, 24, 3, 9, 11, 10, 10, ITEM_YES_NO, &s.use_mouse),
    item("Mouse Sensitivity", 'S', 6, 1, 13, -26, 24, 3, 10, 12, 11, 11, ITEM_NUMBER_3, &s.mouse_sensitivity),
    item("Set Colors", 'C', 4, 1, 15, -26, 0, 0, 11, 13, 12, 12, ITEM_COMMAND, &A[ACTION_SET_COLORS]),
    item("Video board configuration", 'V', 0, 1, 16, -26, 0, 0, 12, 14, 13, 13, ITEM_SUBMENU, video_menu),
    last(item("Return to primary configuration menu", 'R', 0, 1, 18, -26, 0, 0, 13, 14, 14, 14, ITEM_RETURN)),
};

// The return item runs display_setup with the address of screen_method itself as the parameter,
// not one of the shared words, so the method passed on is whatever the first item holds at that
// moment. That is why the choice takes effect on leaving the menu. Parameters are read as 16-bit
// words, so the setting has to be that wide. The links step across the warning at 4: item 3 goes
// down to 5, and 5 goes up to 3.
menu_item video_menu[] = {
    title("Video board configuration", -12, -35, 35, 0, 16, 10),
    item("Screen writing method (changes only on menu exit)", 'S', 0, 1, 3, -33, 25, 4, 1, 2, 1, 1, ITEM_CHOICE, choice(methods), &s.screen_method),
    item("Suppress snoW on CGA", 'U', 12, 1, 4, -33, 25, 3, 1, 3, 2, 2, ITEM_YES_NO, &s.cga_snow),
    item("Raw Mode screen output", 'M', 4, 1, 5, -33, 25, 3, 2, 5, 3, 3, ITEM_YES_NO, &s.raw_mode),
    text("Please read the documentation before changing following parameters", 7, -33),
    item("Use BIOS call to set screen size", 'B', 4, 1, 9, -33, 25, 3, 3, 6, 5, 5, ITEM_YES_NO, &s.size_via_bios),
    item("AX value for BIOS call", 'A', 0, 1, 10, -33, 23, 5, 5, 7, 6, 6, ITEM_NUMBER_3, &s.size_video_ax),
    item("Screen wIdth", 'I', 8, 1, 11, -33, 23, 5, 6, 8, 7, 7, ITEM_NUMBER_3, &s.screen_width),
    item("Screen Height", 'H', 7, 1, 12, -33, 23, 5, 7, 9, 8, 8, ITEM_NUMBER_3, &s.screen_height),
    item("AX value for BIOS call on exit or push-to-DOS", 'X', 1, 1, 13, -33, 23, 5, 8, 10, 9, 9, ITEM_NUMBER_3, &s.exit_video_ax),
    last(item("Return to previous configuration menu", 'R', 0, 1, 15, -33, 0, 0, 9, 10, 10, 10, ITEM_RETURN, &A[ACTION_DISPLAY_SETUP], &s.screen_method)),
};

// Both fields are character buffers and are passed without an ampersand, so the item points at the
// first character. At 32 wide from column -8 they end at 23, inside the frame at 25. The width
// here is the room on the screen.
menu_item sort_select_menu[] = {
    title("Default Sorting and Selection Options", -18, -25, 25, 0, 7, 3),
    item("Selection list", 'S', 0, 1, 3, -23, -8, 32, 1, 2, 1, 1, ITEM_STRING, s.default_selection),
    item("Sort Keys", 'K', 5, 1, 4, -23, -8, 32, 1, 3, 2, 2, ITEM_STRING, s.default_sort_keys),
    last(item("Return to previous menu", 'R', 0, 1, 6, -23, 0, 0, 2, 3, 3, 3, ITEM_RETURN)),
};

// Left and right join items on the same row, always five apart: the duplicate flag at 2 with
// Volume at 7, down to SEconds at 6 with CateGory at 11. The return item hangs below the left
// column: 6 goes down to 12 and 12 goes up to 6, while CateGory's down link stays on itself. The
// value fields are one column wide, so an answer has room for a single character.
menu_item output_fields_menu[] = {
    title("Output fields configuration menu", -16, -28, 28, 0, 12, 12),
    text("Print File name and extension plus", 3, -26),
    item("DuPlicate flag", 'P', 2, 1, 5, -21, -6, 1, 2, 3, 2, 7, ITEM_YES_NO, &s.show_dup_flag),
    item("Size", 'S', 0, 1, 6, -21, -6, 1, 2, 4, 3, 8, ITEM_YES_NO, &s.show_size),
    item("Date", 'D', 0, 1, 7, -21, -6, 1, 3, 5, 4, 9, ITEM_YES_NO, &s.show_date),
    item("Time", 'T', 0, 1, 8, -21, -6, 1, 4, 6, 5, 10, ITEM_YES_NO, &s.show_time),
    item("SEconds", 'E', 1, 1, 9, -21, -6, 1, 5, 12, 6, 11, ITEM_YES_NO, &s.show_seconds),
    item("Volume", 'V', 0, 1, 5, 1, 19, 1, 7, 8, 2, 7, ITEM_YES_NO, &s.show_volume),
    item("SuBdirectory", 'B', 2, 1, 6, 1, 19, 1, 7, 9, 3, 8, ITEM_YES_NO, &s.show_subdir),
    item("Archive file name", 'A', 0, 1, 7, 1, 19, 1, 8, 10, 4, 9, ITEM_YES_NO, &s.show_archive),
    item("Comment", 'C', 0, 1, 8, 1, 19, 1, 9, 11, 5, 10, ITEM_YES_NO, &s.show_comment),
    item("CateGory", 'G', 4, 1, 9, 1, 19, 1, 10, 11, 6, 11, ITEM_YES_NO, &s.show_category),
    last(item("Return to primary configuration menu", 'R', 0, 1, 11, -26, 0, 0, 6, 12, 12, 12, ITEM_RETURN)),
};

// The new-line question is stored the other way round, as comment_same_line, and is therefore
// ITEM_INVERTED. The links step across the text at 5, which explains the three widths under it:
// Date style at 4 goes down to 6, and 6 goes up to 4. The width fields have room for two digits.
// The choice items have their list in `data` and the setting in `extra`.
menu_item output_format_menu[] = {
    title("Output format configuration menu", -16, -31, 31, 0, 23, 14),
    item("Number of Blank lines between headers", 'B', 10, 1, 3, -29, 21, 3, 1, 2, 1, 1, ITEM_NUMBER_3, &s.blank_between_headers),
    item("Number of blank lines after Headers", 'H', 28, 1, 4, -29, 21, 3, 1, 3, 2, 2, ITEM_NUMBER_3, &s.blank_after_headers),
    item("File name style", 'F', 0, 1, 6, -29, 21, 9, 2, 4, 3, 3, ITEM_CHOICE, choice(name_styles), &s.name_style),
    item("Date style", 'D', 0, 1, 7, -29, 21, 9, 3, 6, 4, 4, ITEM_CHOICE, choice(date_styles), &s.date_style),
    text("Enter 0 width to use variable field size", 9, -29),
    item("Field width for Subdirectories", 'S', 16, 1, 11, -26, 22, 2, 4, 7, 6, 6, ITEM_NUMBER_3, &s.width_subdir),
    item("Field width for Archive name", 'A', 16, 1, 12, -26, 22, 2, 6, 8, 7, 7, ITEM_NUMBER_3, &s.width_archive),
    item("Field width for Comment or category", 'C', 16, 1, 13, -26, 22, 2, 7, 9, 8, 8, ITEM_NUMBER_3, &s.width_comment),
    item("Archive file delImiter", 'I', 16, 1, 15, -29, 22, 5, 8, 10, 9, 9, ITEM_CHOICE, choice(delimiters), &s.archive_delim),
    item("DeliMiter around first of comment/category", 'M', 4, 1, 16, -29, 22, 5, 9, 11, 10, 10, ITEM_CHOICE, choice(delimiters), &s.comment_delim),
    item("Print comments bEfore categories", 'E', 16, 1, 18, -29, 22, 1, 10, 12, 11, 11, ITEM_YES_NO, &s.comments_first),
    item("Always start New line for comment/category info", 'N', 13, 1, 19, -29, 22, 1, 11, 13, 12, 12, ITEM_INVERTED, &s.comment_same_line),
    item("Truncate to fit on one line", 'T', 0, 1, 20, -29, 22, 1, 12, 14, 13, 13, ITEM_YES_NO, &s.truncate_lines),
    last(item("Return to primary configuration menu", 'R', 0, 1, 22, -29, 0, 0, 13, 14, 14, 14, ITEM_RETURN)),
};

// clang-format on

void reset_menus() {
    // Runs parallel to `starts`: the position in one array is the position in the other, so a new
    // menu must be added to both at the same place.
    menu_item* tables[] = {main_menu,    listing_menu,     indexing_menu,        primary_config_menu,
                           printer_menu, size_limits_menu, indexing_config_menu, screen_menu,
                           video_menu,   sort_select_menu, output_fields_menu,   output_format_menu};
    // Repeats the start argument of each table's title, for example 22 for indexing_config_menu.
    // Changing it in the title alone would make a reset menu open on a different item from a fresh
    // one.
    const uint8_t starts[] = {2, 1, 1, 12, 8, 5, 22, 14, 10, 3, 12, 14};
    // sizeof counts the entries here because each is one byte; with a wider element type the loop
    // would run past both arrays. Only the title's current item is reset, and settings edited
    // through the menus keep their values.
    for (size_t i = 0; i < sizeof starts; ++i) tables[i][0].current = starts[i];
}

}  // namespace tal
