/*
 * Reads a text file laid out in columns and gives its comments and categories to the catalogue
 * entries of the same name and extension. talimport asks for the file and its columns,
 * finish_layout derives where each field ends, build_lookup sorts packed copies of all entry
 * names, and import_pass matches the lines against them. The lookup is built once and serves later
 * passes too, which works because an import changes texts but neither names nor table order.
 * Running out of memory ends the import with 1, and texts already given stay.
 */
#include "comments/talimport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "core/subset_store.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

// The parameter has to be unsigned: as negative chars, bytes from 0x80 up would all pass the test
// for control characters.
bool trailing_junk(unsigned char c) { return c == ' ' || c < 0x20 || c == 0x7F || c == 0xFF; }

// The first character goes into the highest byte, so comparing two keys as numbers orders the
// names byte by byte, shorter first. "AB" gives 0x4142000000000000.
uint64_t pack_name(const char* name) {
    uint64_t key = 0;
    // Once a NUL is met the rest counts as zero and is not read, so leftover bytes behind a short
    // name cannot spoil a match.
    bool ended = false;
    for (int i = 0; i < 8; ++i) {
        ended = ended || name[i] == 0;
        key = key << 8 | (ended ? 0u : static_cast<unsigned char>(name[i]));
    }
    return key;
}

uint32_t pack_ext(const char* ext) {
    uint32_t key = 0;
    int i = 0;
    for (; i < 3 && ext[i]; ++i) key = key << 8 | static_cast<unsigned char>(ext[i]);
    // Shifts a short extension up to the full 24 bits, so "GZ" becomes 0x475A00 and sorts before
    // "GZA".
    return key << (8 * (3 - i));
}

// Name, extension, then table order: one comparison of two 128-bit numbers.
inline unsigned __int128 row_key(const import_row& r) {
    // The index in the low 32 bits makes every key different, so the sort has just one possible
    // result even among equal names.
    return static_cast<unsigned __int128>(r.name) << 64 | static_cast<uint64_t>(r.ext) << 32 | r.index;
}

// Up to `most` bytes of the line from `from`, cut at a blank (or NUL) and
// upper-cased.
void take_word(const char* line, int length, int from, int most, char* out) {
    // out needs most + 1 bytes. A start outside the line gives an empty word.
    int n = 0;
    for (int p = from; p >= 0 && p < length && n < most; ++p, ++n) {
        const char c = line[p];
        if (c == ' ' || c == 0) break;
        out[n] = ascii_upper(c);
    }
    out[n] = 0;
}

// A stored but empty text counts as none, so it can be filled without the replace option.
bool has_text(const text_ref& t) { return t.has_value() && !t.view().empty(); }

