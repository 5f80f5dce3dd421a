// The configuration file: layout and table order, tolerance of older and
// newer tables, errors, saving, and the hooks into set_limits.
#include <unistd.h>

#include "console/macro_screen.h"
#include "files/config_file.h"
#include "tests/core/test_database_support.h"

namespace tal {
namespace {

using namespace testing_support;

// The flag and number blocks in file order, written out independently of
// the code's tables.
std::vector<uint16_t*> flags_in_file_order() {
    Settings& s = settings;
    return {&s.show_archive,   &s.auto_category,     &s.auto_comment,   &s.show_category,  &s.dos_prompt,
            &s.comments_first, &s.show_comment,      &s.self_check,     &s.show_date,      &s.dummy_tree,
            &s.show_dup_flag,  &s.extract_comments,  &s.ibm_fkeys,      &s.invert_pgupdn,  &s.make_id_entries,
            &s.make_bak,       &s.comment_same_line, &s.pause_pages,    &s.ask_extract,    &s.ask_replace,
            &s.show_seconds,   &s.alarm_off,         &s.show_size,      &s.cga_snow,       &s.strip_high,
            &s.show_subdir,    &s.show_time,         &s.truncate_lines, &s.use_form_feeds, &s.use_mouse,
            &s.raw_mode,       &s.use_color,         &s.show_volume,    &s.index_hidden,   &s.keyboard_via_bios,
            &s.size_via_bios,  &s.ignore_backed_up};
}

// The 16-bit settings of the number block in file order; null for the size
// limits (words 11..13), which are 32-bit settings stored with the reserved
// words 24..29.
std::vector<uint16_t*> numbers_in_file_order() {
    Settings& s = settings;
    return {&s.width_archive,
            &s.archive_delim,
            &s.bottom_margin,
            &s.comment_delim,
            &s.width_comment,
            reinterpret_cast<uint16_t*>(&screen.method),
            &s.name_style,
            &s.blank_after_headers,
            &s.blank_between_headers,
            &s.left_margin,
            &s.paper_length,
            nullptr,
            nullptr,
            nullptr,
            &s.mouse_sensitivity,
            &s.paper_width,
            &screen.video_seg,
            &screen.rows,
            &screen.cols,
            &s.width_subdir,
            &s.top_margin,
            &s.date_style,
            &s.size_video_ax,
            &s.exit_video_ax,
            &s.reserved_words[0],
            &s.reserved_words[1],
            &s.reserved_words[2],
            &s.reserved_words[3],
            &s.reserved_words[4],
            &s.reserved_words[5]};
}

// Distinct values everywhere, so a field in the wrong place shows.
void configure_everything() {
    Settings& s = settings;
    s.index_drive_1.root[0] = s.index_drive_1.pattern[0] = 'B';
    s.index_drive_2.root[0] = s.index_drive_2.pattern[0] = 'C';
    s.label_drive.root[0] = s.label_drive.pattern[0] = 'D';
    for (int i = 0; i < 26; ++i) std::snprintf(s.macros[i], sizeof s.macros[i], "macro %c", 'A' + i);
    std::snprintf(s.macros[25], sizeof s.macros[25], "%s", "twenty-two characters!");
    auto flags = flags_in_file_order();
    for (size_t i = 0; i < flags.size(); ++i) *flags[i] = static_cast<uint16_t>(i % 3);
    for (int i = 0; i < READER_COUNT; ++i) s.reader_flags[i] = static_cast<uint16_t>((i + 1) % 3);
    auto numbers = numbers_in_file_order();
    for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i]) *numbers[i] = static_cast<uint16_t>(1000 + i);
    s.max_disks = 1011;
    s.max_files = 1012;
    s.max_subdirs = 1013;
    screen.method = METHOD_CGA;
    screen.rows = 43;
    screen.cols = 90;
    screen.video_seg = 0xB800;  // as the screen writer sets it for CGA
    s.date_style = 2;
    for (int i = 0; i < 5; ++i)
        s.colours[i] =
            colour_entry{static_cast<uint16_t>(i % 4), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(7 - i)};
    list_free(s.exception_list);
    list_append(s.exception_list, "COMMAND", "COM");
    list_append(s.exception_list, "", "TMP");
    list_append(s.exception_list, "*", "BAK");
    std::snprintf(s.auto_category_text, sizeof s.auto_category_text, "games");
    std::snprintf(s.start_dir, sizeof s.start_dir, "B:\\START");
    std::snprintf(s.default_selection, sizeof s.default_selection, "*.TXT");
    std::snprintf(s.default_sort_keys, sizeof s.default_sort_keys, "NE");
}

