/*
 * Holds the one settings object and what is derived from it: the table sizes and the date field
 * order.
 */
#include "config/settings.h"

#include <cstring>

#include "core/catalogue.h"
#include "core/subset_store.h"

namespace tal {

Settings settings;
date_field date_order[3] = {DATE_MONTH, DATE_DAY, DATE_YEAR};

void set_date_order() {
    static constexpr date_field orders[4][3] = {
        {DATE_MONTH, DATE_DAY, DATE_YEAR},  // mm/dd/yy
        {DATE_DAY, DATE_MONTH, DATE_YEAR},  // dd/mm/yy
        {DATE_YEAR, DATE_MONTH, DATE_DAY},  // yy/mm/dd
        {DATE_DAY, DATE_MONTH, DATE_YEAR},  // 01-Jan-87
    };
    // Written back to settings, so the row index below stays within 0..3.
    if (settings.date_style > 3) settings.date_style = 0;
    std::memcpy(date_order, orders[settings.date_style], sizeof date_order);
}

bool allocate_catalogue() {
    settings.exception_list = compact_list(settings.exception_list);
    select_specs = compact_list(select_specs);
    reject_specs = compact_list(reject_specs);
    return allocate_tables(settings.max_files, settings.max_subdirs, settings.max_disks);
}

void reset_settings() {
    // Freed first, since the assignment below resets the pointer and would lose the nodes.
    list_free(settings.exception_list);
    settings = Settings{};
    set_date_order();
}

}  // namespace tal
