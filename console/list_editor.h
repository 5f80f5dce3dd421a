// The list editor for file-spec lists: line mode ("Filespec:" one per line)
// and the full-screen display of up to 100 entries in five columns.
#pragma once

#include "core/list_node.h"

namespace tal {

// Edits *list; returns the edited list (the caller stores it back). Sets
// escape_flag when the edit ended with Esc. *full_screen 1 opens the
// full-screen display at once.
list_node* GET_LIST(list_node** list, int* full_screen);
list_node* find_list(int n, list_node* list);

}  // namespace tal