std::string encode() {
    out_stream out;
    encode_config(out);
    return out.buf;
}

int read_bytes(const std::string& bytes, config_progress* progress = nullptr) {
    in_stream in;
    in.attach_memory(bytes.data(), bytes.size());
    config_progress p;
    return read_config(in, progress ? *progress : p);
}

class ConfigFile : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        set_start_defaults();
    }
    // Written through the console (DOS method) or into video memory.
    bool output_has(const std::string& text) const {
        return fake.con_output().find(text) != std::string::npos || fake.screen_text().find(text) != std::string::npos;
    }
    TempDir dir;
};

// Offsets of the blocks for configure_everything().
constexpr size_t kFlags = 10 + 3 + (26 * 8 - 8 + 23);  // magic, letters, macros
constexpr size_t kReaders = kFlags + 38;
constexpr size_t kNumbers = kReaders + 12;
constexpr size_t kColours = kNumbers + 91;
constexpr size_t kExceptions = kColours + 30;

TEST_F(ConfigFile, LayoutInFileOrder) {
    configure_everything();
    const std::string bytes = encode();
    std::string macros;
    for (int i = 0; i < 25; ++i) macros += std::string("macro ") + static_cast<char>('A' + i) + "\n";
    macros += "twenty-two characters!\n";
    EXPECT_EQ(bytes.substr(0, kFlags), std::string("TALCONfig\nBCD") + macros);
    std::string flags;
    for (int i = 0; i < 37; ++i) flags += "NYM"[i % 3];
    EXPECT_EQ(bytes.substr(kFlags, 38), flags + std::string(1, '\0'));
    EXPECT_EQ(bytes.substr(kReaders, 12), std::string("YMNYMNYMNYM") + std::string(1, '\0'));
    std::string numbers;
    for (int i = 0; i < 30; ++i) {
        uint16_t v = static_cast<uint16_t>(1000 + i);
        if (i == 5) v = METHOD_CGA;
        if (i == 16) v = 0xB800;
        if (i == 17) v = 43;
        if (i == 18) v = 90;
        if (i == 21) v = 2;
        if (i >= 24 && i <= 26) v = 0;                            // high halves of the limits
        if (i >= 27) v = static_cast<uint16_t>(1011 + (i - 27));  // their low halves
        numbers += "V" + w16(v);
    }
    EXPECT_EQ(bytes.substr(kNumbers, 91), numbers + std::string(1, '\0'));
    std::string colours;
    for (int i = 0; i < 5; ++i) colours += w16(static_cast<uint16_t>(i % 4));
    for (int i = 0; i < 5; ++i) colours += w16(static_cast<uint16_t>(i + 1));
    for (int i = 0; i < 5; ++i) colours += w16(static_cast<uint16_t>(7 - i));
    EXPECT_EQ(bytes.substr(kColours, 30), colours);
    EXPECT_EQ(bytes.substr(kExceptions), "COMMAND\nCOM\n\nTMP\n*\nBAK\n\n\ngames\nB:\\START\n*.TXT\nNE\n");
}

