/*
 * Manages a singly linked list of name and extension patterns held in heap nodes. Functions that
 * can change the head take it by reference or return the new one, so a caller must go on with that
 * pointer and not its old copy.
 */
#include "core/list_node.h"

#include <cstring>
#include <new>

namespace tal {

namespace {

bool is_deleted(const list_node* node) { return node->name[0] == 0 && node->ext[0] == 0; }

void copy_part(char* dest, const char* src, size_t max_len) {
    size_t n = src ? strnlen(src, max_len) : 0;
    // A null source is stored as an empty string.
    std::memcpy(dest, src ? src : "", n);
    dest[n] = 0;
}

}  // namespace

int list_count(const list_node* list) {
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

void list_free(list_node*& list) {
    while (list) {
        list_node* next = list->next;
        delete list;
        list = next;
    }
}

list_node* list_purge(list_node* list) {
    // `link` is the pointer that leads to the current node, so the head is unlinked just like a
    // node further on.
    list_node** link = &list;
    while (*link) {
        list_node* node = *link;
        if (is_deleted(node)) {
            *link = node->next;
            delete node;
        } else {
            link = &node->next;
        }
    }
    return list;
}

list_node* list_append(list_node*& list, const char* name, const char* ext) {
    list_node* node = new (std::nothrow) list_node;
    if (!node) return nullptr;
    copy_part(node->name, name, sizeof node->name - 1);
    copy_part(node->ext, ext, sizeof node->ext - 1);
    list_node** link = &list;
    while (*link) link = &(*link)->next;
    *link = node;
    return node;
}

list_node* compact_list(list_node* list) {
    list_node* copy = nullptr;
    list_node** tail = &copy;
    for (const list_node* node = list; node; node = node->next) {
        list_node* fresh = new (std::nothrow) list_node;
        if (!fresh) {
            // Keep the list as it was rather than lose entries.
            list_free(copy);
            return list;
        }
        std::memcpy(fresh->name, node->name, sizeof fresh->name);
        std::memcpy(fresh->ext, node->ext, sizeof fresh->ext);
        *tail = fresh;
        tail = &fresh->next;
    }
    // Reached only with a complete copy; pointers to the old nodes are invalid from here on.
    list_free(list);
    return copy;
}

}  // namespace tal
