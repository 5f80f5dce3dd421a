/*
 * Checks the settings by overwriting them with values that differ from their defaults, running a
 * reset and comparing field by field. Two tables of member pointers drive both the overwriting and
 * the comparing, so a setting with a row there takes part in both. The full reset must restore
 * every value compared after it, while the start defaults restore a marked part, choose the size
 * limits by free memory, drop the catalogue tables and clear the screen. The last test covers how
 * the date style decides the order of the date fields.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/catalogue.h"
#include "tests/core/tal_fixture.h"

using namespace tal;

namespace {

// Holding a pointer to the member lets one loop write or read any 16-bit setting through
// s.*(w.member). A new setting takes part in the scrambling and in both comparisons as soon as it
// has a row.
struct WordSetting {
    const char* name;
    uint16_t Settings::*member;
    uint16_t value;
    bool start;  // put back by the start defaults
};

// Every 16-bit setting with the value the program starts with. The size
// limits are the large ones here; the memory-dependent choice is tested below.
// The size limits are 32-bit and put back by the start defaults.
struct LimitSetting {
    const char* name;
    // A pointer to a uint32_t member has another type than one to a uint16_t member, so the limits
    // cannot share the table of the 16-bit settings.
    uint32_t Settings::*member;
    uint32_t value;
};
// After set_start_defaults these values hold only with more than 119000 free. At or below that the
// limits are 1000, 200 and 100, so a test must set the free memory before it compares with this
// table.
const LimitSetting kLimits[] = {
    {"max_files", &Settings::max_files, 3000},
    {"max_subdirs", &Settings::max_subdirs, 600},
    {"max_disks", &Settings::max_disks, 300},
};

// The last field decides what is expected after set_start_defaults: left_margin, marked true, must
// be back at 0, while top_margin, marked false, must still hold the scrambled 77.
const WordSetting kWords[] = {
    {"paper_width", &Settings::paper_width, 80, true},
    {"paper_length", &Settings::paper_length, 66, true},
    {"left_margin", &Settings::left_margin, 0, true},
    {"top_margin", &Settings::top_margin, 3, false},
    {"bottom_margin", &Settings::bottom_margin, 8, false},
    {"use_form_feeds", &Settings::use_form_feeds, 1, false},
    {"pause_pages", &Settings::pause_pages, 0, true},
    {"make_id_entries", &Settings::make_id_entries, 1, false},
    {"ask_replace", &Settings::ask_replace, 0, false},
    {"auto_comment", &Settings::auto_comment, 0, false},
    {"auto_category", &Settings::auto_category, 0, false},
    {"dummy_tree", &Settings::dummy_tree, 0, false},
    {"ask_extract", &Settings::ask_extract, 0, false},
    {"index_hidden", &Settings::index_hidden, 0, false},
    {"ignore_backed_up", &Settings::ignore_backed_up, 0, false},
    {"extract_comments", &Settings::extract_comments, 0, true},
    {"self_check", &Settings::self_check, 0, false},
    {"ibm_fkeys", &Settings::ibm_fkeys, 1, true},
    {"keyboard_via_bios", &Settings::keyboard_via_bios, 0, false},
    {"invert_pgupdn", &Settings::invert_pgupdn, 0, false},
    {"make_bak", &Settings::make_bak, 1, true},
    {"alarm_off", &Settings::alarm_off, 0, false},
    {"dos_prompt", &Settings::dos_prompt, 1, true},
    {"strip_high", &Settings::strip_high, 0, false},
    {"use_color", &Settings::use_color, 0, true},
    {"use_mouse", &Settings::use_mouse, 0, false},
    {"mouse_sensitivity", &Settings::mouse_sensitivity, 50, false},
    {"cga_snow", &Settings::cga_snow, 0, true},
    {"raw_mode", &Settings::raw_mode, 0, true},
    {"size_via_bios", &Settings::size_via_bios, 0, false},
    {"size_video_ax", &Settings::size_video_ax, 0, false},
    {"screen_width", &Settings::screen_width, 80, false},
    {"screen_height", &Settings::screen_height, 25, false},
    {"exit_video_ax", &Settings::exit_video_ax, 0, false},
    {"show_dup_flag", &Settings::show_dup_flag, 0, true},
    {"show_size", &Settings::show_size, 1, true},
    {"show_date", &Settings::show_date, 1, true},
    {"show_time", &Settings::show_time, 1, true},
    {"show_seconds", &Settings::show_seconds, 1, true},
    {"show_volume", &Settings::show_volume, 1, true},
    {"show_subdir", &Settings::show_subdir, 1, true},
    {"show_archive", &Settings::show_archive, 1, true},
    {"show_comment", &Settings::show_comment, 1, true},
    {"show_category", &Settings::show_category, 1, true},
    {"blank_between_headers", &Settings::blank_between_headers, 0, false},
    {"blank_after_headers", &Settings::blank_after_headers, 0, false},
    {"name_style", &Settings::name_style, 0, false},
    {"date_style", &Settings::date_style, 0, true},
    {"width_subdir", &Settings::width_subdir, 0, false},
    {"width_archive", &Settings::width_archive, 0, false},
    {"width_comment", &Settings::width_comment, 0, false},
    {"archive_delim", &Settings::archive_delim, 0, false},
    {"comment_delim", &Settings::comment_delim, 0, false},
    {"comments_first", &Settings::comments_first, 0, false},
    {"comment_same_line", &Settings::comment_same_line, 1, true},
    {"truncate_lines", &Settings::truncate_lines, 0, true},
};

// Must differ from every value in kWords. If a default were 77 too, a field that the reset skipped
// would still compare equal.
constexpr uint16_t kScrambled = 77;

// Fills the settings with values other than their defaults, so that a later match shows that the
// reset wrote them. Of the macros only number 5 is filled.
void scramble(Settings& s) {
    for (const WordSetting& w : kWords) s.*(w.member) = kScrambled;
    // Uses the upper 16 bits as well, so a reset that wrote only the lower half of a limit would
    // not match 3000, 600 or 300.
    for (const LimitSetting& l : kLimits) s.*(l.member) = 0x12345678;
    for (uint16_t& f : s.reader_flags) f = 2;
    for (uint16_t& r : s.reserved_words) r = kScrambled;
    for (colour_entry& c : s.colours) c = {3, 3, 3};
    // Changing the first character is enough: "A:\" turns into "B:\", and the string comparison
    // fails until the reset writes the text again.
    for (drive_setting* d : {&s.index_drive_1, &s.index_drive_2, &s.label_drive}) d->root[0] = d->pattern[0] = 'B';
    std::strcpy(s.start_dir, "B:\\GAMES");
    std::strcpy(s.auto_category_text, "CAT");
    std::strcpy(s.default_selection, "1 8");
    std::strcpy(s.default_sort_keys, "2");
    std::strcpy(s.macros[5], "MACRO F");
    // Emptying the list first keeps a second call from piling up entries. The two new ones let
    // expect_exception_default notice a reset that appends to the old list instead of replacing
    // it.
    list_free(s.exception_list);
    list_append(s.exception_list, "OLD", "TMP");
    list_append(s.exception_list, "OTHER", "");
}

// A failure is reported at the lines in here, the same for all three drives, so the name passed in
// is what tells them apart.
void expect_drive_a(const drive_setting& d, const char* which) {
    EXPECT_STREQ(d.root, "A:\\") << which;
    EXPECT_STREQ(d.pattern, "A:\\*.*") << which;
}

void expect_exception_default(const list_node* list) {
    // A fatal check leaves only this helper, not the calling test. It has to come first because
    // the following lines read through the pointer.
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "COMMAND");
    EXPECT_STREQ(list->ext, "COM");
    EXPECT_EQ(list->next, nullptr);
}

class SettingsTest : public TalFixture {};

}  // namespace

// Runs in two halves on the same global settings: first the full reset, then, after a second
// scramble, the start defaults. Without that second scramble the fields to be left alone could not
// be told from the restored ones.
TEST_F(SettingsTest, EverySettingStartsWithItsDefault) {
    scramble(settings);
    reset_settings();
    // A reference, not a copy, so the checks in both halves see what the latest call left in the
    // settings.
    const Settings& s = settings;
    for (const WordSetting& w : kWords) EXPECT_EQ(s.*(w.member), w.value) << w.name;
    for (const LimitSetting& l : kLimits) EXPECT_EQ(s.*(l.member), l.value) << l.name;
    for (uint16_t f : s.reader_flags) EXPECT_EQ(f, 0);
    for (uint16_t r : s.reserved_words) EXPECT_EQ(r, 0);
    const colour_entry colours[5] = {{0, 7, 0}, {1, 7, 0}, {0, 0, 7}, {0, 0, 5}, {0, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.colours[i].style, colours[i].style) << "colour " << i;
        EXPECT_EQ(s.colours[i].fg, colours[i].fg) << "colour " << i;
        EXPECT_EQ(s.colours[i].bg, colours[i].bg) << "colour " << i;
    }
    expect_drive_a(s.index_drive_1, "index_drive_1");
    expect_drive_a(s.index_drive_2, "index_drive_2");
    expect_drive_a(s.label_drive, "label_drive");
    EXPECT_STREQ(s.start_dir, "A:");
    EXPECT_STREQ(s.auto_category_text, "");
    EXPECT_STREQ(s.default_selection, "");
    EXPECT_STREQ(s.default_sort_keys, "");
    for (const auto& m : s.macros) EXPECT_STREQ(m, "");

    // The start defaults put back exactly the values marked as such and
    // leave every other setting as it is.
    scramble(settings);
    // Well above the limit of 119000, so the large values in kLimits are expected again.
    fake().set_free_memory(500000);
    set_start_defaults();
    // Checks both directions: a marked setting must be back at its default, and any other must
    // still hold 77, so restoring too much fails just like restoring too little.
    for (const WordSetting& w : kWords) EXPECT_EQ(s.*(w.member), w.start ? w.value : kScrambled) << w.name;
    for (const LimitSetting& l : kLimits) EXPECT_EQ(s.*(l.member), l.value) << l.name;
    // The full reset clears both arrays, but here they part: the reader flags go back to 0 and the
    // reserved words keep their scrambled value.
    for (uint16_t f : s.reader_flags) EXPECT_EQ(f, 0);
    for (uint16_t r : s.reserved_words) EXPECT_EQ(r, kScrambled);
    EXPECT_EQ(s.colours[0].style, 3);
    expect_drive_a(s.index_drive_1, "index_drive_1");
    expect_drive_a(s.index_drive_2, "index_drive_2");
    expect_drive_a(s.label_drive, "label_drive");
    EXPECT_STREQ(s.start_dir, "A:");
    EXPECT_STREQ(s.auto_category_text, "CAT");
    EXPECT_STREQ(s.default_selection, "1 8");
    EXPECT_STREQ(s.default_sort_keys, "2");
    EXPECT_STREQ(s.macros[5], "MACRO F");
    expect_exception_default(s.exception_list);
}

// Pins the switch between the small and the large limits to one step: 119000 still gives 1000
// files, 119001 gives 3000. The outer cases, 0 and the largest signed 32-bit number, follow the
// same rule.
TEST_F(SettingsTest, StartLimitsFollowFreeMemory) {
    struct Case {
        uint32_t free;
        uint16_t files, subdirs, disks;
    } cases[] = {
        {0, 1000, 200, 100},
        {119000, 1000, 200, 100},
        {119001, 3000, 600, 300},
        {0x7FFFFFFF, 3000, 600, 300},
    };
    for (const Case& c : cases) {
        fake().set_free_memory(c.free);
        set_start_defaults();
        EXPECT_EQ(settings.max_files, c.files) << c.free;
        EXPECT_EQ(settings.max_subdirs, c.subdirs) << c.free;
        EXPECT_EQ(settings.max_disks, c.disks) << c.free;
    }
}

TEST_F(SettingsTest, StartDefaultsForgetTheTablesAndClearTheScreen) {
    settings.max_files = 10;
    settings.max_subdirs = 5;
    settings.max_disks = 2;
    // If no tables were allocated, the checks for zero below would hold without any clearing, so
    // the test ends here when this fails.
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    put_text(3, "something on the screen");
    screen.cursor = 500;

    set_start_defaults();
    EXPECT_EQ(catalogue.cap_files, 0);
    EXPECT_EQ(catalogue.cap_subdirs, 0);
    EXPECT_EQ(catalogue.cap_disks, 0);
    EXPECT_TRUE(catalogue.file_table.empty());
    EXPECT_EQ(catalogue.subdir_total, 0);
    EXPECT_EQ(row_text(3), "");
    EXPECT_EQ(screen.cursor, 0);
}

// Style 3 gives the same order as style 1 but keeps its own number. Style 4 is out of range: it is
// treated as 0, and the setting itself is corrected to 0.
TEST_F(SettingsTest, DateOrderFollowsDateStyle) {
    struct Case {
        uint16_t style, style_after;
        date_field order[3];
    } cases[] = {
        {0, 0, {DATE_MONTH, DATE_DAY, DATE_YEAR}}, {1, 1, {DATE_DAY, DATE_MONTH, DATE_YEAR}},
        {2, 2, {DATE_YEAR, DATE_MONTH, DATE_DAY}}, {3, 3, {DATE_DAY, DATE_MONTH, DATE_YEAR}},
        {4, 0, {DATE_MONTH, DATE_DAY, DATE_YEAR}},
    };
    for (const Case& c : cases) {
        settings.date_style = c.style;
        // Takes no argument: it reads the style from the settings, may correct it there, and
        // leaves its result in the global date_order. The style must therefore be written before
        // the call.
        set_date_order();
        EXPECT_EQ(settings.date_style, c.style_after) << c.style;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(date_order[i], c.order[i]) << c.style << " field " << i;
    }
}