TEST_F(ConfigFile, SaveLoadSaveIsIdentical) {
    ASSERT_EQ(chdir(dir.host().c_str()), 0);
    configure_everything();
    const std::string first = encode();
    cnf_name = "MY.CNF";
    fake.push_keys("\r");
    save_config();
    EXPECT_TRUE(output_has("Configuration file MY.CNF saved"));
    EXPECT_EQ(read_host_file(dir.host("MY.CNF")), first);

    // Into a fresh state, then saved again under another name.
    reset_all();
    set_start_defaults();
    cnf_name = "MY.CNF";
    int ask = 0;
    fake.push_keys("\r");
    ASSERT_EQ(getconf(&ask), 0);
    EXPECT_TRUE(output_has("Configuration initialized from file MY.CNF"));
    EXPECT_EQ(settings.screen_method, METHOD_CGA);
    EXPECT_EQ(settings.screen_height, 43);
    EXPECT_EQ(settings.screen_width, 90);
    EXPECT_EQ(date_order[0], DATE_YEAR);
    EXPECT_STREQ(settings.exception_list->next->name, "");
    EXPECT_STREQ(settings.exception_list->next->ext, "TMP");
    cnf_name = "AGAIN.CNF";
    fake.push_keys("\r");
    save_config();
    EXPECT_EQ(read_host_file(dir.host("AGAIN.CNF")), first);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"AGAIN.CNF", "MY.CNF"}));
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ConfigFile, ShorterAndLongerTablesLoad) {
    configure_everything();
    const std::string full = encode();
    // An older writer: ten flags, five reader flags, three numbers.
    std::string older = full.substr(0, kFlags) + "YYYYYYYYYY" + std::string(1, '\0') + "YYYYY" + std::string(1, '\0') +
                        "V" + w16(7) + "V" + w16(8) + "V" + w16(9) + std::string(1, '\0') + full.substr(kColours);
    // A newer writer: three more flags, two more reader flags, two more numbers.
    std::string newer = full.substr(0, kFlags) + full.substr(kFlags, 37) + "YYY" + std::string(1, '\0') +
                        full.substr(kReaders, 11) + "MM" + std::string(1, '\0') + full.substr(kNumbers, 90) + "V" +
                        w16(0xFFFF) + "V" + w16(1) + std::string(1, '\0') + full.substr(kColours);

    reset_settings();
    set_start_defaults();
    const uint16_t keep_flag = settings.show_dup_flag;  // the 11th flag
    const uint16_t keep_reader = settings.reader_flags[5];
    const uint16_t keep_number = settings.comment_delim;  // the 4th number
    ASSERT_EQ(read_bytes(older), CONFIG_OK);
    EXPECT_EQ(settings.dummy_tree, 1);  // the 10th flag was read
    EXPECT_EQ(settings.show_dup_flag, keep_flag);
    EXPECT_EQ(settings.reader_flags[4], 1);
    EXPECT_EQ(settings.reader_flags[5], keep_reader);
    EXPECT_EQ(settings.width_archive, 7);
    EXPECT_EQ(settings.bottom_margin, 9);
    EXPECT_EQ(settings.comment_delim, keep_number);
    EXPECT_STREQ(settings.default_sort_keys, "NE");

    reset_settings();
    set_start_defaults();
    ASSERT_EQ(read_bytes(newer), CONFIG_OK);
    EXPECT_EQ(encode(), full);
}

TEST_F(ConfigFile, NumberFFFFIsReadAsItIs) {
    settings.paper_length = 0xFFFF;
    settings.max_subdirs = 0xFFFF;
    const std::string bytes = encode();
    settings.paper_length = 1;
    settings.max_subdirs = 2;
    ASSERT_EQ(read_bytes(bytes), CONFIG_OK);
    EXPECT_EQ(settings.paper_length, 0xFFFF);
    EXPECT_EQ(settings.max_subdirs, 0xFFFFu);
}

// The size limits beyond 16 bits: their words say 65535 and the reserved
// words carry the halves; a file of the DOS program (reserved words 0) and a
// word the DOS program changed since are taken as the words say.
TEST_F(ConfigFile, LargeLimitsRideInTheReservedWords) {
    // Word offsets in the number block: 'V' and two bytes per number.
    auto word_at = [](const std::string& bytes, int index) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[kNumbers + 3 * index + 1]) |
                                     static_cast<uint8_t>(bytes[kNumbers + 3 * index + 2]) << 8);
    };
    auto put_word = [](std::string& bytes, int index, uint16_t v) {
        bytes[kNumbers + 3 * index + 1] = static_cast<char>(v & 0xFF);
        bytes[kNumbers + 3 * index + 2] = static_cast<char>(v >> 8);
    };
    configure_everything();
    settings.max_files = 16000000;
    settings.max_subdirs = 4000000;
    settings.max_disks = 65536;
    std::string bytes = encode();
    EXPECT_EQ(word_at(bytes, 11), 0xFFFF);  // disks
    EXPECT_EQ(word_at(bytes, 12), 0xFFFF);  // files
    EXPECT_EQ(word_at(bytes, 13), 0xFFFF);  // subdirectories
    EXPECT_EQ(word_at(bytes, 25), 16000000 >> 16);
    EXPECT_EQ(word_at(bytes, 28), 16000000 & 0xFFFF);

    struct Case {
        const char* what;
        int word;  // a word to change first, -1 none
        uint16_t value;
        uint32_t disks, files, subdirs;
    } cases[] = {
        {"round trip", -1, 0, 65536, 16000000, 4000000},
        {"the DOS program lowered the files", 12, 500, 65536, 500, 4000000},
        {"the DOS program's own file", 24, 0, 65535, 3000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = bytes;
        if (c.word == 24) {
            // Reserved words 0: as the DOS program writes them; the words rule.
            for (int i = 24; i < 30; ++i) put_word(changed, i, 0);
            put_word(changed, 12, 3000);
            put_word(changed, 13, 600);
        } else if (c.word >= 0) {
            put_word(changed, c.word, c.value);
        }
        settings.max_files = settings.max_subdirs = settings.max_disks = 1;
        ASSERT_EQ(read_bytes(changed), CONFIG_OK);
        EXPECT_EQ(settings.max_disks, c.disks);
        EXPECT_EQ(settings.max_files, c.files);
        EXPECT_EQ(settings.max_subdirs, c.subdirs);
    }
}

