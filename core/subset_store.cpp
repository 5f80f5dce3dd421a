/*
 * Defines the selection state shared as globals and the function that empties it.
 */
#include "core/subset_store.h"

namespace tal {

std::vector<uint32_t> subset_index;
uint32_t subset_count = 0;
bool prev_subset_valid = false;
list_node* select_specs = nullptr;
list_node* reject_specs = nullptr;

void reset_subset_store() {
    // Unlike clear(), the swap also releases the memory.
    std::vector<uint32_t>().swap(subset_index);
    subset_count = 0;
    prev_subset_valid = false;
    list_free(select_specs);
    list_free(reject_specs);
}

}  // namespace tal
