// File-selection state that lives with the catalogue tables: the subset index
// array (allocated and freed with the tables, capacity max_files), the flag
// that marks the subset as a reusable previous selection, and the selection
// and rejection file-spec lists, which survive from one selection to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list_node.h"

namespace tal {

// File-entry indices; a listing keeps its page marks in a bit array of its own.
extern std::vector<uint32_t> subset_index;
extern uint32_t subset_count;  // entries of subset_index in use
extern bool prev_subset_valid;
extern list_node* select_specs;
extern list_node* reject_specs;

// Back to the program's initial state (tests): frees the array and the lists.
void reset_subset_store();

}  // namespace tal