// The description settings ride in the top bits of reserved word 0, above
// the high half of the disk limit; off, the file is as it was.
TEST_F(ConfigFile, DescriptionSettingsRideInReservedWordZero) {
    auto word_at = [](const std::string& bytes, int index) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[kNumbers + 3 * index + 1]) |
                                     static_cast<uint8_t>(bytes[kNumbers + 3 * index + 2]) << 8);
    };
    configure_everything();
    settings.max_disks = 99999999;
    const std::string off = encode();
    EXPECT_EQ(word_at(off, 24), 99999999 >> 16);
    struct Case {
        uint16_t diz, bbs, ion, bits;
    } cases[] = {{1, 0, 0, 0x8000}, {0, 1, 0, 0x4000}, {0, 0, 1, 0x2000}, {1, 1, 1, 0xE000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        settings.comments_from_diz = c.diz;
        settings.comments_from_bbs = c.bbs;
        settings.comments_from_ion = c.ion;
        const std::string on = encode();
        EXPECT_EQ(word_at(on, 24), (99999999 >> 16) | c.bits);
        std::string rest_on = on, rest_off = off;
        rest_on.erase(kNumbers + 3 * 24 + 1, 2);
        rest_off.erase(kNumbers + 3 * 24 + 1, 2);
        EXPECT_TRUE(rest_on == rest_off) << "only reserved word 0 changes";
        settings.comments_from_diz = settings.comments_from_bbs = settings.comments_from_ion = 0;
        settings.max_disks = 1;
        ASSERT_EQ(read_bytes(on), CONFIG_OK);
        EXPECT_EQ(settings.comments_from_diz, c.diz);
        EXPECT_EQ(settings.comments_from_bbs, c.bbs);
        EXPECT_EQ(settings.comments_from_ion, c.ion);
        EXPECT_EQ(settings.max_disks, 99999999u);
    }
    // A file without the bits (the DOS program's) turns them off.
    ASSERT_EQ(read_bytes(off), CONFIG_OK);
    EXPECT_EQ(settings.comments_from_diz + settings.comments_from_bbs + settings.comments_from_ion, 0);
    EXPECT_EQ(settings.max_disks, 99999999u);
}

TEST_F(ConfigFile, EveryTruncationIsAReadErrorNeverACrash) {
    configure_everything();
    const std::string full = encode();
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        configure_everything();
        config_progress progress;
        ASSERT_EQ(read_bytes(full.substr(0, cut), &progress), CONFIG_READ_ERROR);
        EXPECT_EQ(progress.colours_read, cut >= kExceptions);
    }
    EXPECT_EQ(read_bytes(full), CONFIG_OK);
    // Wrong magic, or blocks whose terminator never comes.
    EXPECT_EQ(read_bytes("TALCONFig\n" + full.substr(10)), CONFIG_READ_ERROR);
    EXPECT_EQ(read_bytes(full.substr(0, kFlags) + std::string(500, 'Y')), CONFIG_READ_ERROR);
    EXPECT_EQ(read_bytes(full.substr(0, kNumbers) + std::string(31 * 3, 'V')), CONFIG_READ_ERROR);
}

