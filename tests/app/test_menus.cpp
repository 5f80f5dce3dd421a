// The menus drawn on the fake backend, checked against the layout recorded
// in menu_layout.txt, and the engine's keys.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/menu.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "tests/support/fresh_state.h"

namespace tal {
namespace {

// One item line of the layout file. Columns are offsets from the middle of the screen and may be
// negative, while rows are absolute.
struct ItemLayout {
    int index;
    std::string label;
    int key, hl_start, hl_len, row, col, value_col, value_width, up, down, left, right, type;
};
struct MenuLayout {
    std::string name, title;
    int title_col, box_left, box_right, box_top, box_bottom, start;
    std::vector<ItemLayout> items;
};

// Empty fields between two bars are kept, so the positions of later fields hold. An empty field
// after the last bar is dropped, because getline finds nothing left to read there.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '|')) out.push_back(f);
    return out;
}

// An item line belongs to the nearest menu line above it, so the file must start with a menu line:
// back() on an empty list is undefined. A field that should be a number and is not makes stoi
// throw, which fails the test. A file that cannot be opened gives an empty list.
std::vector<MenuLayout> load_layout() {
    std::ifstream in(std::string(TAL_SOURCE_DIR) + "/tests/app/menu_layout.txt");
    std::vector<MenuLayout> menus;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto f = fields(line);
        if (f[0] == "menu") {
            menus.push_back({f[1],
                             f[2],
                             std::stoi(f[3]),
                             std::stoi(f[4]),
                             std::stoi(f[5]),
                             std::stoi(f[6]),
                             std::stoi(f[7]),
                             std::stoi(f[8]),
                             {}});
        } else {
            ItemLayout it{std::stoi(f[1]), f[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // The order here is the order of the fields after the label: key comes from f[3], type
            // from f[14]. A new column in the file needs a new entry at the same place and a
            // larger count in the loop.
            int* v[] = {&it.key,         &it.hl_start, &it.hl_len, &it.row,  &it.col,   &it.value_col,
                        &it.value_width, &it.up,       &it.down,   &it.left, &it.right, &it.type};
            for (size_t i = 0; i < 12; ++i) *v[i] = std::stoi(f[3 + i]);
            menus.back().items.push_back(it);
        }
    }
    return menus;
}

// Ties the name in a menu line to the table in the program. An unknown name gives nullptr, which
// TablesMatchLayout asserts against before it reads the table.
menu_item* table_named(const std::string& name) {
    static const std::map<std::string, menu_item*> tables = {
        {"Main menu", main_menu},
        {"File/volume listing menu", listing_menu},
        {"Indexing menu", indexing_menu},
        {"Primary configuration menu", primary_config_menu},
        {"Printer configuration menu", printer_menu},
        {"Database size limits menu", size_limits_menu},
        {"Indexing configuration menu", indexing_config_menu},
        {"Screen, keyboard and miscellaneous menu", screen_menu},
        {"Video board configuration menu", video_menu},
        {"Default sorting and selection menu", sort_select_menu},
        {"Output fields menu", output_fields_menu},
        {"Output format menu", output_format_menu},
    };
    auto it = tables.find(name);
    return it == tables.end() ? nullptr : it->second;
}

// Holds the fake screen and key queue the menus run on. The backend is detached in TearDown,
// before the member is destroyed, so no global is left pointing at it.
class MenuTest : public ::testing::Test {
protected:
    platform::FakeBackend fake;
    // The global scratch pointer is aimed here by start, so the buffer has to live as long as the
    // fixture, not just for one call.
    char scratch_buffer[512] = {};

    void SetUp() override { start(METHOD_VGA); }
    void TearDown() override {
        reset_program_state();
        platform::set_backend(nullptr);
    }
    // Besides SetUp, tests call this between two runs to begin again on a cleared screen. Tests
    // that need a catalogue afterwards allocate it again.
    void start(int16_t method) {
        test::fresh_state(fake);
        scratch = scratch_buffer;
        int16_t m = method;
        display_setup(&m);
        scr_clear(true);
    }
    // Gives an empty string for a column outside the row, so a wrong layout shows up as a failed
    // comparison instead of an exception from substr.
    std::string at(int row, int col, size_t len) {
        std::string text = fake.row_text(row);
        return col >= 0 && static_cast<size_t>(col) < text.size() ? text.substr(static_cast<size_t>(col), len) : "";
    }
    // Runs a menu with the keys given, then Esc until it returns.
    void run(menu_item* table, const std::vector<uint16_t>& codes) {
        // The keys are queued before the call because menu_do returns only once the menu is left.
        // Keys that open submenus must bring the Esc for each of them, as the one added here
        // closes the outermost menu.
        for (uint16_t c : codes) fake.push_key_code(c);
        fake.push_key_code(KEY_ESC);
        menu_do(table, 0);
    }
};

TEST_F(MenuTest, TablesMatchLayout) {
    std::vector<MenuLayout> menus = load_layout();
    ASSERT_EQ(menus.size(), 12u);
    for (const MenuLayout& m : menus) {
        SCOPED_TRACE(m.name);
        menu_item* t = table_named(m.name);
        ASSERT_NE(t, nullptr);
        // Entry 0 describes the menu itself and uses the navigation fields for the box: up is its
        // left edge, left its right edge, down its top row and right its bottom row. Its current
        // field holds the start item.
        EXPECT_STREQ(t[0].label, m.title.c_str());
        EXPECT_EQ(t[0].label_col, m.title_col);
        EXPECT_EQ(t[0].up, m.box_left);
        EXPECT_EQ(t[0].left, m.box_right);
        EXPECT_EQ(t[0].down, m.box_top);
        EXPECT_EQ(t[0].right, m.box_bottom);
        EXPECT_EQ(t[0].current, m.start);
        for (const ItemLayout& it : m.items) {
            SCOPED_TRACE(it.label);
            const menu_item& i = t[it.index];
            EXPECT_STREQ(i.label, it.label.c_str());
            EXPECT_EQ(i.hot_key, it.key);
            EXPECT_EQ(i.hl_start, it.hl_start);
            EXPECT_EQ(i.hl_len, it.hl_len);
            EXPECT_EQ(i.row, it.row);
            EXPECT_EQ(i.label_col, it.col);
            EXPECT_EQ(i.value_col, it.value_col);
            EXPECT_EQ(i.value_width, it.value_width);
            EXPECT_EQ(i.up, it.up);
            EXPECT_EQ(i.down, it.down);
            EXPECT_EQ(i.left, it.left);
            EXPECT_EQ(i.right, it.right);
            EXPECT_EQ(i.type, it.type);
            // The end mark must stand on the final item and on no other listed one, so adding an
            // item at the end of a table means moving the mark and extending the layout file.
            EXPECT_EQ(i.last != 0, it.index == m.items.back().index);
        }
    }
}

TEST_F(MenuTest, EveryMenuDrawsItsLabelsHighlightsAndBox) {
    for (const MenuLayout& m : load_layout()) {
        SCOPED_TRACE(m.name);
        start(METHOD_VGA);
        allocate_catalogue();
        make_root();
        menu_item* t = table_named(m.name);
        run(t, {});
        // Layout columns count from here, the middle of 80 columns: an offset of -9 is column 31.
        const int centre = 40;
        EXPECT_EQ(at(1, centre + m.title_col, m.title.size()), m.title);
        // Checks the four corners by character code, then one cell of the left side just under the
        // top corner.
        EXPECT_EQ(fake.cell(m.box_top, centre + m.box_left).ch, 201);
        EXPECT_EQ(fake.cell(m.box_top, centre + m.box_right).ch, 187);
        EXPECT_EQ(fake.cell(m.box_bottom, centre + m.box_left).ch, 200);
        EXPECT_EQ(fake.cell(m.box_bottom, centre + m.box_right).ch, 188);
        EXPECT_EQ(fake.cell(m.box_top + 1, centre + m.box_left).ch, 186);
        for (const ItemLayout& it : m.items) {
            SCOPED_TRACE(it.label);
            int col = centre + it.col;
            // Labels wider than the screen are cut at its edge.
            size_t visible = std::min(it.label.size(), static_cast<size_t>(80 - col));
            EXPECT_EQ(at(it.row, col, visible), it.label.substr(0, visible));
            if (it.index == t[0].current) continue;  // under the selector bar
            for (int k = 0; k < it.hl_len; ++k)
                EXPECT_EQ(fake.cell(it.row, col + it.hl_start + k).attr, screen.class_attr[1]);
            // When the highlight begins after the first letter, that letter must have another
            // attribute; otherwise a label drawn wholly in the highlight colour would pass the
            // loop above.
            if (it.hl_start > 0) {
                EXPECT_NE(fake.cell(it.row, col).attr, screen.class_attr[1]);
            }
        }
    }
}

TEST_F(MenuTest, ValueColumnsShowTheSettings) {
    allocate_catalogue();
    make_root();
    // Set before the run, because the checks read the values that the menu draws when it opens.
    settings.ask_replace = 1;
    settings.alarm_off = 0;
    settings.index_drive_2.root[0] = 'B';
    std::strcpy(settings.auto_category_text, "GAMES");
    run(indexing_menu, {});
    EXPECT_EQ(at(3, 40 + 34, 3), "YES");  // Ask before replacing
    EXPECT_EQ(at(4, 40 + 34, 3), " NO");  // Auto-Comment
    EXPECT_EQ(at(11, 40 - 15, 2), "B ");  // Second indexing drive
    EXPECT_EQ(at(14, 40 - 15, 5), "GAMES");
    EXPECT_EQ(at(13, 40 - 15, 6), "(none)");  // empty start directory

    start(METHOD_VGA);
    run(screen_menu, {});
    EXPECT_EQ(at(8, 40 + 24, 3), "YES");   // alarm sounds: inverted flag 0
    EXPECT_EQ(at(13, 40 + 24, 3), " 50");  // mouse sensitivity

    start(METHOD_VGA);
    // Set after start, which begins from a fresh state and could otherwise undo it.
    settings.reader_flags[READER_ZIP] = 2;
    settings.reader_flags[READER_ARC] = 7;  // names no choice: shown as the first
    run(indexing_config_menu, {});
    EXPECT_EQ(at(17, 40 + 7, 13), "Only comments");
    EXPECT_EQ(at(15, 40 - 15, 3), " NO");
    // The correction reaches the settings as well as the screen, so showing a menu can change a
    // stored value that is out of range.
    EXPECT_EQ(settings.reader_flags[READER_ARC], 0);
}

TEST_F(MenuTest, Navigation) {
    // The main menu has no return item: Esc leaves it without acting, so the
    // current item after Esc is where the keys put the bar.
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int expected_current;
    };
    // The numbers are indices into the table, labels included. Six Downs from 2 would reach 8 if
    // each index could hold the bar; one of them is a label, so the bar ends on 9. Right, Down,
    // Left goes 2, 13, 14, 3: Left returns to the item beside 14, not to the one it came from.
    const Case cases[] = {
        {"starts on its start item", {}, 2},
        {"down", {KEY_DOWN, KEY_DOWN}, 4},
        {"up stays on the first", {KEY_UP}, 2},
        {"right to the other column", {KEY_RIGHT}, 13},
        {"left back", {KEY_RIGHT, KEY_DOWN, KEY_LEFT}, 3},
        {"end", {KEY_END}, 23},
        {"home skips title and labels", {KEY_END, KEY_HOME}, 2},
        {"down across a label", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 9},
        {"keys without a character are ignored", {KEY_F1, KEY_PGDN}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(METHOD_VGA);
        run(main_menu, c.keys);
        EXPECT_EQ(main_menu[0].current, c.expected_current);
        // The bar stands on that item's label.
        const menu_item& item = main_menu[c.expected_current];
        // Checks the drawn bar as well as the index, since the two could disagree if a move
        // updated only one of them.
        EXPECT_EQ(fake.cell(item.row, 40 + item.label_col).attr, screen.class_attr[3]);
    }
    // In a submenu: Home and Right reach "Volume", Space toggles it in place.
    start(METHOD_VGA);
    run(output_fields_menu, {KEY_HOME, KEY_RIGHT, ' '});
    EXPECT_EQ(settings.show_volume, 0);
    EXPECT_EQ(settings.show_dup_flag, 0);
}

TEST_F(MenuTest, HotKeysAndTypedInput) {
    allocate_catalogue();
    make_root();
    // A hot key acts on a yes/no item and moves to its down item.
    run(indexing_menu, {'a'});
    EXPECT_EQ(settings.ask_replace, 1);
    EXPECT_EQ(at(3, 40 + 34, 3), "YES");

    // The description settings by their hot keys; the arrows walk through
    // them in row order.
    start(METHOD_VGA);
    run(indexing_config_menu, {'i', '.', 'n'});
    EXPECT_EQ(settings.comments_from_diz + settings.comments_from_bbs + settings.comments_from_ion, 3);
    // Back at "Return": up to DESCRIPT.ION, then up past LZS ... ARC to FILES.BBS.
    // (Space acts and moves down, back to "Return".)
    run(indexing_config_menu, {KEY_UP, ' ', KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, ' '});
    EXPECT_EQ(settings.comments_from_ion, 0);
    EXPECT_EQ(settings.comments_from_bbs, 0);
    EXPECT_EQ(settings.comments_from_diz, 1);

    // A typed digit on a number item starts the editor with that digit.
    start(METHOD_VGA);
    allocate_catalogue();
    make_root();
    run(size_limits_menu, {KEY_HOME, '7', '5', KEY_ENTER});
    EXPECT_EQ(settings.max_files, 75);

    // A letter that is no hot key on a yes/no item only beeps.
    start(METHOD_VGA);
    int bells = fake.bells();
    run(printer_menu, {KEY_HOME, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, 'x'});
    EXPECT_EQ(settings.use_form_feeds, 1);
    EXPECT_GT(fake.bells(), bells);

    // Control-key items are chosen by the control character itself.
    start(METHOD_VGA);
    for (uint16_t k : {uint16_t{0x11}, uint16_t{'y'}}) fake.push_key_code(k);
    EXPECT_THROW(menu_do(main_menu, 0), platform::FakeExit);
}

TEST_F(MenuTest, SpaceEditsAStringWithoutMoving) {
    // Space edits "Selection list" and stays; the next Enter edits it again.
    run(sort_select_menu, {KEY_HOME, ' ', 'A', KEY_ENTER, KEY_ENTER, 'B', KEY_ENTER});
    EXPECT_STREQ(settings.default_selection, "B");
    EXPECT_STREQ(settings.default_sort_keys, "");
}

TEST_F(MenuTest, SubmenuReopensOnItsLastItem) {
    allocate_catalogue();
    make_root();
    // Into the primary configuration menu, to "Output Format", Esc out.
    run(main_menu, {'O', 'F', KEY_HOME, KEY_ESC, KEY_ESC});
    EXPECT_EQ(output_format_menu[0].current, 14);  // left through its return item
    EXPECT_EQ(primary_config_menu[0].current, 12);
}

// There is no start between the two runs, so the second menu meets a screen that still holds the
// first. The assertion on menu_shown makes sure of that, and find_row gives -1 for text that is on
// no row.
TEST_F(MenuTest, SubmenuIsDrawnOverTheWholeScreen) {
    run(main_menu, {});
    ASSERT_TRUE(screen.menu_shown);
    run(printer_menu, {});
    EXPECT_EQ(fake.find_row("Tallyvol Main Menu"), -1);
    EXPECT_EQ(fake.find_row("Printer configuration menu"), 1);
}

TEST_F(MenuTest, ChoiceCyclesAndWraps) {
    // Four presses come back to 0 and two stop at 2. The second run is needed because four presses
    // that did nothing would also leave 0.
    run(output_format_menu, {'D', 'D', 'D', 'D'});
    EXPECT_EQ(settings.date_style, 0);
    start(METHOD_VGA);
    run(output_format_menu, {'D', 'D'});
    EXPECT_EQ(settings.date_style, 2);
    EXPECT_EQ(at(7, 40 + 21, 8), "yy/mm/dd");
}

TEST_F(MenuTest, DosMethodHasNoBoxNorBar) {
    start(METHOD_DOS);
    run(main_menu, {});
    // The title has 18 characters, so centred on column 40 it starts 9 to the left, at 31, with or
    // without a box.
    EXPECT_EQ(at(1, 40 - 9, 18), "Tallyvol Main Menu");
    EXPECT_NE(fake.cell(0, 40 - 36).ch, 201);
}

TEST_F(MenuTest, CommandClearsTheAreaBelowTheMenu) {
    allocate_catalogue();
    make_root();
    // The same command runs twice. If the second run did not clear what the first wrote, two rows
    // would contain "files".
    run(main_menu, {'D', 'D'});
    // Statistics written under the box once, not twice.
    int rows_with_files = 0;
    for (int r = 17; r < 25; ++r)
        if (fake.row_trim(r).find("files") != std::string::npos) ++rows_with_files;
    EXPECT_EQ(rows_with_files, 1);
    EXPECT_NE(fake.find_row("Current database name:"), -1);
}

}  // namespace
}  // namespace tal
