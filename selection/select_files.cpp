/*
 * Turns a typed list of option numbers into the set of catalogue entries left in subset_index[0 ..
 * subset_count). select_files reads the list, has it parsed and checked, asks the question of each
 * chosen option and then builds a file_filter, which compiles the patterns once and tests the
 * entries in table order or in the order of the previous subset. The answers travel through the
 * shared `selection`, so a filter has to be built after the questions are answered.
 * prev_subset_valid is set on success and is what makes option 12 legal next time. The patterns
 * are released at the end of a run, while the option numbers stay for a later call with `reuse`.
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

// Shared state of the selection commands: ask_option fills it, file_filter reads it, and
// find_unbacked sets backup_disk and backup_check_mode in it before it calls select_files.
Selection selection;

namespace {

// Option 12 is not in this text because enter_option_list adds it only while a previous subset can
// be used.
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

// A plain range test takes any char value, negative ones included, which isdigit does not.
bool digit(char c) { return c >= '0' && c <= '9'; }

// The comparison is exact and in upper case. The tests run left to right and stop at the first
// failure, so a short extension such as "A1" is never read past its NUL.
bool archive_ext(const char* ext) {
    for (const char* e : kArchiveExts) {
        if (std::strcmp(ext, e) == 0) return true;
    }
    return std::strcmp(ext, "ARJ") == 0 || (ext[0] == 'A' && digit(ext[1]) && digit(ext[2]) && ext[3] == 0);
}

// Search strings are not released here: they are a raw list that is freed when option 11 replaces
// it or in reset_selection.
void free_patterns() {
    Selection& s = selection;
    for (auto* p : {&s.subdir_pattern, &s.disk_pattern, &s.comment_pattern, &s.category_pattern, &s.subdir_reject,
                    &s.disk_reject, &s.comment_reject, &s.category_reject}) {
        p->reset();
    }
}

// `format` must hold exactly one %s. A long piece is cut to fit the buffer.
void show_error(const char* format, const char* piece) {
    char text[160];
    std::snprintf(text, sizeof text, format, piece);
    show_msg(text, MSG_NO_WAIT);
}

// Fills a short name with blanks to 11 characters, the same form find_unbacked compares with the
// disk table: "BOOT" gets seven blanks. An empty name or one starting with * stays as typed.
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
        if (escape_flag) return false;
        // With `repeat` off, an empty answer is accepted and leaves `out` without a value, which
        // options 4 and 5 use to ask for entries without a text.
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
        // Moves back over the default just printed, so the answer is typed on top of it.
        scr_skip(-static_cast<int>(std::strlen(shown)), true);
        // The default is shown on screen but not put in the buffer, so accepting it arrives below
        // as an answer without digits.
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
            // Capping the value at every step keeps the 64-bit product from wrapping however many
            // digits follow, and the flag remembers the excess: 4294967296 becomes 4294967295 with
            // overflow set and is refused.
            if (value > 0xFFFFFFFFu) overflow = true, value = 0xFFFFFFFFu;
        }
        if (!digits) {
            // The beep tells that something typed was ignored, such as a lone "-"; an empty line
            // takes the default silently.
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
    // Options 8, 9, 10 and 12 need no answer and are merely confirmed on screen; their effect
    // comes from the flag select_files has already set.
    switch (option) {
    case 1:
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
        // The matching exemption is in file_filter::matches, which skips the subdirectory test for
        // entries of other disks in this mode.
        if (s.backup_check_mode)
            scr_puts("Subdirectory selection will only be applied to disk being checked for backups\n", true);
        return ask_text("Enter subdirectory name (with leading \\): ", false, 64, s.subdir_pattern, true);
    case -2: return ask_text("Enter subdirectory rejection name (with leading \\):", true, 64, s.subdir_reject, true);
    case 3:
        if (!ask_text("Enter disk name: ", false, 11, s.disk_pattern, true)) return false;
        // The dereference relies on `repeat` being true above: ask_text then returns true only
        // with a value.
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
        // The defaults 0 and 0xFFFF are the ends of the 16-bit range, so a limit left empty
        // excludes no date.
        if (ask_date("earliest", 0, &s.earliest) != 0) return false;
        return ask_date("latest", 0xFFFF, &s.latest) == 0;
    case 7:
        if (!ask_size("Enter minimum file size: ", "0", 0, s.min_size)) return false;
        // The default maximum is a real limit: accepting both defaults keeps sizes 0 to 10000000
        // and drops a file of 12000000 bytes.
        return ask_size("Enter maximum file size: ", "10000000", 10000000, s.max_size);
    case 8: scr_line("Configured exceptions will be excluded", true); return true;
    case 9: scr_line("Members of archive files will be excluded", true); return true;
    case 10: scr_line("Only archive files and members will be included", true); return true;
    case 11:
        scr_line("Enter universal search strings (one per line, no * needed): ", true);
        for (;;) {
            std::optional<search_node*> list = get_zip();
            if (escape_flag) return false;
            // The old list is freed only when a new one is in hand, so Esc leaves it as it was.
            // `selection` owns the new list from here on. An empty list, or a failure without Esc,
            // asks again.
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
        // `line` is not cleared between rounds, so after an error the user edits the faulty list
        // instead of typing it again.
        uint16_t key = edit_line(79, -1, 0, line, EDIT_MACROS | EDIT_IGNORE_UNUSED);
        if (key == KEY_ESC) return false;
        Selection& s = selection;
        // A line left with a key other than Enter or Esc counts as option 0, all files, whatever
        // it holds.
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
        // An empty list becomes the single option 0. A count of zero thus keeps its meaning in
        // select_files, that there are no options to reuse.
        if (s.option_count == 0) {
            s.select_options[0] = 0;
            s.option_count = 1;
        }
        return true;
    }
}

// The NUL counts as an end too, which stops the scan of the last piece at the end of the line.
bool piece_end(char c) { return c == ',' || c == ' ' || c == 0; }

}  // namespace

// Splits at commas and blanks, so "1, -3 +7" gives 1, -3 and 7. Only the form is judged here;
// range and duplicates are left to check_options. `bad` may be null.
int parse_option_list(const char* line, int limit, int32_t* options, int* count, std::string* bad) {
    *count = 0;
    const char* p = line;
    for (;;) {
        while (*p == ',' || *p == ' ') ++p;
        if (*p == 0) return OPTIONS_OK;
        const char* start = p;
        while (!piece_end(*p)) ++p;
        // Tested once a further piece has been found, so a full list followed by separators alone
        // is still accepted.
        if (*count >= limit) return OPTIONS_TOO_MANY;
        const char* q = start;
        bool negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        int32_t value = 0;
        int digits = 0;
        // Nine digits at most keep the value within int32_t. A tenth digit leaves q short of p, so
        // the piece is refused like "1x" or "1-3".
        for (; q < p && digit(*q) && digits < 9; ++q, ++digits) value = value * 10 + (*q - '0');
        if (q != p || digits == 0) {
            if (bad) bad->assign(start, static_cast<size_t>(p - start));
            return OPTIONS_BAD_PIECE;
        }
        options[(*count)++] = negative ? -value : value;
    }
}

// Returns the message for the first offending option, or an empty string when the list is good.
std::string check_options(const int32_t* options, int count, bool prev_valid) {
    bool seen_here[MAX_SELECT_OPTION - MIN_SELECT_OPTION + 1] = {};
    char text[64];
    for (int i = 0; i < count; ++i) {
        int32_t o = options[i];
        // The range test has to come before the duplicate test, because the option shifted by
        // MIN_SELECT_OPTION is used as an array index there.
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

// Returns 0 with the date stored, or 1 with `packed` untouched. Blanks are accepted before and
// after the date but not inside it.
int parse_date(const char* text, int style, uint16_t* packed) {
    long parts[3] = {};
    const char* p = text;
    while (*p == ' ') ++p;
    for (int i = 0; i < 3; ++i) {
        int digits = 0;
        long v = 0;
        for (; digit(*p); ++p) {
            // Four digits per part are enough for a full year and keep the sum far from overflow.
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
    // Sets which part is which; the cases must agree with the layouts ask_date shows for the same
    // style.
    switch (style) {
    case 1:
    case 3: day = parts[0], month = parts[1], year = parts[2]; break;
    case 2: year = parts[0], month = parts[1], day = parts[2]; break;
    default: month = parts[0], day = parts[1], year = parts[2]; break;
    }
    // Brings the year to a count from 1900: 24 becomes 124, 2024 becomes 124 as well, and 1995
    // becomes 95. The order matters, since the short form must be widened before the full form is
    // reduced.
    if (year < 80) year += 100;
    if (year > 1900) year -= 1900;
    // Years 80 to 207 (1980 to 2107) fill the seven bits above month and day. March 15, 1995 packs
    // to 15 << 9 | 3 << 5 | 15 = 7791. With the year on top, dates compare as plain numbers. The
    // day is checked against 31 in every month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 80 || year > 207) return 1;
    *packed = static_cast<uint16_t>(((year - 80) << 9) | (month << 5) | day);
    return 0;
}

int ask_date(const char* word, uint16_t no_limit, uint16_t* date) {
    static const char* const layouts[] = {"mm/dd/yy", "dd/mm/yy", "yy/mm/dd", "dd/mm/yy"};
    // A style above 3 falls back to 0, which keeps the index inside `layouts`.
    const int style = settings.date_style <= 3 ? settings.date_style : 0;
    for (;;) {
        scr_strings(true, 5, "Enter ", word, " date (", layouts[style], "): (no limit)");
        // "(no limit)" is ten characters long, so the answer starts on its first one.
        scr_skip(-10, true);
        std::optional<std::string> answer = getname(10, true, "");
        if (escape_flag) return 1;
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
    // Keys typed ahead are discarded before the message is shown.
    flush_keys();
    show_msg("What?", flags);
}

// The next pointer is read before its node is deleted. The caller's pointer ends up null, so a
// second call does nothing.
void free_search_list(search_node*& list) {
    while (list) {
        search_node* next = list->next;
        delete list;
        list = next;
    }
}

// Three outcomes: no value after Esc or when memory runs out, a null list when the first answer is
// empty, otherwise the strings in the order typed, owned by the caller.
std::optional<search_node*> get_zip() {
    search_node* head = nullptr;
    // `tail` points at the link to fill next, first `head` and then the last node's `next`, so the
    // first node needs no special case. The last `next` is not written here, so search_node itself
    // has to start it as null.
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
            try {
                // Building the text can still throw although the node came from a nothrow new. The
                // handler clears `node`, so both failures share the cleanup below.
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
        tail = &node->next;
    }
}

namespace {

// The chosen options with their patterns taken apart once, for the test of
// every entry of a selection.
class file_filter {
public:
    // Compiles only the patterns of options that are on. The date and size limits and the backup
    // fields are not copied; matches() reads them from `selection` at each test.
    file_filter() {
        const Selection& s = selection;
        for (int o = MIN_SELECT_OPTION; o <= MAX_SELECT_OPTION; ++o) on_[o - MIN_SELECT_OPTION] = seen(o);
        if (on(1)) compile_patterns(select_specs, select_);
        if (on(-1)) compile_patterns(reject_specs, reject_);
        if (on(8)) compile_patterns(settings.exception_list, exceptions_);
        if (on(2)) subdir_ = compile(s.subdir_pattern);
        if (on(-2)) subdir_reject_ = compile(s.subdir_reject);
        if (on(3)) disk_ = compile(s.disk_pattern);
        if (on(-3)) disk_reject_ = compile(s.disk_reject);
        if (on(4)) comment_ = compile(s.comment_pattern);
        if (on(-4)) comment_reject_ = compile(s.comment_reject);
        if (on(5)) category_ = compile(s.category_pattern);
        if (on(-5)) category_reject_ = compile(s.category_reject);
        if (on(11)) {
            for (const search_node* n = s.search_strings; n; n = n->next) search_.emplace_back(n->text.c_str());
        }
    }

    // The entries of `from` (all entries when null) that pass, written to
    // `to` in order; their count. The test is inlined into the loop: a call
    // per entry costs as much as the test of a plain pattern.
    uint32_t filter(const uint32_t* from, uint32_t total, uint32_t* to) const {
        const uint32_t files = catalogue.file_total;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < total; ++i) {
            const uint32_t index = from ? from[i] : i;
            // `to` may be the same array as `from`: kept never exceeds i, so a write cannot
            // overtake the reading. If the second of {4, 9, 7} fails, 7 moves into its slot. The
            // bound also drops slots holding file_total, the mark of a dropped entry.
            if (index < files && matches(index)) to[kept++] = index;
        }
        return kept;
    }

    // An entry must pass the test of every option that is on, so the order in which options were
    // typed has no effect. `index` is not checked here and must lie inside the file table.
    [[gnu::always_inline]] bool matches(uint32_t index) const {
        const Selection& s = selection;
        const Catalogue& c = catalogue;
        const file_entry& e = c.file_table[index];
        if (on(1) && !patterns_match(select_, e)) return false;
        if (on(2) || on(-2)) {
            // A member lies where its archive lies.
            uint32_t home = index;
            while (c.file_table[home].is_member() && c.file_table[home].parent < home) home = c.file_table[home].parent;
            // `parent` is a file index in a member but a subdirectory index in other entries, so
            // it can be read as a directory only after the climb. The climb ends because each step
            // goes to a smaller index.
            const uint32_t sub = c.file_table[home].parent;
            const bool present = sub < c.subdir_names.size() && c.subdir_names[sub].has_value();
            const std::string_view name = present ? std::string_view(*c.subdir_names[sub]) : std::string_view();
            // In a backup check the entries of other disks pass regardless of directory, since
            // they are the copies to compare with.
            if (on(2) && !(s.backup_check_mode && e.disk_index() != s.backup_disk) && !(present && subdir_.match(name)))
                return false;
            // An entry without a known directory cannot satisfy a wanted name, but it is not
            // rejected by an unwanted one. The disk tests below follow the same rule.
            if (on(-2) && present && subdir_reject_.match(name)) return false;
        }
        if (on(3) || on(-3)) {
            const uint32_t disk = e.disk_index();
            const bool present = disk < c.disk_table.size();
            const std::string_view name = present ? std::string_view(c.disk_table[disk].name) : std::string_view();
            if (on(3) && !(present && disk_.match(name))) return false;
            if (on(-3) && present && disk_reject_.match(name)) return false;
        }
        // An empty answer (no pattern) takes exactly the entries without a text.
        if (on(4) && (comment_.present() || e.comment) && !(e.comment && comment_.match(e.comment.view())))
            return false;
        if (on(5) && (category_.present() || e.category) && !(e.category && category_.match(e.category.view())))
            return false;
        // Both limits are inclusive, here and for the size.
        if (on(6) && (e.date < s.earliest || e.date > s.latest)) return false;
        if (on(7) && (e.size < s.min_size || e.size > s.max_size)) return false;
        if (on(8) && patterns_match(exceptions_, e)) return false;
        if (on(9) && e.is_member()) return false;
        // A member passes whatever its extension; other entries need an archive extension.
        if (on(10) && !e.is_member() && !archive_ext(e.ext)) return false;
        if (on(-1) && patterns_match(reject_, e)) return false;
        if (on(-4) && e.comment && comment_reject_.match(e.comment.view())) return false;
        if (on(-5) && e.category && category_reject_.match(e.category.view())) return false;
        // A search hit skips only the tests above it; .ID entries stay out
        // wherever the caller asked for that.
        if (on(11) && !search_match(e)) return false;
        if (s.exclude_id_entries && e.name[0] == 0) return false;
        return true;
    }

private:
    // A name and extension pattern. Plain ones (a text, a prefix or "*", no
    // "?") are also kept as masks over the fields' bytes read as numbers,
    // so such a pattern costs two compares per entry.
    struct name_pattern {
        // The compiled patterns are the fallback when `masked` is false. In the masked form the
        // value is zero wherever the mask is zero, which the compare in patterns_match depends on.
        compiled_pattern name, ext;
        bool masked = false;
        uint64_t name_mask = 0, name_value = 0;
        uint32_t ext_mask = 0, ext_value = 0;
    };

    bool on(int option) const { return on_[option - MIN_SELECT_OPTION]; }

    static compiled_pattern compile(const std::optional<std::string>& pattern) {
        // A missing pattern yields a default compiled_pattern, whose present() tells matches()
        // that the answer was empty.
        return pattern ? compiled_pattern(pattern->c_str()) : compiled_pattern();
    }
    // The bytes a plain pattern fixes among the first `loaded` bytes of a
    // field: the literal, and for a whole text the NUL after it. false for
    // the other kinds and where those bytes do not fit.
    template <size_t loaded>
    static bool field_mask(const char* pattern, uint8_t (&mask)[loaded], uint8_t (&value)[loaded]) {
        // For an eight-byte field, "READ*" fixes four bytes and leaves the rest free, while "READ"
        // also fixes a NUL in the fifth. "*" fixes nothing and so fits everything. A whole
        // eight-letter name would need a ninth byte for the NUL and goes to the compiled pattern.
        const size_t n = std::strcspn(pattern, "*?");
        if (pattern[n] == '?') return false;
        const bool whole = pattern[n] == 0;
        if (n + (whole ? 1 : 0) > loaded) return false;
        // Pattern bytes are taken as they are, while patterns_match upper-cases the entry's bytes,
        // so a masked pattern has to arrive in upper case.
        for (size_t i = 0; i < n && i < loaded; ++i) mask[i] = 0xFF, value[i] = static_cast<uint8_t>(pattern[i]);
        if (whole && n < loaded) mask[n] = 0xFF, value[n] = 0;
        return true;
    }
    static void compile_patterns(const list_node* list, std::vector<name_pattern>& out) {
        for (; list; list = list->next) {
            // An entry blank in both parts matches nothing.
            if (!list->name[0] && !list->ext[0]) continue;
            name_pattern p{compiled_pattern(list->name), compiled_pattern(list->ext)};
            uint8_t nm[8] = {}, nv[8] = {}, em[4] = {}, ev[4] = {};
            // A text after a leading * must not be masked: field_mask stops at the *, would fix no
            // byte and the pattern would fit every name.
            const bool contains = (list->name[0] == '*' && list->name[1]) || (list->ext[0] == '*' && list->ext[1]);
            if (!contains && field_mask(list->name, nm, nv) && field_mask(list->ext, em, ev)) {
                p.masked = true;
                // Masks, values and the entry's fields are all loaded by memcpy, so the compare
                // works in either byte order.
                std::memcpy(&p.name_mask, nm, 8);
                std::memcpy(&p.name_value, nv, 8);
                std::memcpy(&p.ext_mask, em, 4);
                std::memcpy(&p.ext_value, ev, 4);
            }
            out.push_back(std::move(p));
        }
    }
    // The eight name bytes and four extension bytes with a..z upper-cased,
    // all bytes at once: a byte of 'a'..'z' (high bit clear) loses 0x20.
    static uint64_t upper_bytes(uint64_t v) {
        // Clearing the high bits first keeps each byte's sum below 0x100, at most 0x7f + 0x1f =
        // 0x9e, so no carry reaches the neighbouring byte.
        const uint64_t low7 = v & 0x7f7f7f7f7f7f7f7full;
        const uint64_t from_a = low7 + 0x1f1f1f1f1f1f1f1full;  // high bit: at least 'a'
        const uint64_t past_z = low7 + 0x0505050505050505ull;  // high bit: above 'z'
        // 'a' (0x61) gives 0x80 in from_a, and 'z' (0x7a) gives only 0x7f in past_z, so both ends
        // count as letters. ~v takes out bytes such as 0xE1, whose low seven bits look like 'a'.
        const uint64_t lower = from_a & ~past_z & ~v & 0x8080808080808080ull;
        // The marker 0x80 shifted by two is the 0x20 to subtract, turning 0x61 into 0x41. A marked
        // byte is at least 0x61, so nothing is borrowed from the next one.
        return v - (lower >> 2);
    }
    [[gnu::always_inline]] static bool patterns_match(const std::vector<name_pattern>& patterns, const file_entry& e) {
        uint64_t name = 0;
        uint32_t ext = 0;
        // Whatever stands behind a field's NUL does no harm to the masked compare, as no mask
        // reaches past that NUL.
        std::memcpy(&name, e.name, 8);
        std::memcpy(&ext, e.ext, 4);
        name = upper_bytes(name);
        ext = static_cast<uint32_t>(upper_bytes(ext));
        for (const name_pattern& p : patterns) {
            if (p.masked) {
                if ((name & p.name_mask) == p.name_value && (ext & p.ext_mask) == p.ext_value) return true;
            } else if (p.name.match_field(e.name, sizeof e.name) && p.ext.match_field(e.ext, sizeof e.ext)) {
                return true;
            }
        }
        // An empty list matches nothing, so it selects no entry under option 1 and rejects none
        // under options -1 and 8.
        return false;
    }
    // One hit is enough: any of the strings in the name, extension, comment or category. Name and
    // extension are tested separately, so a string spanning both is not found.
    [[gnu::always_inline]] bool search_match(const file_entry& e) const {
        for (const compiled_pattern& p : search_) {
            if (p.match_field(e.name, sizeof e.name) || p.match_field(e.ext, sizeof e.ext)) return true;
            if (e.comment && p.match(e.comment.view())) return true;
            if (e.category && p.match(e.category.view())) return true;
        }
        return false;
    }

    bool on_[MAX_SELECT_OPTION - MIN_SELECT_OPTION + 1] = {};
    std::vector<name_pattern> select_, reject_, exceptions_;
    compiled_pattern subdir_, subdir_reject_, disk_, disk_reject_, comment_, comment_reject_, category_,
        category_reject_;
    std::vector<compiled_pattern> search_;
};

}  // namespace

// Compiles all active patterns anew for a single entry; select_files builds one filter for its
// whole run instead.
bool file_matches(uint32_t index) { return file_filter().matches(index); }

// Returns 0 when entries were selected, 1 otherwise. A nonzero `reuse` takes the option numbers of
// the last run but still asks their questions again.
int select_files(int reuse) {
    Selection& s = selection;
    char line[80];
    std::snprintf(line, sizeof line, "%s", settings.default_selection);
    int result = 1;
    // Only an illegal list typed by the user starts another round. Every other way out is a break,
    // so that the patterns are released below.
    for (bool first = true;; first = false) {
        if (reuse == 0) {
            if (!enter_option_list(line, first)) break;
        } else if (s.option_count == 0) {
            say_what(0);
            break;
        }
        // Flags of an earlier run would otherwise stay on and filter by options not chosen now.
        // They are set again only after check_options has passed the numbers that index them.
        std::memset(s.option_seen, 0, sizeof s.option_seen);
        std::string error = check_options(s.select_options, s.option_count, prev_subset_valid);
        if (!error.empty()) {
            error += "\n";
            show_msg(error.c_str(), MSG_NO_WAIT);
            if (reuse == 0) continue;
            break;
        }
        bool asked = true;
        for (int i = 0; i < s.option_count && asked; ++i) {
            seen(s.select_options[i]) = true;
            asked = ask_option(s.select_options[i]);
        }
        // Up to here the subset is untouched, so cancelling keeps the previous one.
        if (!asked) break;

        scr_puts("Selecting...", true);
        scr_cursor(1);
        const bool from_previous = seen(12);
        // The result is written into subset_index, so its size bounds the entries examined. With
        // option 12 it is also the source, which filter() allows.
        const uint32_t total = std::min<uint32_t>(from_previous ? subset_count : committed_files(),
                                                  static_cast<uint32_t>(subset_index.size()));
        const uint32_t kept =
            file_filter().filter(from_previous ? subset_index.data() : nullptr, total, subset_index.data());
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
        // From now on option 12 is offered and accepted.
        prev_subset_valid = true;
        result = 0;
        break;
    }
    free_patterns();
    return result;
}

// The list must be freed before the assignment, which overwrites the only pointer to its nodes.
void reset_selection() {
    free_search_list(selection.search_strings);
    free_patterns();
    selection = Selection{};
    reset_sort_keys();
}

}  // namespace tal
