// Sort keys, the comparison of file entries and of disks, and the sort of
// the subset.
//
// Contract:
// - sort_keys[0 .. key_count) name a field (1..12) and a direction (+1 or
//   -1); key 0 first means unsorted, elsewhere it is skipped.
// - compare_files is the pairwise comparison the listings use to see the
//   first key change. It is not a consistent order: its archive-before-
//   member rule fires only after keys 10 and 11 tie, so a member and another
//   archive of the same name compare by name while the member and its own
//   archive do not. It is never given to a sort.
// - sort_order is the order sort_subset sorts by: compare_files wherever
//   that is consistent, and, where keys 10 and 11 tie and key 1 or 2 comes
//   next, the entries grouped by archive: the groups ordered as their
//   archive entries compare by the remaining keys, each archive directly
//   before its own members. It is a strict weak order, so any sort gives the
//   same order of unequal entries.
// - compare_disks orders disk indices by disk_order (0 name; 1 most free
//   first; 2 newest first; 3 number in the name, smallest first; 4 name,
//   newest, most files, earlier in the table), ties by name.
// - label_number skips the leading non-digits and reads the digit run that
//   follows, saturating at INT32_MAX; no digit gives 0.
#pragma once

#include <cstdint>
#include <string>

namespace tal {

constexpr int MAX_SORT_KEYS = 12;

struct sort_key {
    uint16_t key = 0;
    int16_t direction = 1;
};

extern sort_key sort_keys[MAX_SORT_KEYS];
extern int key_count;
extern int disk_order;

enum : int { SORT_ASK = 0, SORT_AS_SET = 1, SORT_ADD_TO_PRESET = 2 };
int sort_subset(int mode);
int compare_files(uint32_t a, uint32_t b);
int sort_order(uint32_t a, uint32_t b);
bool first_key_changed(int64_t previous, uint32_t current);
int compare_disks(uint32_t a, uint32_t b);
int32_t label_number(const char* name);

// The design's sort: a quicksort over a fixed stack of ranges, ranges under
// seven entries left to one insertion pass at the end. `less_than` must be a
// strict weak order for the result to be sorted; any comparison ends.
void qsort_indices(uint32_t* entries, uint32_t count, int (*compare)(uint32_t, uint32_t));

// Reads a typed key line into keys (after `preset` entries already there):
// 0 done, with *count set; else *error holds the message to show and the
// result says how: 1 "Too many sort keys" (no wait), 2 "Error, bad sort
// option %s" (wait), 3 "Duplicate sort option %d" or "Illegal sort option
// %d" (no wait).
int parse_sort_keys(const char* line, sort_key* keys, int preset, int* count, std::string* error);

void reset_sort_keys();

}  // namespace tal
