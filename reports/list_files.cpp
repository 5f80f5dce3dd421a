#include "reports/list_files.h"

#include <string>

#include "core/catalogue.h"
#include "core/subset_store.h"
#include "reports/listing.h"
#include "selection/duplicates.h"
#include "selection/select_files.h"
#include "selection/sort_keys.h"

namespace tal {

int list_files(int listing_mode) {
    if (listing_mode < LIST_FIND || listing_mode > LIST_UNIQUE) return 1;
    if (require_files()) return 1;
    selection.exclude_id_entries = listing_mode >= LIST_UNBACKED;
    // The stored list for the quick find; cleared keys leave modes 0 .. 2
    // in catalogue order.
    selection.select_options[0] = 1;
    selection.option_count = 1;
    sort_keys[0] = sort_key{};
    key_count = 0;
    selection.backup_check_mode = false;

    int refused = 0;
    std::string title;
    switch (listing_mode) {
    case LIST_UNBACKED:
        refused = find_unbacked();
        if (!refused) title = std::string(" Unbacked up files on ") + catalogue.disk_table[selection.backup_disk].name;
        break;
    case LIST_DUPLICATES:
    case LIST_UNIQUE:
        refused = select_files(0);
        if (!refused && subset_count > 0) refused = find_duplicates(listing_mode);
        break;
    case LIST_QUICK_FIND: refused = select_files(1); break;
    case LIST_ZIPPY:
        selection.select_options[0] = 11;
        refused = select_files(1);
        break;
    default: refused = select_files(0); break;
    }
    if (refused || subset_count == 0) return 1;
    if (listing_mode == LIST_SELECT_SORT && sort_subset(SORT_ASK) != 0) return 1;

    const int first_key = sort_keys[0].key;
    key_count = 1;  // group lines follow the first key alone
    return list_subset(listing_mode, title.empty() ? nullptr : title.c_str(), subset_count, first_key,
                       first_key ? first_key_changed : nullptr);
}

}  // namespace tal
