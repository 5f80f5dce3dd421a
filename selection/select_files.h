// File selection: the numbered options (positive select, negative reject),
// their questions, and the test of each file entry, leaving the chosen file
// entries in subset_index[0 .. subset_count) in catalogue order.
//
// Contract:
// - select_files(0) asks for the option list, select_files(1) takes the
//   stored select_options as they stand (a caller may store a preset list
//   first). 0 when at least one entry was selected (prev_subset_valid is
//   then set), 1 when cancelled, the stored list is illegal, or nothing
//   matched; the subset is rewritten only when the filtering runs.
// - The option tests read only option_seen, never the list; the single
//   patterns exist only during one select_files call.
// - parse_option_list and check_options are the two steps of reading a typed
//   list, without the screen: any text in, a result and at most
//   MAX_SELECT_OPTIONS options out.
// - parse_date reads a typed date in the order of a date style; only months
//   1..12, days 1..31 and years 1980..2107 are taken, so no part spills into
//   the bits of another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/list_node.h"

namespace tal {

constexpr int MAX_SELECT_OPTIONS = 19;
constexpr int MIN_SELECT_OPTION = -5, MAX_SELECT_OPTION = 12;

// A singly linked list of search texts, each "*" and what was typed.
struct search_node {
    std::string text;
    search_node* next = nullptr;
};

struct Selection {
    int32_t select_options[MAX_SELECT_OPTIONS] = {};
    int option_count = 0;
    bool option_seen[MAX_SELECT_OPTION - MIN_SELECT_OPTION + 1] = {};
    search_node* search_strings = nullptr;
    // Single patterns, upper case; none = the answer was empty.
    std::optional<std::string> subdir_pattern, disk_pattern, comment_pattern, category_pattern;
    std::optional<std::string> subdir_reject, disk_reject, comment_reject, category_reject;
    uint16_t earliest = 0, latest = 0xFFFF;
    uint32_t min_size = 0, max_size = 10000000;
    bool exclude_id_entries = false;
    bool backup_check_mode = false;
    uint32_t backup_disk = 0;
};

extern Selection selection;

inline bool& seen(int option) { return selection.option_seen[option - MIN_SELECT_OPTION]; }

int select_files(int reuse);
bool file_matches(uint32_t index);
// The search strings typed one per line; nothing after Esc or when memory
// ran out ("Out of memory in get_zip").
std::optional<search_node*> get_zip();
void free_search_list(search_node*& list);
// One date limit; 0 with *date set (no_limit for an empty answer), 1 after Esc.
int ask_date(const char* word, uint16_t no_limit, uint16_t* date);
// Empties the keys typed ahead and shows "What?".
void say_what(int flags);

enum : int { OPTIONS_OK = 0, OPTIONS_BAD_PIECE = 1, OPTIONS_TOO_MANY = 2 };
// Splits at commas and blanks; each piece must be a decimal number with an
// optional sign (at most 9 digits). On OPTIONS_BAD_PIECE *bad holds the
// piece. At most `limit` (<= MAX_SELECT_OPTIONS) options are stored.
int parse_option_list(const char* line, int limit, int32_t* options, int* count, std::string* bad);
// 0 when the list is legal, else the message to show: "Illegal selection
// option %d" or "Duplicate selection option %d" (without the new line).
std::string check_options(const int32_t* options, int count, bool prev_valid);
// 0 and *packed for a valid date, 1 otherwise. style: the date style 0..3.
int parse_date(const char* text, int style, uint16_t* packed);

// Back to the program's initial state (tests): lists freed, no options, no
// sort keys.
void reset_selection();

}  // namespace tal
