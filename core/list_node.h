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
list_node* list_append(list_node*& list, const char* name, const char* ext);  // nullptr when out of memory
list_node* compact_list(list_node* list);  // copies node by node into fresh allocations

}  // namespace tal