TEST_F(ConfigFile, EndingAfterTheColoursFailsAtTheExceptionList) {
    configure_everything();
    const std::string bytes = encode().substr(0, kExceptions);
    reset_settings();
    set_start_defaults();
    write_host_file(dir.host("CUT.CNF"), bytes);
    cnf_name = dir.dos("CUT.CNF");
    int use_name = 1;
    fake.push_keys(" ");
    EXPECT_EQ(getconf(&use_name), 1);
    EXPECT_TRUE(output_has("Error reading configuration file"));
    EXPECT_TRUE(output_has("possibly created by a previous version of TALLYVOL?"));
    EXPECT_EQ(settings.max_files, 1012);   // numbers already taken over
    EXPECT_EQ(settings.colours[1].fg, 2);  // colours too
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(ConfigFile, MissingFileLeavesTheSettings) {
    cnf_name = dir.dos("NONE.CNF");
    const uint16_t files = settings.max_files;
    int use_name = 1;
    fake.push_keys(" ");
    EXPECT_EQ(getconf(&use_name), 1);
    EXPECT_TRUE(output_has("not found."));
    EXPECT_TRUE(output_has("Configuration unchanged"));
    EXPECT_EQ(settings.max_files, files);
}

TEST_F(ConfigFile, FailedSaveLeavesTheOldFile) {
    ASSERT_EQ(chdir(dir.host().c_str()), 0);
    write_host_file(dir.host("OLD.CNF"), "previous contents");
    cnf_name = "OLD.CNF";
    struct Step {
        file_call call;
        const char* message;
    };
    const Step steps[] = {
        {file_call::file_open, "Unable to open OLD.CNF, configuration info not saved"},
        {file_call::file_write, "Error writing configuration file"},
        {file_call::file_sync, "Error writing configuration file"},
        {file_call::file_close, "Error writing configuration file"},
        {file_call::file_link_or_copy, "Error writing configuration file"},
        {file_call::file_rename, "Error writing configuration file"},
        {file_call::dir_sync, "Error writing configuration file"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.call);
        fake.fail(s.call, 0);
        fake.push_keys("\r ");
        save_config();
        EXPECT_TRUE(output_has(s.message));
        EXPECT_EQ(read_host_file(dir.host("OLD.CNF")), "previous contents");
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"OLD.CNF"}));
        EXPECT_EQ(fake.keys_pending(), 0u);
    }
    fake.fail(file_call::none, -1);
    // Saving never asks before overwriting.
    fake.push_keys("\r");
    save_config();
    EXPECT_EQ(read_host_file(dir.host("OLD.CNF")), encode());
    EXPECT_EQ(fake.keys_pending(), 0u);
    ASSERT_EQ(chdir("/"), 0);
}

// "^G get database and CNF file": the configuration is read, the tables
// follow its limits, and the database of the same name loads without its
// name being asked.
TEST_F(ConfigFile, GetDatabaseAndConfigurationTogether) {
    // The program's reset connects the macro screen's save question too.
    EXPECT_NE(save_config_hook, nullptr);

    settings.max_files = 50;
    settings.max_subdirs = 10;
    settings.max_disks = 5;
    const std::string cnf = encode();
    write_host_file(dir.host("PAIR.CNF"), cnf);
    allocate(50, 10, 5);
    add_disk("PAIRDISK");
    add_file("ONE", "TXT", 0, 0, false, "one");
    ASSERT_EQ(save_catalogue_file(dir.dos("PAIR.DIR"), false), SAVE_OK);
    const std::string db = encoded();

    // Other limits and another disk in memory, with unsaved changes.
    reset_catalogue();
    set_start_defaults();
    allocate(100, 20, 10);
    add_disk("INMEMORY");
    catalogue.unsaved_changes = true;
    cnf_name = dir.dos("PAIR.CNF");
    // No merge, yes destroy, Enter at the configuration name; then the
    // merge question comes again for the database (none in memory now).
    fake.push_keys("NY\r");
    int get_both = 1;
    EXPECT_EQ(gettal(&get_both), 0);
    EXPECT_EQ(catalogue.cap_files, 50);
    // The folder's long name was given again by its 8.3 name at the prompt.
    EXPECT_EQ(fake.host_path(db_name).value_or("?"), dir.host("PAIR.DIR")) << db_name;
    EXPECT_EQ(encoded(), db);
    EXPECT_FALSE(catalogue.unsaved_changes);
    EXPECT_FALSE(skip_name);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

// The database beside the configuration is no database: the name stays
// what it was, so a save cannot overwrite that file.
TEST_F(ConfigFile, GetDatabaseAndConfigurationWhoseDatabaseFailsKeepsTheName) {
    settings.max_files = 50;
    settings.max_subdirs = 10;
    settings.max_disks = 5;
    write_host_file(dir.host("PAIR.CNF"), encode());
    write_host_file(dir.host("PAIR.DIR"), "not a database\n");
    reset_catalogue();
    set_start_defaults();
    allocate(100, 20, 10);
    db_name = dir.dos("OLD.DIR");
    cnf_name = dir.dos("PAIR.CNF");
    // Enter at the configuration name, a key for the message.
    fake.push_keys("\r ");
    int get_both = 1;
    gettal(&get_both);
    EXPECT_TRUE(output_has("is not a TALLYVOL database!"));
    EXPECT_EQ(db_name, dir.dos("OLD.DIR"));
    EXPECT_EQ(fake.keys_pending(), 0u);
}

}  // namespace
}  // namespace tal