// The texts of one line given to entry e; false when memory ran out.
bool apply(file_entry& e, std::string_view comment, std::string_view category, const import_layout& layout,
           import_counts& counts) {
    try {
        // Lines are applied in file order, so when a name occurs twice the first line wins without
        // replace and the last one with it.
        if (!comment.empty() && (layout.replace || !has_text(e.comment))) {
            e.comment = comment;
            catalogue.unsaved_changes = true;
            // Counts entries, not lines: one line adds three when three entries share its name.
            ++counts.comments;
            // The common category goes only to an entry that has just taken a comment from this
            // line, and is not included in the category count.
            if (layout.common_category && (layout.replace || !has_text(e.category))) {
                e.category = std::string_view(*layout.common_category).substr(0, IMPORT_TEXT);
            }
        }
        if (!category.empty() && (layout.replace || !has_text(e.category))) {
            e.category = category;
            catalogue.unsaved_changes = true;
            ++counts.categories;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A number asked with its default written under the cursor, so Enter takes
// it; nothing after Esc.
std::optional<int> ask_column(const char* question, int default_value, bool show_default) {
    scr_puts(question, true);
    if (show_default) {
        const int n = scr_int(static_cast<int16_t>(default_value), 0, true);
        // Moves back over the digits just written, so that typing replaces the default.
        scr_skip(-n, true);
    }
    const int32_t answer = get_number(default_value, 3);
    if (escape_flag) return std::nullopt;
    return answer;
}

// The dialogue of steps that fix the columns; false after Esc.
bool ask_layout(import_layout& layout) {
    scr_puts("\nIs input format fn.ext (Y/N): ", true);
    layout.dotted = ask_yes_no(2) == 1;
    auto name_col = ask_column("Enter starting column for filename: ", 1, true);
    if (!name_col) return false;
    // Columns count from 1; anything below is the first.
    const int name = std::max(1, *name_col);
    // Eight name characters and a separator: a name in column 1 suggests the extension in 10 and,
    // four further on, comments in 14. With the dotted format this value only feeds the comment
    // default.
    int ext = name + 9;
    if (!layout.dotted) {
        auto typed = ask_column("Enter starting column for extension: ", ext, true);
        if (!typed) return false;
        ext = std::max(1, *typed);
    }
    auto comment = ask_column("Enter starting column for comments (0 if none): ", ext + 4, true);
    if (!comment) return false;
    auto category = ask_column("Enter starting column for categories (or 0 if none): ", 0, false);
    if (!category) return false;
    // From here on columns count from 0. An answer of 0 becomes -1, which the has_ flags keep from
    // being used.
    layout.name_col = name - 1;
    layout.ext_col = ext - 1;
    layout.has_comment = *comment > 0;
    layout.comment_col = *comment - 1;
    layout.has_category = *category > 0;
    layout.category_col = *category - 1;
    layout.common_category.reset();
    if (!layout.has_category) {
        scr_puts("Enter common category for all files or return: ", true);
        layout.common_category = getname(IMPORT_TEXT, false, "");
        if (escape_flag) return false;
    }
    scr_puts("Do you want to replace previously existing comments in database? (Y/N): ", true);
    layout.replace = ask_yes_no(2) == 1;
    // Has to come last, as it works from the columns set above.
    finish_layout(layout);
    return true;
}

// The first lines of the file under a column ruler, then back to its start.
void preview(line_source& src, bool strip_high) {
    scr_line("Beginning lines of comment file (and ruler):", true);
    char line[IMPORT_LINE];
    int used = 0, longest = 0;
    // At least 1, because it divides below.
    const int width = std::max<int>(1, screen.cols);
    while (used < 15) {
        int n = next_line(src, line, IMPORT_LINE, strip_high, true);
        if (n < 0) break;
        if (src.cut) skip_rest(src, strip_high);
        for (int i = 0; i < n; ++i) {
            if (line[i] == '\r' || line[i] == 0) {
                n = i;
                break;
            }
            if (static_cast<unsigned char>(line[i]) == 0xFF) line[i] = ' ';
        }
        line[n] = 0;
        scr_line(line, true);
        // Estimates the screen rows a line takes: at width 80, a line of 100 characters counts as
        // two.
        used += n / width + 1;
        longest = std::max(longest, n);
    }
    // Each block is ten characters wide and ends in its tens digit, so 3 stands under column 30
    // and 0 under column 100. A longest line of 37 gets three blocks.
    for (int k = 1; k <= longest / 10; ++k) {
        char block[16];
        std::snprintf(block, sizeof block, "....+....%d", k % 10);
        scr_puts(block, true);
    }
    // import_pass reads on from wherever the source stands, so without this the previewed lines
    // would be lost.
    rewind_lines(src);
}

void show_counts(const import_counts& counts) {
    scr_newline(true);
    scr_newline(true);
    const std::pair<uint64_t, const char*> lines[] = {
        {counts.lines, " input lines"},
        {counts.with_text, " appeared to have a filename and comment"},
        {counts.comments, " comments added to database"},
        {counts.categories, " categories added to database"},
    };
    for (const auto& [count, text] : lines) {
        char line[96];
        std::snprintf(line, sizeof line, "%llu%s", static_cast<unsigned long long>(count), text);
        scr_line(line, true);
    }
}

}  // namespace

// The ends are the last column belonging to a field, counted from 0; 9999 leaves it open. With the
// name at 0, comments at 13 and categories at 40, comment_end is 39, category_end stays 9999 and
// min_length is 13, since a shorter line cannot hold either text.
void finish_layout(import_layout& l) {
    l.min_length = 999;
    l.comment_end = l.category_end = 9999;
    if (l.has_comment) {
        l.min_length = std::min(999, l.comment_col);
        if (l.has_category && l.category_col > l.comment_col) l.comment_end = l.category_col - 1;
        // A field left of the name must stop before it as well; the minimum keeps whichever
        // neighbour comes first.
        if (l.comment_col < l.name_col) l.comment_end = std::min(l.comment_end, l.name_col - 1);
    }
    if (l.has_category) {
        l.min_length = std::min(l.min_length, l.category_col);
        if (l.has_comment && l.comment_col > l.category_col) l.category_end = l.comment_col - 1;
        if (l.category_col < l.name_col) l.category_end = std::min(l.category_end, l.name_col - 1);
    }
}

bool build_lookup(import_lookup& lookup) {
    try {
        const uint32_t total = catalogue.file_total;
        lookup.rows.clear();
        lookup.rows.resize(total);
        for (uint32_t i = 0; i < total; ++i) {
            const file_entry& e = catalogue.file_table[i];
            lookup.rows[i] = import_row{pack_name(e.name), pack_ext(e.ext), i};
        }
        std::sort(lookup.rows.begin(), lookup.rows.end(),
                  [](const import_row& a, const import_row& b) { return row_key(a) < row_key(b); });
        // The names alone, in the same order as rows, so the binary search runs over packed 8-byte
        // keys. Position i must mean the same entry in both.
        lookup.names.resize(total);
        for (uint32_t i = 0; i < total; ++i) lookup.names[i] = lookup.rows[i].name;
        lookup.samples.clear();
        // Every LOOKUP_STRIDE-th name beginning with row 0; import_pass computes its search range
        // from exactly this spacing.
        for (uint32_t i = 0; i < total; i += LOOKUP_STRIDE) lookup.samples.push_back(lookup.names[i]);
    } catch (const std::bad_alloc&) {
        // Drops a half-built table and leaves built false.
        lookup = import_lookup{};
        return false;
    }
    lookup.built = true;
    return true;
}

// Takes the columns start to end inclusive, without outer blanks, and returns the length. dest
// needs IMPORT_TEXT + 1 bytes; a line that ends before start gives an empty text.
int column_field(const char* line, int length, int start, int end, char* dest) {
    int n = 0;
    if (start >= 0 && length > start) {
        int p = start;
        while (p < end && p < length && line[p] == ' ') ++p;
        // A NUL inside the field becomes a blank, so it does not cut the text short.
        for (; p <= end && p < length && n < IMPORT_TEXT; ++p) dest[n++] = line[p] == 0 ? ' ' : line[p];
        while (n > 0 && trailing_junk(static_cast<unsigned char>(dest[n - 1]))) --n;
    }
    dest[n] = 0;
    return n;
}

void line_name(const char* line, int length, const import_layout& layout, char name[9], char ext[4]) {
    const int from = layout.name_col;
    name[0] = ext[0] = 0;
    if (from < 0 || from >= length) return;
    if (!layout.dotted) {
        take_word(line, length, from, 8, name);
        take_word(line, length, layout.ext_col, 3, ext);
        return;
    }
    const void* dot = std::memchr(line + from, '.', static_cast<size_t>(length - from));
    const int n = dot ? static_cast<int>(static_cast<const char*>(dot) - (line + from)) : length - from;
    // A dot this far on is not taken as the name's own. In "MAKEFILE  See notes." it stands at 19,
    // so the name is MAKEFILE with no extension.
    if (n > 8) {
        take_word(line, length, from, 8, name);
        return;
    }
    take_word(line, length, from, n, name);
    if (dot) take_word(line, length, from + n + 1, 3, ext);
}

int import_pass(line_source& src, bool strip_high, const import_layout& layout, const import_lookup& lookup,
                import_counts& counts) {
    // Lines are taken in batches whose look-ups go step by step, each step
    // fetching ahead what the next needs, so the cache misses of a batch
    // overlap; the texts are then applied in file order.
    constexpr int kBatch = 32;
    struct pending {
        uint64_t name;
        uint32_t ext;
        // One byte is enough only while IMPORT_TEXT is at most 255.
        uint8_t comment_length, category_length;
        size_t lo, hi, at;
        char comment[IMPORT_TEXT + 1], category[IMPORT_TEXT + 1];
    };
    pending batch[kBatch];
    char line[IMPORT_LINE];
    char name[9], ext[4];
    const size_t n = lookup.rows.size();
    // ended is tested only after the batch is worked through, so the last, partly filled batch is
    // still applied.
    for (bool ended = false; !ended;) {
        int filled = 0;
        while (filled < kBatch) {
            const int length = next_line(src, line, IMPORT_LINE, strip_high, true);
            if (length < 0) {
                ended = true;
                break;
            }
            // The rest of an overlong line is not a line of its own.
            if (src.cut) skip_rest(src, strip_high);
            ++counts.lines;
            // Skipped lines are already counted but do not advance filled, so the next line reuses
            // the slot.
            if (length < layout.min_length) continue;
            pending& p = batch[filled];
            const int nc =
                layout.has_comment ? column_field(line, length, layout.comment_col, layout.comment_end, p.comment) : 0;
            const int nk = layout.has_category
                               ? column_field(line, length, layout.category_col, layout.category_end, p.category)
                               : 0;
            if (nc == 0 && nk == 0) continue;
            // Counted before any look-up, so lines whose name matches no entry are included.
            ++counts.with_text;
            line_name(line, length, layout, name, ext);
            p.name = pack_name(name);
            p.ext = pack_ext(ext);
            p.comment_length = static_cast<uint8_t>(nc);
            p.category_length = static_cast<uint8_t>(nk);
            ++filled;
        }
        // With no entries the file is still read through for its counts, and n - 1 below cannot
        // wrap.
        if (n == 0) continue;
        for (int i = 0; i < filled; ++i) {
            pending& p = batch[i];
            // j samples lie below the name, so its first row comes after sample j - 1 and no later
            // than sample j. Were the stride 16, j = 3 would give lo 33 and hi 48: rows 33 to 47
            // are searched, and a result of 48 means row 48 itself may match.
            const size_t j = static_cast<size_t>(
                std::lower_bound(lookup.samples.begin(), lookup.samples.end(), p.name) - lookup.samples.begin());
            p.lo = j == 0 ? 0 : (j - 1) * LOOKUP_STRIDE + 1;
            p.hi = std::min(n, j * size_t{LOOKUP_STRIDE});
            __builtin_prefetch(&lookup.names[std::min(p.lo, n - 1)]);
            __builtin_prefetch(&lookup.names[std::min(p.hi, n - 1)]);
        }
        for (int i = 0; i < filled; ++i) {
            pending& p = batch[i];
            p.at =
                static_cast<size_t>(std::lower_bound(lookup.names.begin() + static_cast<std::ptrdiff_t>(p.lo),
                                                     lookup.names.begin() + static_cast<std::ptrdiff_t>(p.hi), p.name) -
                                    lookup.names.begin());
            __builtin_prefetch(&lookup.rows[std::min(p.at, n - 1)]);
        }
        for (int i = 0; i < filled; ++i) {
            // The search looked at names only. Rows of one name are sorted by extension, so
            // stepping past the smaller ones reaches the first possible match.
            pending& p = batch[i];
            while (p.at < n && lookup.names[p.at] == p.name && lookup.rows[p.at].ext < p.ext) ++p.at;
            if (p.at < n) __builtin_prefetch(&catalogue.file_table[lookup.rows[p.at].index]);
        }
        for (int i = 0; i < filled; ++i) {
            const pending& p = batch[i];
            // Gives the texts to every entry of this name and extension, wherever it lies in the
            // catalogue; without a match the body never runs.
            for (size_t at = p.at; at < n && lookup.names[at] == p.name && lookup.rows[at].ext == p.ext; ++at) {
                if (!apply(catalogue.file_table[lookup.rows[at].index], std::string_view(p.comment, p.comment_length),
                           std::string_view(p.category, p.category_length), layout, counts))
                    return 1;
            }
        }
    }
    return 0;
}

int talimport() {
    if (require_files()) return 1;
    scr_clear(true);
    import_lookup lookup;
    line_source src;
    char file_name[61];
    int result = 0;
    for (;;) {
        // The comment file.
        for (;;) {
            file_name[0] = 0;
            scr_line("\nEnter/edit name of file containing comments:", true);
            const uint16_t key = edit_line(60, -1, 0, file_name, EDIT_MACROS | EDIT_UPPER | EDIT_IGNORE_UNUSED);
            trim_blanks(file_name);
            if (key == KEY_ESC || !file_name[0]) return result;
            if (open_lines(src, file_name)) break;
            char text[96];
            std::snprintf(text, sizeof text, "Can't open %s", file_name);
            show_msg(text, MSG_NO_BEEP);
        }
        scr_puts("Strip high-bits from file? (Y/N): ", true);
        const bool strip_high = ask_yes_no(1) == 1;
        preview(src, strip_high);
        import_layout layout;
        if (!ask_layout(layout)) {
            close_lines(src);
            return result;
        }
        // Only the first pass sorts. The order found also becomes the current subset, so the sort
        // keys are set to describe it and the previous subset is marked invalid.
        if (!lookup.built) {
            sort_keys[0] = sort_key{1, 1};
            sort_keys[1] = sort_key{2, 1};
            key_count = 2;
            prev_subset_valid = false;
            scr_puts("Sorting...", true);
            scr_cursor(1);
            if (!build_lookup(lookup)) {
                close_lines(src);
                show_msg("Out of memory in talimport", MSG_NO_BEEP);
                return 1;
            }
            // subset_index may be smaller than the catalogue, so only as many rows as fit are
            // copied; the look-up itself still covers all entries.
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(lookup.rows.size()),
                                                  static_cast<uint32_t>(subset_index.size()));
            for (uint32_t i = 0; i < n; ++i) subset_index[i] = lookup.rows[i].index;
            subset_count = n;
        }
        scr_puts("\nProcessing...", true);
        scr_cursor(1);
        import_counts counts;
        const int failed = import_pass(src, strip_high, layout, lookup, counts);
        // Closed before the result is tested, so the file is released on failure too.
        close_lines(src);
        if (failed) {
            show_msg("Out of memory in talimport", MSG_NO_BEEP);
            return 1;
        }
        show_counts(counts);
        scr_puts("\nDo you want to make another pass? (Y/N): ", true);
        // Another pass begins again at the file name, with fresh counts but the same lookup.
        if (ask_yes_no(0) != 1) return result;
    }
}

}  // namespace tal
