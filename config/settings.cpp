#include "config/settings.h"

#include <cstring>

#include "console/screen.h"
#include "core/catalogue.h"
#include "platform/platform.h"

namespace tal {

Settings settings;
date_field date_order[3] = {DATE_MONTH, DATE_DAY, DATE_YEAR};

namespace {

// Machines with more free memory than this get the large size limits.
constexpr uint32_t kLargeLimitsMemory = 119000;

void set_exception_default() {
    list_free(settings.exception_list);
    list_append(settings.exception_list, "COMMAND", "COM");
}

}  // namespace

void set_date_order() {
    static constexpr date_field orders[4][3] = {
        {DATE_MONTH, DATE_DAY, DATE_YEAR},  // mm/dd/yy
        {DATE_DAY, DATE_MONTH, DATE_YEAR},  // dd/mm/yy
        {DATE_YEAR, DATE_MONTH, DATE_DAY},  // yy/mm/dd
        {DATE_DAY, DATE_MONTH, DATE_YEAR},  // 01-Jan-87
    };
    if (settings.date_style > 3) settings.date_style = 0;
    std::memcpy(date_order, orders[settings.date_style], sizeof date_order);
}

void set_start_defaults() {
    Settings& s = settings;
    release_tables();
    s.raw_mode = 0;

    if (platform::dos().largest_free_block() > kLargeLimitsMemory) {
        s.max_files = 3000;
        s.max_disks = 300;
        s.max_subdirs = 600;
    } else {
        s.max_files = 1000;
        s.max_disks = 100;
        s.max_subdirs = 200;
    }

    s.paper_width = 80;
    s.paper_length = 66;
    s.left_margin = 0;
    s.pause_pages = 0;
    s.extract_comments = 0;
    for (uint16_t& flag : s.reader_flags) flag = 0;
    s.ibm_fkeys = 1;
    s.make_bak = 1;
    s.dos_prompt = 1;
    s.use_color = 0;
    s.cga_snow = 0;
    s.show_dup_flag = 0;
    s.show_size = s.show_date = s.show_time = s.show_seconds = s.show_volume = 1;
    s.show_subdir = s.show_archive = s.show_comment = s.show_category = 1;
    s.date_style = 0;
    s.comment_same_line = 1;
    s.truncate_lines = 0;
    screen.cursor = 0;
    set_date_order();

    set_exception_default();

    s.index_drive_1 = s.index_drive_2 = s.label_drive = drive_setting{};
    std::memset(s.start_dir, 0, sizeof s.start_dir);
    std::memcpy(s.start_dir, "A:", 2);

    scr_clear(true);
}

void reset_settings() {
    list_free(settings.exception_list);
    settings = Settings{};
    set_date_order();
}

}  // namespace tal
