// A file-spec list: name and extension patterns, one heap node each. A list
// is represented by its first node (nullptr = empty); the caller owns it.
// A node whose name and ext are both empty is a deleted entry.
#pragma once

namespace tal {

struct list_node {
    char name[9] = {};
    char ext[4] = {};
    list_node* next = nullptr;
};

int list_count(const list_node* list);
void list_free(list_node*& list);
list_node* list_purge(list_node* list);  // drops deleted entries, returns new head
// Copies at most 8 and 3 characters; nullptr (list unchanged) when out of memory.
list_node* list_append(list_node*& list, const char* name, const char* ext);
// Copies node by node into fresh allocations and frees the old nodes; when
// memory runs out the list is returned as it was.
list_node* compact_list(list_node* list);

}  // namespace tal
