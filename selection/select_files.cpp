/*
 * Chooses file entries by up to a menu's worth of tests and leaves their indices in subset_index.
 * select_files gets an option list, checks it, lets ask_option collect the answers, and then keeps
 * the entries that file_matches accepts. Options, flags, patterns and limits are held in the
 * shared selection, and file_matches reads them there, so it is only meaningful once the flags and
 * answers are in place. The text patterns are released when select_files returns, while the subset
 * and prev_subset_valid carry over to the next command.
 */
#include "selection/select_files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/list_editor.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "core/subset_store.h"
#include "selection/sort_keys.h"
#include "selection/text_match.h"

namespace tal {

// Also used by select_disks, which overwrites the option list, disk pattern, flags and date range.
Selection selection;

namespace {

constexpr const char* kOptionText =
    "Available selection options (-1 through -5 are rejection options):\n"
    "   (-)1 - file names and extensions 7 - size range\n"
    "   (-)2 - subdirectory name         8 - exclude configured exceptions\n"
    "   (-)3 - disk name                 9 - exclude archive file members\n"
    "   (-)4 - comment                  10 - only archive files and members\n"
    "   (-)5 - category                 11 - name, comment or category\n"
    "      6 - date range";

// The extensions of the reader table; "A??" stands for the ARJ reader's
// names (ARJ and the volumes A01 and up), so ARJ archives count as archive
// files here like every other kind the readers open.
constexpr const char* kArchiveExts[] = {"ARC", "ARK", "LBR", "LZH", "LZS", "PAK", "PKA", "ZIP", "ZOO", "GIF"};

bool digit(char c) { return c >= '0' && c <= '9'; }

// The comparison is case-sensitive and expects capitals. "A01" passes as an archive volume and
// "ABC" does not; the tests run left to right, so a short extension stops them before its end is
// passed.
bool archive_ext(const char* ext) {
    for (const char* e : kArchiveExts) {
        if (std::strcmp(ext, e) == 0) return true;
    }
    return std::strcmp(ext, "ARJ") == 0 || (ext[0] == 'A' && digit(ext[1]) && digit(ext[2]) && ext[3] == 0);
}

// Name and extension must both match within the same spec. Specs with both parts empty are
// skipped, and an empty list matches nothing.
bool spec_list_match(const list_node* list, const file_entry& e) {
    for (; list; list = list->next) {
        if ((list->name[0] || list->ext[0]) && name_match(list->name, e.name) && name_match(list->ext, e.ext))
            return true;
    }
    return false;
}

// False when either the pattern or the text is missing, so even "*" does not match an entry that
// has no comment. The callers give a missing pattern its meaning.
bool pattern_match(const std::optional<std::string>& pattern, std::string_view text, bool present) {
    return pattern && present && text_match(pattern->c_str(), text);
}

// The view points into the catalogue's own string. present tells a directory without a name, or an
// index past the table, from one whose name is empty.
std::string_view subdir_name(uint32_t parent, bool& present) {
    const Catalogue& c = catalogue;
    present = parent < c.subdir_names.size() && c.subdir_names[parent].has_value();
    return present ? std::string_view(*c.subdir_names[parent]) : std::string_view();
}

// One string found in one of the four places is enough. Name and extension are tried separately,
// so a string that spans the dot between them is not found.
bool search_match(const file_entry& e) {
    for (const search_node* s = selection.search_strings; s; s = s->next) {
        const char* p = s->text.c_str();
        if (name_match(p, e.name) || name_match(p, e.ext)) return true;
        if (e.comment && text_match(p, e.comment.view())) return true;
        if (e.category && text_match(p, e.category.view())) return true;
    }
    return false;
}

// Covers only the eight text patterns; the search strings, spec lists, dates and sizes keep their
// values.
void free_patterns() {
    Selection& s = selection;
    for (auto* p : {&s.subdir_pattern, &s.disk_pattern, &s.comment_pattern, &s.category_pattern, &s.subdir_reject,
                    &s.disk_reject, &s.comment_reject, &s.category_reject}) {
        p->reset();
    }
}

void show_error(const char* format, const char* piece) {
    char text[160];
    std::snprintf(text, sizeof text, format, piece);
    show_msg(text, MSG_NO_WAIT);
}

// Fills the pattern up to 11 characters, as select_disks does, but leaves one that starts with *
// alone because the wildcard already covers a varying length.
std::string pad_disk_name(std::string name) {
    if (!name.empty() && name[0] != '*' && name.size() < 11) name.append(11 - name.size(), ' ');
    return name;
}

// A text asked again while the answer is empty; false after Esc.
bool ask_text(const char* question, bool own_line, int max_len, std::optional<std::string>& out, bool repeat) {
    for (;;) {
        if (own_line)
            scr_line(question, true);
        else
            scr_puts(question, true);
        out = getname(max_len, true, "");
        // Esc is tested before the answer, since an empty answer alone would not tell it from a
        // plain Enter. With repeat false the empty answer is accepted and out stays without a
        // value, which options 4 and 5 use to mean "has none".
        if (escape_flag) return false;
        if (out || !repeat) return true;
    }
}

// One file size limit, unsigned 32-bit: the default for an empty answer or
// one without digits (with a beep); a number past 4294967295 or with a minus
// sign is told and asked again. false after Esc.
bool ask_size(const char* question, const char* shown, uint32_t default_value, uint32_t& out) {
    for (;;) {
        scr_puts(question, true);
        scr_puts(shown, true);
        // Moves the cursor back over the default, so that typing starts on top of it.
        scr_skip(-static_cast<int>(std::strlen(shown)), true);
        scratch[0] = 0;
        edit_line(10, -1, 0, scratch, EDIT_MACROS | EDIT_BLANK_FIRST | EDIT_IGNORE_UNUSED);
        if (escape_flag) return false;
        const char* p = scratch;
        while (*p == ' ') ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        uint64_t value = 0;
        bool digits = false, overflow = false;
        for (; digit(*p); ++p) {
            digits = true;
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            // Held at the maximum after an overflow, so the 64-bit product cannot overflow however
            // many digits follow.
            if (value > 0xFFFFFFFFu) overflow = true, value = 0xFFFFFFFFu;
        }
        // A lone "-" or a word counts as no number and gives the default. Reading stops at the
        // first character that is not a digit, so "12x" gives 12.
        if (!digits) {
            if (scratch[0]) beep();
            out = default_value;
            return true;
        }
        if (!negative && !overflow) {
            out = static_cast<uint32_t>(value);
            return true;
        }
        show_msg("\nInvalid size", MSG_NO_WAIT);
    }
}

// The question of one legal option; false when the command is cancelled.
bool ask_option(int option) {
    Selection& s = selection;
    switch (option) {
    case 1:
        // An empty list is asked for again, because with option 1 set it would make file_matches
        // turn down each entry.
        do {
            scr_line("Enter file selection specs (one per line):", true);
            GET_LIST(&select_specs, nullptr);
            if (escape_flag) return false;
        } while (list_count(select_specs) == 0);
        return true;
    case -1:
        do {
            scr_line("Enter file rejection specs (one per line):", true);
            GET_LIST(&reject_specs, nullptr);
            if (escape_flag) return false;
        } while (list_count(reject_specs) == 0);
        return true;
    case 2:
        if (s.backup_check_mode)
            scr_puts("Subdirectory selection will only be applied to disk being checked for backups\n", true);
        return ask_text("Enter subdirectory name (with leading \\): ", false, 64, s.subdir_pattern, true);
    case -2: return ask_text("Enter subdirectory rejection name (with leading \\):", true, 64, s.subdir_reject, true);
    case 3:
        if (!ask_text("Enter disk name: ", false, 11, s.disk_pattern, true)) return false;
        // ask_text with repeat true returns true only with a value, so the dereference is valid.
        s.disk_pattern = pad_disk_name(*s.disk_pattern);
        return true;
    case -3:
        if (!ask_text("Enter disk rejection name: ", false, 11, s.disk_reject, true)) return false;
        s.disk_reject = pad_disk_name(*s.disk_reject);
        return true;
    case 4:
        return ask_text("Enter comment (* matches any, return matches none): ", false, 64, s.comment_pattern, false);
    case -4:
        return ask_text("Enter comment to reject (* matches any, return matches none):", true, 64, s.comment_reject,
                        false);
    case 5:
        return ask_text("Enter category (* matches any, return matches none): ", false, 64, s.category_pattern, false);
    case -5:
        return ask_text("Enter category to reject (* matches any, return matches none):", true, 64, s.category_reject,
                        false);
    case 6:
        if (ask_date("earliest", 0, &s.earliest) != 0) return false;
        return ask_date("latest", 0xFFFF, &s.latest) == 0;
    case 7:
        if (!ask_size("Enter minimum file size: ", "0", 0, s.min_size)) return false;
        // Plain Enter still sets a limit here: entries with a size above 10000000 are left out.
        return ask_size("Enter maximum file size: ", "10000000", 10000000, s.max_size);
    case 8: scr_line("Configured exceptions will be excluded", true); return true;
    case 9: scr_line("Members of archive files will be excluded", true); return true;
    case 10: scr_line("Only archive files and members will be included", true); return true;
    case 11:
        scr_line("Enter universal search strings (one per line, no * needed): ", true);
        for (;;) {
            std::optional<search_node*> list = get_zip();
            if (escape_flag) return false;
            // Asked again both for an empty list and for one that ran out of memory; only Esc
            // leaves. The old list is freed after its replacement is complete, so Esc leaves it as
            // it was.
            if (list && *list) {
                free_search_list(s.search_strings);
                s.search_strings = *list;
                return true;
            }
        }
    case 12: scr_line("Selection starting from previous subset", true); return true;
    default: return true;  // 0: all files
    }
}

// Step 1: the option list from the user; false after Esc. After an error
// the option text is shown again below the message, so it stays readable.
bool enter_option_list(char* line, bool first) {
    if (first) scr_clear(true);
    for (;;) {
        scr_puts(kOptionText, true);
        if (prev_subset_valid) scr_puts("               12 - select from previous subset", true);
        scr_strings(true, 3, "\nEnter/edit list of desired options (none for all files) or ", "ESC", ":\n");
        // The line belongs to the caller and keeps its text between rounds, so the user corrects a
        // faulty list instead of typing it again.
        uint16_t key = edit_line(79, -1, 0, line, EDIT_MACROS | EDIT_IGNORE_UNUSED);
        if (key == KEY_ESC) return false;
        Selection& s = selection;
        // Ending the edit with a key other than Enter or Esc selects all files, whatever the line
        // holds.
        if (key != KEY_ENTER) {
            s.select_options[0] = 0;
            s.option_count = 1;
            return true;
        }
        std::string bad;
        int result = parse_option_list(line, MAX_SELECT_OPTIONS, s.select_options, &s.option_count, &bad);
        if (result == OPTIONS_BAD_PIECE) {
            show_error("Error, bad selection option %s\n", bad.c_str());
            continue;
        }
        if (result == OPTIONS_TOO_MANY) {
            show_msg("Too many selection options\n", MSG_NO_WAIT);
            continue;
        }
        if (s.option_count == 0) {
            s.select_options[0] = 0;
            s.option_count = 1;
        }
        return true;
    }
}

bool piece_end(char c) { return c == ',' || c == ' ' || c == 0; }

}  // namespace

// Splits the line at commas and blanks, in runs of any length: "1, -3 10" gives 1, -3 and 10. It
// checks the form only; whether a number is a legal option is for the caller to test. After an
// error, count holds the pieces accepted so far.
int parse_option_list(const char* line, int limit, int32_t* options, int* count, std::string* bad) {
    *count = 0;
    const char* p = line;
    for (;;) {
        while (*p == ',' || *p == ' ') ++p;
        if (*p == 0) return OPTIONS_OK;
        const char* start = p;
        while (!piece_end(*p)) ++p;
        // Tested before the piece is read, so a malformed piece beyond the limit is reported as
        // too many, not as bad.
        if (*count >= limit) return OPTIONS_TOO_MANY;
        const char* q = start;
        bool negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        int32_t value = 0;
        int digits = 0;
        // Nine digits at most keep the value within 32 bits. A tenth digit leaves q short of p,
        // and the piece is refused like "3x" or a lone "-".
        for (; q < p && digit(*q) && digits < 9; ++q, ++digits) value = value * 10 + (*q - '0');
        if (q != p || digits == 0) {
            if (bad) bad->assign(start, static_cast<size_t>(p - start));
            return OPTIONS_BAD_PIECE;
        }
        options[(*count)++] = negative ? -value : value;
    }
}

// Returns the message for the first option that is out of range or repeated, or an empty string
// when the list is good. Option 12 is legal only while a previous subset exists.
std::string check_options(const int32_t* options, int count, bool prev_valid) {
    bool seen_here[MAX_SELECT_OPTION - MIN_SELECT_OPTION + 1] = {};
    char text[64];
    for (int i = 0; i < count; ++i) {
        int32_t o = options[i];
        // The range test has to come first, because the option then becomes a subscript here and
        // later in seen().
        if (o > MAX_SELECT_OPTION || o < MIN_SELECT_OPTION || (o == 12 && !prev_valid)) {
            std::snprintf(text, sizeof text, "Illegal selection option %d", static_cast<int>(o));
            return text;
        }
        if (seen_here[o - MIN_SELECT_OPTION]) {
            std::snprintf(text, sizeof text, "Duplicate selection option %d", static_cast<int>(o));
            return text;
        }
        seen_here[o - MIN_SELECT_OPTION] = true;
    }
    return {};
}

// Returns 0 and fills packed, or returns 1 and leaves it untouched. The three numbers need "/"
// directly between them; blanks are allowed only before and after the date.
int parse_date(const char* text, int style, uint16_t* packed) {
    long parts[3] = {};
    const char* p = text;
    while (*p == ' ') ++p;
    for (int i = 0; i < 3; ++i) {
        int digits = 0;
        long v = 0;
        for (; digit(*p); ++p) {
            if (++digits > 4) return 1;
            v = v * 10 + (*p - '0');
        }
        if (digits == 0) return 1;
        parts[i] = v;
        if (i < 2) {
            if (*p != '/') return 1;
            ++p;
        }
    }
    while (*p == ' ') ++p;
    if (*p != 0) return 1;
    long month, day, year;
    switch (style) {
    case 1:
    case 3: day = parts[0], month = parts[1], year = parts[2]; break;
    case 2: year = parts[0], month = parts[1], day = parts[2]; break;
    default: month = parts[0], day = parts[1], year = parts[2]; break;
    }
    // Brings the year to a count from 1900: 24 and 2024 both become 124, 99 and 1999 both become
    // 99.
    if (year < 80) year += 100;
    if (year > 1900) year -= 1900;
    // The years 80 to 207 stand for 1980 to 2107, the 128 values that fit 7 bits. 15 March 2024
    // packs as 44 << 9 | 3 << 5 | 15 = 22639. With the year in the highest bits, later dates are
    // larger numbers, so ranges can be tested with plain comparisons.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 80 || year > 207) return 1;
    *packed = static_cast<uint16_t>(((year - 80) << 9) | (month << 5) | day);
    return 0;
}

int ask_date(const char* word, uint16_t no_limit, uint16_t* date) {
    static const char* const layouts[] = {"mm/dd/yy", "dd/mm/yy", "yy/mm/dd", "dd/mm/yy"};
    // A style past the table falls back to 0, which keeps the subscript in range and matches the
    // default order in parse_date.
    const int style = settings.date_style <= 3 ? settings.date_style : 0;
    for (;;) {
        scr_strings(true, 5, "Enter ", word, " date (", layouts[style], "): (no limit)");
        // Goes back over the 10 characters of "(no limit)", so the answer is typed over them.
        scr_skip(-10, true);
        std::optional<std::string> answer = getname(10, true, "");
        if (escape_flag) return 1;
        // Enter alone takes the caller's open end: 0 for the earliest date and 0xFFFF for the
        // latest, which no packed date falls outside.
        if (!answer) {
            *date = no_limit;
            return 0;
        }
        if (parse_date(answer->c_str(), style, date) == 0) return 0;
        scr_next_line();
        scr_line("Invalid date", true);
    }
}

void say_what(int flags) {
    flush_keys();
    show_msg("What?", flags);
}

void free_search_list(search_node*& list) {
    while (list) {
        // The link is read before its node is deleted. The caller's pointer ends up null, so a
        // second call does nothing.
        search_node* next = list->next;
        delete list;
        list = next;
    }
}

// Collects strings until an empty answer and hands the list to the caller, who must free it. The
// result is null inside the optional when nothing was typed, and no value at all after Esc or when
// memory runs out.
std::optional<search_node*> get_zip() {
    search_node* head = nullptr;
    search_node** tail = &head;
    for (;;) {
        scr_puts("Search string: ", true);
        std::optional<std::string> answer = getname(12, true, "");
        if (escape_flag) {
            free_search_list(head);
            return std::nullopt;
        }
        if (!answer) return head;
        search_node* node = new (std::nothrow) search_node;
        if (node) {
            // The nothrow form covers only the node; storing its text can still throw. Both
            // failures end with node null and share the cleanup below.
            try {
                node->text = "*" + *answer;
            } catch (const std::bad_alloc&) {
                delete node;
                node = nullptr;
            }
        }
        if (!node) {
            show_msg("Out of memory in get_zip", MSG_STATUS);
            free_search_list(head);
            return std::nullopt;
        }
        *tail = node;
        // Pointing at the last link appends without a walk and keeps the strings in the order
        // typed.
        tail = &node->next;
    }
}

bool file_matches(uint32_t index) {
    const Selection& s = selection;
    const Catalogue& c = catalogue;
    const file_entry& e = c.file_table[index];
    // A member lies where its archive lies.
    uint32_t home = index;
    while (c.file_table[home].is_member() && c.file_table[home].parent < home) home = c.file_table[home].parent;
    const file_entry& h = c.file_table[home];
    const uint32_t disk = e.disk_index();
    const char* disk_name = disk < c.disk_table.size() ? c.disk_table[disk].name : nullptr;
    // Shifted so that f can be indexed by the option number itself, negative for the rejections.
    const bool* f = s.option_seen - MIN_SELECT_OPTION;

    if (f[1] && !spec_list_match(select_specs, e)) return false;
    // In a backup check the test applies only to entries on backup_disk; those on other disks pass
    // it.
    if (f[2] && !(s.backup_check_mode && disk != s.backup_disk)) {
        bool present = false;
        // The parent of a non-member is a subdirectory index, while that of a member is a file
        // index. That is why home's parent is used and not the entry's own.
        std::string_view sub = subdir_name(h.parent, present);
        if (!pattern_match(s.subdir_pattern, sub, present)) return false;
    }
    if (f[3] && !(s.disk_pattern && disk_name && name_match(s.disk_pattern->c_str(), disk_name))) return false;
    // Without a pattern only entries without a comment pass; with one, only entries whose comment
    // matches. The first condition lets through the case where both are missing.
    if (f[4] && (s.comment_pattern || e.comment) &&
        !pattern_match(s.comment_pattern, e.comment.view(), bool(e.comment)))
        return false;
    if (f[5] && (s.category_pattern || e.category) &&
        !pattern_match(s.category_pattern, e.category.view(), bool(e.category)))
        return false;
    if (f[6] && (e.date < s.earliest || e.date > s.latest)) return false;
    if (f[7] && (e.size < s.min_size || e.size > s.max_size)) return false;
    if (f[8] && spec_list_match(settings.exception_list, e)) return false;
    if (f[9] && e.is_member()) return false;
    // Members pass whatever their extension; other entries need an archive extension.
    if (f[10] && !e.is_member() && !archive_ext(e.ext)) return false;
    if (f[-1] && spec_list_match(reject_specs, e)) return false;
    if (f[-2]) {
        bool present = false;
        std::string_view sub = subdir_name(h.parent, present);
        if (pattern_match(s.subdir_reject, sub, present)) return false;
    }
    // An entry whose disk is not in the table has no name to match, so it is not rejected here,
    // although option 3 would have refused it.
    if (f[-3] && s.disk_reject && disk_name && name_match(s.disk_reject->c_str(), disk_name)) return false;
    if (f[-4] && pattern_match(s.comment_reject, e.comment.view(), bool(e.comment))) return false;
    if (f[-5] && pattern_match(s.category_reject, e.category.view(), bool(e.category))) return false;
    // A search hit skips only the tests above it; .ID entries stay out
    // wherever the caller asked for that.
    if (f[11] && !search_match(e)) return false;
    if (s.exclude_id_entries && e.name[0] == 0) return false;
    return true;
}

// With reuse 0 the user edits the option list; otherwise the list already in selection is used,
// but its questions are asked again. Returns 0 only when a subset was made, and 1 when cancelled,
// refused or empty.
int select_files(int reuse) {
    Selection& s = selection;
    char line[80];
    std::snprintf(line, sizeof line, "%s", settings.default_selection);
    int result = 1;
    for (bool first = true;; first = false) {
        if (reuse == 0) {
            if (!enter_option_list(line, first)) break;
        } else if (s.option_count == 0) {
            say_what(0);
            break;
        }
        // Flags from an earlier round or command must go, or file_matches would apply tests that
        // are not in this list.
        std::memset(s.option_seen, 0, sizeof s.option_seen);
        std::string error = check_options(s.select_options, s.option_count, prev_subset_valid);
        if (!error.empty()) {
            error += "\n";
            show_msg(error.c_str(), MSG_NO_WAIT);
            // The next round runs with first false, so the screen is not cleared and the message
            // stays visible. With a reused list there is nothing to edit, and the command ends.
            if (reuse == 0) continue;
            break;
        }
        bool asked = true;
        for (int i = 0; i < s.option_count && asked; ++i) {
            seen(s.select_options[i]) = true;
            asked = ask_option(s.select_options[i]);
        }
        // A cancelled question leaves the earlier subset and its count untouched, because nothing
        // has been written yet.
        if (!asked) break;

        scr_puts("Selecting...", true);
        scr_cursor(1);
        const bool from_previous = seen(12);
        const uint32_t total = std::min<uint32_t>(from_previous ? subset_count : committed_files(),
                                                  static_cast<uint32_t>(subset_index.size()));
        uint32_t kept = 0;
        for (uint32_t i = 0; i < total; ++i) {
            // The previous subset is thinned out in place. kept never passes i, so no index is
            // overwritten before it is read: {3, 7, 9} with 3 refused becomes {7, 9}. The check
            // against file_total drops indices that no longer name an entry.
            uint32_t index = from_previous ? subset_index[i] : i;
            if (index < catalogue.file_total && file_matches(index)) subset_index[kept++] = index;
        }
        scr_newline(true);
        if (kept == 0) {
            subset_count = 0;
            show_msg("\nNo files match selection criteria", MSG_NO_BEEP | MSG_AT_CURSOR);
            break;
        }
        subset_count = kept;
        scr_newline(true);
        char text[48];
        std::snprintf(text, sizeof text, "%u files match selection criteria", static_cast<unsigned>(kept));
        scr_line(text, true);
        prev_subset_valid = true;
        result = 0;
        break;
    }
    // Reached on each way out of the loop, so no text pattern outlives the command.
    free_patterns();
    return result;
}

void reset_selection() {
    // The search list hangs on a raw pointer, so it has to be freed before the assignment below
    // overwrites that pointer.
    free_search_list(selection.search_strings);
    free_patterns();
    selection = Selection{};
    reset_sort_keys();
}

}  // namespace tal
