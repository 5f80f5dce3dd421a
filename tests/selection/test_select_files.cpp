/*
 * Drives the file and disk selection with scripted key strokes and compares the resulting subset,
 * return value and screen text with tables of expected cases. Each case builds the same fixed
 * catalogue, queues its keys, runs one command and checks that every key was read. Further tests
 * cover stored option lists, what outlives a call, and the option and date parsers on their own.
 * The last tests compare the prepared patterns with the plain matching functions, which serve as
 * the reference.
 */
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/prompts.h"
#include "selection/select_disks.h"
#include "selection/text_match.h"
#include "selection_fixture.h"

namespace tal::test {
namespace {

// The number of entries fixed_catalogue() makes. The expected lists name them by index, 0 to 12.
constexpr uint32_t kFiles = 13;

struct SelectCase {
    const char* name;
    // The option line comes first, then the answers to the questions it raises. File specs and
    // search strings are lists, so each takes lines until an empty one ends it.
    Script keys;
    // 0 when a subset was made, 1 when nothing matched or the user gave up.
    int result;
    std::vector<uint32_t> expected;  // the subset after a result of 0
    const char* message = nullptr;   // shown somewhere on the way
    bool exclude_id = false;
    bool previous = false;  // a previous subset {7, 1, 8} is valid
};

// GoogleTest calls this to name the case in a failure message.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class SelectFilesTable : public SelectionTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectFilesTable, GivesTheExpectedSubset) {
    const SelectCase& c = GetParam();
    fixed_catalogue();
    selection.exclude_id_entries = c.exclude_id;
    if (c.previous) {
        // The order is deliberately not ascending, so that option 12 can be seen to keep the order
        // of the previous subset.
        set_subset({7, 1, 8});
        prev_subset_valid = true;
    }
    keys(c.keys);
    // Taken before the call, to compare with after a cancelled selection.
    const std::vector<uint32_t> before = subset();
    const bool prev_before = prev_subset_valid;
    EXPECT_EQ(select_files(0), c.result);
    EXPECT_EQ(fake.keys_pending(), 0u) << "keys left unread";
    if (c.result == 0) {
        EXPECT_EQ(subset(), c.expected);
        EXPECT_TRUE(prev_subset_valid);
        EXPECT_NE(shown().find(std::to_string(c.expected.size()) + " files match selection criteria"),
                  std::string::npos);
    } else if (!c.expected.empty()) {
        EXPECT_EQ(subset(), before) << "a cancelled selection leaves the subset";
        EXPECT_EQ(prev_subset_valid, prev_before);
    }
    if (c.message) {
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
    }
    // The single patterns live only for one call.
    EXPECT_FALSE(selection.disk_pattern || selection.comment_pattern || selection.subdir_pattern ||
                 selection.category_pattern || selection.disk_reject || selection.comment_reject ||
                 selection.subdir_reject || selection.category_reject);
}

// Must stand before the table: objects at this level are initialised in the order of the file, and
// the table copies these lists.
const std::vector<uint32_t> kAll = all_but(kFiles, {});
const std::vector<uint32_t> kCancelled = {0};  // non-empty: check the subset is untouched

// Entries 0 to 6 lie on disk ABC, 7 to 9 on ABD and 10 to 12 on XBCX; 3, 4 and 11 are archive
// members. Options combine by narrowing: in "combination" the spec *.* keeps all, rejecting ABC
// removes 0 to 6 and option 9 removes member 11, which leaves 7, 8, 9, 10 and 12. A negative
// number rejects what its positive twin selects. After a wrong list the field stays open, so those
// cases need Esc, or a corrected line, to end.
const SelectCase kSelectCases[] = {
    {"empty_line_selects_everything", {"\r"}, 0, kAll},
    {"empty_line_drops_id_entries_when_asked", {"\r"}, 0, all_but(kFiles, {0, 9}), nullptr, true},
    {"zero_selects_everything", {"0\r"}, 0, kAll},
    {"ctrl_r_ignores_the_line", {"5,bad", KEY_CTRL_R}, 0, kAll},
    {"file_specs", {"1\r", "*.txt\r", "\r"}, 0, {1, 3}},
    {"file_specs_asked_again_while_empty", {"1\r", "\r", "*.zip\r", "\r"}, 0, {2}},
    {"file_rejection_specs", {"-1\r", "*.doc\r", "\r"}, 0, all_but(kFiles, {4, 7})},
    {"subdirectory", {"2\r", "\\games\r"}, 0, {7, 8, 9}},
    {"subdirectory_asked_again_while_empty", {"2\r", "\r", "\\DOCS\r"}, 0, {6}},
    {"members_lie_in_their_archives_directory", {"2\r", "Root\r"}, 0, {0, 1, 2, 3, 4, 5, 10, 11, 12}},
    {"subdirectory_rejection", {"-2\r", "*GAMES\r"}, 0, all_but(kFiles, {7, 8, 9})},
    {"disk_name_exact", {"3\r", "ABC\r"}, 0, {0, 1, 2, 3, 4, 5, 6}},
    {"disk_name_question_mark", {"3\r", "AB?\r"}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"disk_name_contains", {"3\r", "*BC\r"}, 0, {0, 1, 2, 3, 4, 5, 6, 10, 11, 12}},
    {"disk_rejection", {"-3\r", "ABD\r"}, 0, all_but(kFiles, {7, 8, 9})},
    {"empty_comment_selects_entries_without_one", {"4\r", "\r"}, 0, all_but(kFiles, {0, 2, 7})},
    {"star_comment_selects_entries_with_one", {"4\r", "*\r"}, 0, {0, 2, 7}},
    {"comment_substring_any_case", {"4\r", "*read\r"}, 0, {0, 7}},
    {"empty_comment_rejection_rejects_nothing", {"-4\r", "\r"}, 0, kAll},
    {"star_comment_rejection", {"-4\r", "*\r"}, 0, all_but(kFiles, {0, 2, 7})},
    {"star_category_against_nothing", {"5\r", "*\r"}, 0, {6, 9}},
    {"category_rejection", {"-5\r", "*GAME\r"}, 0, all_but(kFiles, {9})},
    {"date_range", {"6\r", "1/1/91\r", "12/31/94\r"}, 0, {2, 3, 4, 5, 6}},
    {"date_range_without_limits", {"6\r", "\r", "\r"}, 0, kAll},
    {"invalid_dates_are_asked_again",
     {"6\r", "13/1/91\r", "2/30/91x\r", "1/32/91\r", "1/1/2108\r", "1/1\r", "1/1/1991\r", "\r"},
     0,
     {2, 3, 4, 5, 6, 7, 8, 10, 11, 12},
     "Invalid date"},
    {"size_range_defaults", {"7\r", "\r", "\r"}, 0, all_but(kFiles, {5})},
    {"size_range", {"7\r", "100\r", "5000\r"}, 0, {1, 2, 6, 10}},
    {"size_past_32_bits_is_asked_again",
     {"7\r", "\r", "9999999999\r", "-1\r", "4294967295\r"},
     0,
     kAll,
     "Invalid size"},
    {"configured_exceptions", {"8\r"}, 0, all_but(kFiles, {5}), "Configured exceptions will be excluded"},
    {"no_archive_members", {"9\r"}, 0, all_but(kFiles, {3, 4, 11})},
    {"archive_files_and_members", {"10\r"}, 0, {2, 3, 4, 6, 10, 11, 12}},
    {"search_strings", {"11\r", "read\r", "\r"}, 0, {0, 1, 7}},
    {"search_strings_keep_id_entries_out_when_asked", {"11\r", "read\r", "games\r", "\r"}, 0, {1, 7}, nullptr, true},
    {"search_strings_asked_again_while_empty", {"11\r", "\r", "exe\r", "\r"}, 0, {8}},
    {"previous_subset_in_its_order", {"12,9\r"}, 0, {7, 1, 8}, "12 - select from previous subset", false, true},
    {"previous_subset_with_specs", {"12 1\r", "*.exe\r", "\r"}, 0, {8}, nullptr, false, true},
    {"combination", {"1,-3,9\r", "*.*\r", "\r", "ABC\r"}, 0, {7, 8, 9, 10, 12}},
    // A search hit does not undo a rejection tested before it.
    {"rejection_before_search_hit", {"11,-1\r", "a\r", "\r", "*.zip\r", "\r"}, 0, all_but(kFiles, {2, 4})},
    {"no_match", {"9,3\r", "ZZZ\r", " "}, 1, {}, "No files match selection criteria"},
    {"previous_subset_needs_one", {"12\r", KEY_ESC}, 1, kCancelled, "Illegal selection option 12"},
    {"duplicate_option", {"1,1\r", KEY_ESC}, 1, kCancelled, "Duplicate selection option 1"},
    {"option_above_twelve", {"13\r", KEY_ESC}, 1, kCancelled, "Illegal selection option 13"},
    {"option_below_minus_five", {"-6\r", KEY_ESC}, 1, kCancelled, "Illegal selection option -6"},
    {"bad_piece", {"1,x2\r", KEY_ESC}, 1, kCancelled, "Error, bad selection option x2"},
    {"twenty_options",
     {"1 2 3 4 5 6 7 8 9 10 11 -1 -2 -3 -4 -5 0 1 2 3\r", KEY_ESC},
     1,
     kCancelled,
     "Too many selection options"},
    {"error_keeps_the_line_for_editing",
     {"13\r", KEY_CTRL_END, "9\r"},
     0,
     all_but(kFiles, {3, 4, 11}),
     "Illegal selection option 13"},
    {"esc_at_a_question", {"3\r", KEY_ESC}, 1, kCancelled},
    {"esc_in_the_search_strings", {"11\r", "abc\r", KEY_ESC}, 1, kCancelled},
    {"esc_at_a_date", {"6\r", "1/1/91\r", KEY_ESC}, 1, kCancelled},
    {"esc_at_a_size", {"7\r", KEY_ESC}, 1, kCancelled},
    {"esc_at_the_list", {"1", KEY_ESC}, 1, kCancelled, nullptr, false, true},
};

INSTANTIATE_TEST_SUITE_P(Options, SelectFilesTable, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The stored list, the default line and the other callers -------------

TEST_F(SelectionTest, StoredListAsksOnlyTheQuestions) {
    // With the argument 1 the options come from the stored list, not from the keyboard, so the
    // script holds only the answers to option 1: one spec and the empty line that ends the specs.
    fixed_catalogue();
    selection.select_options[0] = 1;
    selection.option_count = 1;
    keys({"*.zip\r", "\r"});
    ASSERT_EQ(select_files(1), 0);
    EXPECT_EQ(subset(), std::vector<uint32_t>({2}));
    // The menu of options belongs to the typed list and must not appear here.
    EXPECT_EQ(shown().find("Available selection options"), std::string::npos);
}

TEST_F(SelectionTest, IllegalStoredListEndsTheCommand) {
    fixed_catalogue();
    set_subset({5});
    // Option 12 needs a valid previous subset. Setting a subset alone does not provide one, so the
    // option is illegal here.
    selection.select_options[0] = 12;
    selection.option_count = 1;
    // No key is queued: a wrong stored list cannot be edited, so the call has to return at once
    // instead of opening the field.
    EXPECT_EQ(select_files(1), 1);
    EXPECT_NE(shown().find("Illegal selection option 12"), std::string::npos);
    EXPECT_EQ(subset(), std::vector<uint32_t>({5}));
}

TEST_F(SelectionTest, EmptyStoredListSaysWhat) {
    fixed_catalogue();
    push_key('q');  // typed ahead: emptied before the message
    // This key answers the message. If the typed-ahead q were not thrown away first, it would
    // confirm the message unseen and the space would be left pending.
    keys({" "});
    EXPECT_EQ(select_files(1), 1);
    EXPECT_NE(shown().find("What?"), std::string::npos);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(SelectionTest, DefaultSelectionListStartsTheField) {
    fixed_catalogue();
    // Only Enter is typed, so the 9 can come from nowhere but the default text. The result lacks
    // the archive members 3, 4 and 11.
    std::strcpy(settings.default_selection, "9");
    keys({"\r"});
    ASSERT_EQ(select_files(0), 0);
    EXPECT_EQ(subset(), all_but(kFiles, {3, 4, 11}));
}

// The spec list and the search strings are still there after the call, unlike the single patterns
// that the table test checks to be gone.
TEST_F(SelectionTest, SpecListsAndSearchStringsSurviveTheCall) {
    fixed_catalogue();
    keys({"1,11\r", "*.txt\r", "\r", "read\r", "\r"});
    ASSERT_EQ(select_files(0), 0);
    ASSERT_EQ(list_count(select_specs), 1);
    // The spec was typed as *.txt and is stored in capitals.
    EXPECT_STREQ(select_specs->ext, "TXT");
    ASSERT_NE(selection.search_strings, nullptr);
    // The typed word is stored in capitals with a star in front, the form that finds it anywhere
    // in a text.
    EXPECT_EQ(selection.search_strings->text, "*READ");
    EXPECT_EQ(selection.search_strings->next, nullptr);
    // Both options must hold: *.txt alone gives 1 and 3, the search for "read" alone gives 0, 1
    // and 7, and only entry 1 is in both.
    EXPECT_EQ(subset(), std::vector<uint32_t>({1}));
}

TEST_F(SelectionTest, SubdirectoryOptionSparesOtherDisksUnderTheBackupCheck) {
    fixed_catalogue();
    // In this mode the directory test applies only to the disk being checked. Entries 7, 8 and 9
    // on disk 1 pass because they lie in \GAMES, and those of the other disks pass untested, so
    // all 13 remain. Without the mode the same answers give just 7, 8 and 9.
    selection.backup_check_mode = true;
    selection.backup_disk = 1;
    keys({"2\r", "\\GAMES\r"});
    ASSERT_EQ(select_files(0), 0);
    EXPECT_EQ(subset(), all_but(kFiles, {}));
    EXPECT_NE(shown().find("Subdirectory selection will only be applied to disk being checked for backups"),
              std::string::npos);
}

// --- The two parsers -----------------------------------------------------

TEST(OptionListParser, SplitsAndRefuses) {
    int32_t options[MAX_SELECT_OPTIONS];
    // Starts at a value no parse can give, so a count that was never written would show.
    int count = -1;
    std::string bad;
    // Commas and blanks separate alike, runs of them count as one, and a plus sign is accepted.
    EXPECT_EQ(parse_option_list(" 1,,-3  +12, ", MAX_SELECT_OPTIONS, options, &count, &bad), OPTIONS_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(options[0], 1);
    EXPECT_EQ(options[1], -3);
    EXPECT_EQ(options[2], 12);
    EXPECT_EQ(parse_option_list("", MAX_SELECT_OPTIONS, options, &count, &bad), OPTIONS_OK);
    EXPECT_EQ(count, 0);
    // Besides malformed text this covers the number range: 9999999999 exceeds 32 bits, and
    // 3999999599 fits only an unsigned 32-bit value, so it must be refused rather than wrap to a
    // negative option.
    for (const char* piece : {"-", "1-", "1.5", "9999999999", "3999999599", "a"}) {
        EXPECT_EQ(parse_option_list(piece, MAX_SELECT_OPTIONS, options, &count, &bad), OPTIONS_BAD_PIECE) << piece;
        EXPECT_EQ(bad, piece);
    }
    EXPECT_EQ(parse_option_list("1 2 3 4", 3, options, &count, &bad), OPTIONS_TOO_MANY);
    // Reads what the refused parse left behind, the first three numbers 1, 2 and 3. The 12 from
    // the first parse would be illegal here, as the last argument says that there is no previous
    // subset.
    EXPECT_EQ(check_options(options, 3, false), "");
    const int32_t twelve[] = {12};
    EXPECT_EQ(check_options(twelve, 1, true), "");
    EXPECT_EQ(check_options(twelve, 1, false), "Illegal selection option 12");
}

// Style 0 reads month, day, year; styles 1 and 3 day, month, year; style 2 year, month, day. Short
// years below 80 count from 2000 and other years below 1900 from 1900, so 5 gives 2005, 85 gives
// 1985 and 185 gives 2085. The accepted years run from 1980 to 2107, the range a packed date can
// hold.
TEST(DateParser, TakesOnlyRealDatesInTheStyleOrder) {
    struct {
        const char* text;
        int style;
        int result;
        uint16_t packed;
    } cases[] = {
        {"3/4/85", 0, 0, packed_date(1985, 3, 4)},
        {"3/4/1985", 0, 0, packed_date(1985, 3, 4)},
        {"3/4/5", 0, 0, packed_date(2005, 3, 4)},
        {"3/4/185", 0, 0, packed_date(2085, 3, 4)},
        {"4/3/85", 1, 0, packed_date(1985, 3, 4)},
        {"4/3/85", 3, 0, packed_date(1985, 3, 4)},
        {"85/3/4", 2, 0, packed_date(1985, 3, 4)},
        {"12/31/2107", 0, 0, packed_date(2107, 12, 31)},
        {" 1/1/80 ", 0, 0, packed_date(1980, 1, 1)},
        {"13/1/85", 0, 1, 0},
        {"0/1/85", 0, 1, 0},
        {"1/0/85", 0, 1, 0},
        {"1/32/85", 0, 1, 0},
        {"1/1/2108", 0, 1, 0},
        {"1/1/1979", 0, 1, 0},
        {"1/1", 0, 1, 0},
        {"1/1/85/", 0, 1, 0},
        {"a/1/85", 0, 1, 0},
        {"-1/1/85", 0, 1, 0},
        {"99999/1/85", 0, 1, 0},
    };
    for (const auto& c : cases) {
        // Preset to a recognisable value, because a refused text must leave the caller's date as
        // it was.
        uint16_t packed = 0xABCD;
        EXPECT_EQ(parse_date(c.text, c.style, &packed), c.result) << c.text;
        EXPECT_EQ(packed, c.result == 0 ? c.packed : 0xABCD) << c.text;
    }
}

TEST_F(SelectionTest, AskDateShowsTheLayoutOfTheStyle) {
    // Style 2 changes both the layout shown in the prompt and the order in which the answer is
    // read, so 91/2/3 is 3 February 1991.
    settings.date_style = 2;
    keys({"91/2/3\r"});
    uint16_t date = 0;
    ASSERT_EQ(ask_date("earliest", 0, &date), 0);
    EXPECT_EQ(date, packed_date(1991, 2, 3));
    EXPECT_NE(shown().find("Enter earliest date (yy/mm/dd): (no limit)"), std::string::npos);
    keys({KEY_ESC});
    // Esc returns 1, which callers must tell apart from an accepted limit.
    EXPECT_EQ(ask_date("latest", 0xFFFF, &date), 1);
}

// --- Disk selection -------------------------------------------------------

struct DiskCase {
    const char* name;
    Script keys;
    int result;
    // Compared only when the result is 0.
    std::vector<uint32_t> expected;
    const char* message;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class SelectDisksTable : public SelectionTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(SelectDisksTable, GivesTheEntriesOfTheChosenDisks) {
    const DiskCase& c = GetParam();
    fixed_catalogue();
    // A disk without entries, added after the fixed ones so that their indices stay. Choosing it
    // alone must end like choosing no disk at all.
    add_disk("EMPTY", packed_date(1994, 1, 1));
    // Set so that the check below proves something: the call has to clear it in every case, even
    // after Esc or an error.
    prev_subset_valid = true;
    keys(c.keys);
    EXPECT_EQ(select_disks(), c.result);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_FALSE(prev_subset_valid);
    if (c.result == 0) {
        EXPECT_EQ(subset(), c.expected);
    }
    if (c.message) {
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
    }
}

// In "name_and_date" A* picks ABC and ABD, and the earliest date of 1992 leaves ABD with entries 7
// to 9. A repeated option asks again and the later answer replaces the first. An empty line means
// every disk, but a line of bare commas is an error. Errors end the command after one key, without
// a return to the field as in the file selection, and an empty name ends it with no message.
const DiskCase kDiskCases[] = {
    {"empty_answer_is_every_disk", {"\r"}, 0, all_but(kFiles, {}), nullptr},
    {"zero_is_every_disk", {"0\r"}, 0, all_but(kFiles, {}), nullptr},
    {"name_and_date", {"1,2\r", "A*\r", "1/1/92\r", "\r"}, 0, {7, 8, 9}, nullptr},
    {"name_asked_twice_second_counts", {"1 1\r", "ABC\r", "XBCX\r"}, 0, {10, 11, 12}, nullptr},
    {"only_an_empty_disk", {"1\r", "EMPTY\r", " "}, 1, {}, "No disks match selection criteria"},
    {"empty_name_ends", {"1\r", "\r"}, 1, {}, nullptr},
    {"four_options", {"0 1 2 0\r", " "}, 1, {}, "Too many selection options"},
    {"bad_piece", {"1,z\r", " "}, 1, {}, "Error, bad selection option Z"},
    {"illegal_option", {"3\r", " "}, 1, {}, "Illegal selection option 3"},
    {"no_piece", {",,\r", " "}, 1, {}, "What?"},
    {"esc", {KEY_ESC}, 1, {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Options, SelectDisksTable, ::testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tal::test

namespace tal::test {
namespace {

// The selection takes its patterns apart once (plain texts and prefixes as
// byte masks over the fields); every pattern must still match exactly what
// the wildcard test matches, whatever lies in a field after its NUL.
TEST_F(SelectionTest, TakenApartPatternsMatchAsTheWildcardTest) {
    // The literals with a byte such as \x80 are split, because a following B or C would otherwise
    // be read as more hex digits.
    const char* names[] = {"README",
                           "readme",
                           "READ",
                           "R",
                           "",
                           "ABCDEFGH",
                           "abcdefgh",
                           "A\x80"
                           "BC",
                           "A?B",
                           "AXB",
                           "A*B",
                           "XREADX",
                           "\xE1"
                           "BC"};
    const char* exts[] = {"TXT", "txt", "TX", "", "T", "ZIP", "A01", "*"};
    // Each pair is a name pattern and an extension pattern. They cover plain texts, prefixes,
    // question marks, leading stars, full-length names and bytes above 127.
    const char* patterns[][2] = {
        {"*", "*"},
        {"README", "TXT"},
        {"README", ""},
        {"READ*", "T*"},
        {"", ""},
        {"R", "*"},
        {"ABCDEFGH", "*"},
        {"ABCDEFG*", "*"},
        {"ABCDEFGH*", "*"},
        {"A?B", "*"},
        {"A??", "T?T"},
        {"*EAD", "*"},
        {"*", "*X"},
        {"A\x80"
         "*",
         "*"},
        {"?", "???"},
        {"READ", "TXT"},
        {"*", ""},
        {"", "TXT"},
        {"a*", "*"},
        {"R*", "TXT*"},
        {"\xC1"
         "*",
         "*"},
        {"\xE1"
         "BC",
         "*"},
    };
    // Every name is combined with every extension, which makes 13 times 8 entries. They are
    // written straight into the table without disk or directory data, as only the file specs are
    // tested.
    for (const char* name : names) {
        for (const char* ext : exts) {
            file_entry& e = catalogue.file_table[catalogue.file_total++];
            // Left-over bytes after the NUL, as a reused slot may hold them.
            std::memset(e.name, 'Q', sizeof e.name);
            std::memset(e.ext, 'Q', sizeof e.ext);
            std::snprintf(e.name, sizeof e.name, "%s", name);
            std::snprintf(e.ext, sizeof e.ext, "%s", ext);
            e.name[8] = 0;
            e.ext[3] = 0;
        }
    }
    // All options are switched off and only option 1 is switched on, so the result of file_matches
    // depends on the specs alone.
    std::memset(selection.option_seen, 0, sizeof selection.option_seen);
    seen(1) = true;
    for (const auto& p : patterns) {
        // The list is emptied for each pattern, since a match with any earlier spec would hide a
        // miss of the current one.
        list_free(select_specs);
        list_append(select_specs, p[0], p[1]);
        for (uint32_t i = 0; i < catalogue.file_total; ++i) {
            const file_entry& e = catalogue.file_table[i];
            // A spec with both parts empty selects nothing, not even the entry whose name and
            // extension are both empty. With one part empty, that part matches only an empty
            // field.
            const bool expected = (p[0][0] || p[1][0]) && name_match(p[0], e.name) && name_match(p[1], e.ext);
            EXPECT_EQ(file_matches(i), expected) << p[0] << "." << p[1] << " against " << e.name << "." << e.ext;
        }
    }
}

TEST(CompiledPattern, MatchesAsTheTextTest) {
    const char* patterns[] = {"*",     "",      "ABC", "ABC*", "*ABC", "A?C", "*A?C", "A*C",  "??",
                              "*ABCD", "*\x82", "abc", "*a",   "?*",   "AB?", "*B",   "*ABC*"};
    // The text with a NUL inside is given its length of 4, as the short form of the constructor
    // would stop at "ab". Both matchers must agree on such a text too.
    const std::string texts[] = {
        "abc",  "ABC", "xabcx", "ab", "", "A?C", "A*C", "aBcD", "\x82\x82", "abcabc", std::string("ab\0c", 4),
        "ABC*", "a"};
    for (const char* p : patterns) {
        // Prepared once and used for all texts, so a match that changed the pattern's state would
        // show in the later comparisons.
        const compiled_pattern c(p);
        for (const std::string& t : texts) EXPECT_EQ(c.match(t), text_match(p, t)) << p << " against " << t;
    }
    // A pattern that was never set reports itself as absent and matches nothing.
    EXPECT_FALSE(compiled_pattern().match("ABC"));
    EXPECT_FALSE(compiled_pattern().present());
}

}  // namespace
}  // namespace tal::test
