// The list editor for file-spec lists: line mode ("Filespec:" one per line)
// and the full-screen display of up to 100 entries in five columns.
#pragma once

#include "core/list_node.h"

namespace tal {

// Edits the list *list and leaves the edited list, deleted entries dropped,
// in *list; returns it too. The list passed in belongs to the editor: it
// comes back as it was only after Esc in line mode before anything was
// entered, else it is edited in place or freed. *full_screen 1 opens the
// full-screen display at once (full_screen may be null). Sets escape_flag
// when the edit ended with Esc; the screen is cleared at the end.
list_node* GET_LIST(list_node** list, int* full_screen);
// The node at index n (0 is the first); null past the end. A negative n is
// told as a program error and gives the first node.
list_node* find_list(int n, list_node* list);

}  // namespace tal
