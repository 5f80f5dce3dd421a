/*
 * Merges two databases by appending the second input's records to the first's, section by section:
 * disks, subdirectories, files. taljoin_main settles the names, opens both inputs and has
 * join_layout choose the output layout; join_copy then runs copy_disks, copy_subdirs and
 * copy_files, each for the first input and then for the second. The second input's indices are
 * raised by the first's totals, less the one Root that both share. Records stream through, and
 * only the 11-byte volume names are collected, for duplicate_names to check afterwards. The copy
 * steps return codes, which taljoin_main turns into messages.
 */
#include "utilities/taljoin/taljoin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/prompts.h"
#include "console/screen.h"
#include "core/filenames.h"
#include "files/utility_startup.h"
#include "platform/le_fields.h"
#include "platform/platform.h"
#include "selection/sort_keys.h"

namespace tal {

namespace {

using platform::dos;

constexpr const char* kUsage =
    "Usage: taljoin [--drive L=PATH ...] [configuration-file [input-1 [input-2 [output\n"
    "               [category-1 [category-2]]]]]]\n"
    "Merges two TALLYVOL databases into a new one (default MERGED.DIR); the\n"
    "second input's disks follow the first's. A category is given to every file\n"
    "of that input that has none.\n"
    "  *            keeps a default (file parameters)\n"
    "  -            no common category for that input\n"
    "  --drive L=PATH  maps a drive letter to a folder or disk image\n"
    "  --help, --version\n";

// Largest total, inclusive, for which join_layout picks the standard layout: 16383 files stay
// standard, 16384 need the large one.
constexpr uint32_t kStandardMax = 0x3fff;

// An input without subdirectory records counts as having one, its Root. Sums and offsets that
// subtract 1 for the shared Root therefore never start from 0.
uint32_t with_root(uint32_t subdirs) { return std::max<uint32_t>(subdirs, 1); }

// Copies the disk table and converts only the file count, the one field whose width depends on the
// layout; the 19 bytes before it and the 5 behind it go over unchanged. `names`, if not null,
// receives 11 bytes per disk without a terminator.
int copy_disks(join_input& input, db_layout layout, block_writer& out, std::vector<char>* names) {
    const db_layout from = input.h.layout;
    const size_t width = disk_record_width(from);
    for (uint32_t i = 0; i < input.h.disks; ++i) {
        if (!input.in->need(width)) return COPY_READ_ERROR;
        const uint8_t* p = input.in->ptr();
        if (names) names->insert(names->end(), p, p + 11);
        const uint32_t files = from == db_layout::large ? read_le32(p + 19) : read_le16(p + 19);
        const uint8_t* rest = p + 19 + count_width(from);
        out.put(p, 19);
        // A disk's own file count cannot exceed the total, which fits.
        out.put_count(layout, std::min(files, count_max(layout)));
        out.put(rest, 5);
        input.in->skip(width);
    }
    return COPY_OK;
}

// `disk_offset` is the number of disks written ahead of this input's. With drop_root the first
// record is read but not written, so subdirectory 1 of the second input follows directly on the
// last one of the first.
int copy_subdirs(join_input& input, db_layout layout, block_writer& out, bool drop_root, uint32_t disk_offset) {
    const db_layout from = input.h.layout;
    const size_t cw = count_width(from);
    // An input without any subdirectory record still has its Root: the
    // first input's is written for it, the second's is dropped anyway.
    if (input.h.subdirs == 0 && !drop_root) {
        out.put_count(layout, 0);
        out.put_line("Root", 4);
    }
    for (uint32_t i = 0; i < input.h.subdirs; ++i) {
        if (!input.in->need(cw)) return COPY_READ_ERROR;
        // Added in 64 bits, so a sum beyond the layout's limit reaches the check below instead of
        // wrapping.
        const uint64_t disk = uint64_t{load_count(input.in->ptr(), from)} + disk_offset;
        input.in->skip(cw);
        const uint8_t* text = nullptr;
        size_t len = 0;
        if (!input.in->line(text, len)) return COPY_READ_ERROR;
        // Skipped only after its text has been consumed; otherwise the next record would be read
        // from the middle of this one.
        if (i == 0 && drop_root) continue;
        if (disk > count_max(layout)) return COPY_TOO_LARGE;
        out.put_count(layout, static_cast<uint32_t>(disk));
        out.put_line(text, len);
    }
    return COPY_OK;
}

// Copies the file records by one of two routes: patched in place when layout and categories stay
// as they are, otherwise rebuilt field by field. On both, an archive member's parent is a file
// index and moves by file_offset; any other parent is a subdirectory index and moves by
// subdir_offset, except 0, the shared Root. If the first input has 3 subdirectories beside its
// Root, subdirectory 2 of the second becomes 5.
int copy_files(join_input& input, db_layout layout, block_writer& out, uint32_t disk_offset, uint32_t file_offset,
               uint32_t subdir_offset) {
    const db_layout from = input.h.layout;
    const size_t fw = file_fixed_width(from), cw = count_width(from), ow = count_width(layout);
    const uint32_t from_flag = member_bit(from), to_flag = member_bit(layout);
    // The member flag shares a word with the disk index, so a disk number has to stay below that
    // bit.
    const uint64_t max = count_max(layout), max_disk = to_flag - 1;
    const bool common = input.category.has_value();
    if (from == layout && !common) {
        // Nothing but the two indices changes: patched in the window.
        // The copy calls it for every record: inlined, whatever it weighs.
        // clang-format off
        const auto visit = [&](uint8_t* rec, block_writer*& to, record_prefix&) __attribute__((always_inline)) {
            // clang-format on
            to = &out;
            // The first input has all three offsets 0, so its records pass through without being
            // decoded.
            if (disk_offset == 0 && file_offset == 0 && subdir_offset == 0) return static_cast<int>(COPY_OK);
            const uint32_t disk_word = load_count(rec + 21, from);
            const bool member = (disk_word & from_flag) != 0;
            const uint64_t disk = uint64_t{disk_word & ~from_flag} + disk_offset;
            uint64_t parent = load_count(rec + 21 + cw, from);
            if (member)
                parent += file_offset;
            else if (parent != 0)
                parent += subdir_offset;
            if (disk > max_disk || parent > max) return static_cast<int>(COPY_TOO_LARGE);
            // On this route from == layout, so from_flag and to_flag are the same bit.
            store_count(rec + 21, from, static_cast<uint32_t>(disk) | (member ? to_flag : 0));
            store_count(rec + 21 + cw, from, static_cast<uint32_t>(parent));
            return static_cast<int>(COPY_OK);
        };
        return copy_file_records(*input.in, from, 2, input.h.files, visit);
    }
    // Points into input.category, which must stay unchanged while the loop runs.
    const auto* common_text = reinterpret_cast<const uint8_t*>(common ? input.category->data() : "");
    const size_t common_len = common ? input.category->size() : 0;
    for (uint32_t i = 0; i < input.h.files; ++i) {
        // Tests the flag at the first record and then once every ABORT_POLL records; the mask
        // needs ABORT_POLL to be a power of two.
        if ((i & (ABORT_POLL - 1)) == 0 && abort_flag) return COPY_ABORTED;
        if (!input.in->need(fw)) return COPY_READ_ERROR;
        const uint8_t* p = input.in->ptr();
        const uint32_t disk_word = load_count(p + 21, from);
        const bool member = (disk_word & from_flag) != 0;
        const uint64_t disk = uint64_t{disk_word & ~from_flag} + disk_offset;
        uint64_t parent = load_count(p + 21 + cw, from);
        if (member)
            parent += file_offset;
        else if (parent != 0)
            parent += subdir_offset;
        if (disk > max_disk || parent > max) return COPY_TOO_LARGE;
        // Room for the large layout: 21 bytes, then two indices of 4 bytes each.
        uint8_t rec[29];
        std::memcpy(rec, p, 21);
        store_count(rec + 21, layout, static_cast<uint32_t>(disk) | (member ? to_flag : 0));
        store_count(rec + 21 + ow, layout, static_cast<uint32_t>(parent));
        // The two text fields follow the fixed part. Everything needed from p is in `rec` by now,
        // and p is not used after the reader moves on.
        input.in->skip(fw);
        out.put(rec, 21 + 2 * ow);
        bool present = false;
        const uint8_t* text = nullptr;
        size_t len = 0;
        if (!input.in->text_field(present, text, len)) return COPY_READ_ERROR;
        out.put_text_field(present, text, len);
        if (!input.in->text_field(present, text, len)) return COPY_READ_ERROR;
        // This second text field is the category. One that is present is kept even when a common
        // one is set; presence decides, not length.
        if (present)
            out.put_text_field(true, text, len);
        else
            out.put_text_field(common, common_text, common_len);
    }
    return COPY_OK;
}

}  // namespace

// Picks the layout from the sums alone: 10000 and 7000 files make 17000 and need the large layout
// even from two standard inputs, while two large inputs with small totals come out standard.
// `layout` is set even when the result is COPY_TOO_LARGE.
int join_layout(const db_header& a, const db_header& b, db_layout& layout) {
    const uint64_t disks = uint64_t{a.disks} + b.disks;
    // Each input counts at least one Root and the output keeps one, so the sum is never below 1.
    const uint64_t subdirs = uint64_t{with_root(a.subdirs)} + with_root(b.subdirs) - 1;
    const uint64_t files = uint64_t{a.files} + b.files;
    layout = disks <= kStandardMax && subdirs <= kStandardMax && files <= kStandardMax ? db_layout::standard
                                                                                       : db_layout::large;
    // Disk indices keep bit 31 for the member flag.
    return disks <= 0x7FFFFFFFu && subdirs <= 0xFFFFFFFFu && files <= 0xFFFFFFFFu ? COPY_OK : COPY_TOO_LARGE;
}

// Writes the complete output front to back. Both readers must stand right behind their headers and
// `out` must be attached. After a failure the output is incomplete, and discarding it is left to
// the caller.
int join_copy(join_input& a, join_input& b, db_layout layout, block_writer& out, std::vector<char>* names) {
    // A release 1 file has no category fields: it is refused before this.
    if (a.h.release1 || b.h.release1) return COPY_READ_ERROR;
    if (!counts_fit(a.h, a.in->remaining()) || !counts_fit(b.h, b.in->remaining())) return COPY_READ_ERROR;
    // `chosen` is thrown away: the call only proves that the totals fit, so the 32-bit sums below
    // cannot wrap. What gets written is the caller's `layout`.
    db_layout chosen = layout;
    if (join_layout(a.h, b.h, chosen) != COPY_OK) return COPY_TOO_LARGE;
    const uint32_t subdirs_a = with_root(a.h.subdirs);
    // All counts are known before the copy starts, so this header is final and needs no patch
    // later.
    write_db_header(out, layout, a.h.disks + b.h.disks, subdirs_a + with_root(b.h.subdirs) - 1, a.h.files + b.h.files);
    if (names) names->reserve(size_t{a.h.disks + b.h.disks} * 11);
    // Each step names the input it reads, so a read error can say which.
    auto step = [](join_input& input, int rc) {
        if (rc == COPY_READ_ERROR) input.read_failed = true;
        return rc;
    };
    // The steps follow the order of the sections in the file, alternating between the inputs,
    // which is why both readers are open at once. After a failure the remaining steps are skipped
    // and rc keeps the first error.
    int rc = step(a, copy_disks(a, layout, out, names));
    if (rc == COPY_OK) rc = step(b, copy_disks(b, layout, out, names));
    if (rc == COPY_OK) rc = step(a, copy_subdirs(a, layout, out, false, 0));
    if (rc == COPY_OK) rc = step(b, copy_subdirs(b, layout, out, true, a.h.disks));
    if (rc == COPY_OK) rc = step(a, copy_files(a, layout, out, 0, 0, 0));
    // With 10 disks, 500 files and 4 subdirectories in the first input, the shifts are 10, 500 and
    // 3: the second Root is dropped, so subdirectory 1 of the second input becomes 4.
    if (rc == COPY_OK) rc = step(b, copy_files(b, layout, out, a.h.disks, a.h.files, subdirs_a - 1));
    if (rc != COPY_OK) return rc;
    return out.finish() ? COPY_OK : COPY_WRITE_ERROR;
}

namespace {

// Set only while duplicate_names runs, because compare_names receives nothing but two indices. It
// does not own the text.
const char* name_table = nullptr;

int compare_names(uint32_t x, uint32_t y) {
    int r = std::memcmp(name_table + size_t{x} * 11, name_table + size_t{y} * 11, 11);
    return (r > 0) - (r < 0);
}

}  // namespace

// Returns each repeated name once, in ascending order. `names` holds 11 bytes per entry; sorting
// indices brings equal names together without moving the text.
std::vector<std::string> duplicate_names(const std::vector<char>& names) {
    const uint32_t count = static_cast<uint32_t>(names.size() / 11);
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    name_table = names.data();
    qsort_indices(order.data(), count, compare_names);
    std::vector<std::string> found;
    for (uint32_t i = 1; i < count; ++i) {
        if (compare_names(order[i], order[i - 1]) != 0) continue;
        // Only the second of a group of equals reports it: in A, A, A, B the match at i = 1 is
        // added and the one at i = 2 is skipped.
        if (i >= 2 && compare_names(order[i - 1], order[i - 2]) == 0) continue;
        found.emplace_back(names.data() + size_t{order[i]} * 11, 11);
    }
    // Not earlier: the loop above still calls compare_names.
    name_table = nullptr;
    return found;
}

namespace {

// Shows the message as given and ends the program with status 1; for the last words the newlines
// at both ends are removed.
[[noreturn]] void fail(const std::string& text, int flags = 0) {
    show_msg(text.c_str(), flags);
    std::string words = text;
    while (!words.empty() && words.back() == '\n') words.pop_back();
    while (!words.empty() && words.front() == '\n') words.erase(words.begin());
    set_last_words("taljoin: " + words);
    utility_exit(1);
}

// `format` must contain exactly one %s. A result of 200 characters or more is cut off.
std::string with_name(const char* format, const std::string& name) {
    char text[200];
    std::snprintf(text, sizeof text, format, name.c_str());
    return text;
}

// Edits a name at the cursor under a prompt; an empty answer asks again.
void ask_name(std::string& name, const char* prompt, const char* empty_message) {
    for (;;) {
        scr_puts(prompt, true);
        scr_newline(true);
        // 60 characters and the terminator, matching the limit given to edit_line; a longer
        // default is shortened.
        char buf[61];
        std::snprintf(buf, sizeof buf, "%.60s", name.c_str());
        edit_line(60, -1, 0, buf, EDIT_MACROS | EDIT_UPPER | EDIT_IGNORE_UNUSED);
        if (escape_flag) utility_exit(1);
        trim_blanks(buf);
        // Stored before the check, so after an empty answer the next round starts with an empty
        // line and not with the old name.
        name = buf;
        if (!name.empty()) return;
        show_msg(empty_message, 0);
    }
}

// Opens an input and reads its header into `h`, which leaves the reader where join_copy has to
// start. Returns the handle for the caller to close; an unusable file ends the program in fail().
int open_input(const std::string& name, block_reader& in, db_header& h) {
    int handle = dos().file_open(name, platform::OpenMode::read);
    if (handle < 0) fail(with_name("Can't open file %s", name));
    in.attach(handle);
    int rc = read_db_header(in, h);
    if (rc == HEADER_NOT_DATABASE) fail(with_name("%s is not a TALLYVOL database!", name));
    if (rc != HEADER_OK || !counts_fit(h, in.remaining())) fail(with_name("Error reading input file %s", name));
    if (h.release1) {
        scr_puts(name.c_str(), true);
        scr_puts(
            " is a release 1 database.  It must be loaded and resaved by\n"
            "TALLYVOL version 2.0 or later to convert it to a form which this\n"
            "routine can handle.",
            true);
        fail("Bad version");
    }
    char text[200];
    std::snprintf(text, sizeof text, "%s: %lu disks, %lu subdirectories, %lu files", name.c_str(),
                  static_cast<unsigned long>(h.disks), static_cast<unsigned long>(h.subdirs),
                  static_cast<unsigned long>(h.files));
    scr_next_line();
    scr_puts(text, true);
    scr_newline(true);
    return handle;
}

}  // namespace

int taljoin_main(int argc, char** argv) {
    std::vector<std::string> drive_messages;
    const utility_program program{"taljoin", kUsage};
    std::vector<std::string> params = utility_options(argc, argv, program, drive_messages);
    utility_begin(drive_messages);

    scr_puts("TALLYVOL database merging utility version 5.12 - April 28, 1991\n\n", true);
    scr_puts("Standard version for most MS/PC-DOS machines\n", true);

    std::string cwd = utility_default_names();
    std::optional<std::string> talidir = dos().get_env("TALIDIR");
    const char* base = cwd.empty() ? nullptr : cwd.c_str();
    std::string names[3];  // input 1, input 2, output
    names[0] = names[1] = default_path(talidir ? talidir->c_str() : nullptr, ".DIR", base);
    names[2] = default_path("MERGED.DIR", talidir ? talidir->c_str() : nullptr, base);
    bool given[3] = {false, false, false};
    join_input inputs[2];
    bool category_given[2] = {false, false};
    if (params.size() >= 1 && params[0] != "*")
        cnf_name = default_path(params[0].c_str(), cnf_name.c_str(), "TALLYVOL.CNF");
    for (int i = 0; i < 3; ++i) {
        if (params.size() < static_cast<size_t>(i) + 2) break;
        // An asterisk counts as given too: the default is then used without asking. Parameters go
        // by position, so the first missing one ends the loop.
        given[i] = true;
        const std::string& p = params[static_cast<size_t>(i) + 1];
        if (p != "*") names[i] = default_path(p.c_str(), names[i].c_str(), "");
    }
    for (int i = 0; i < 2; ++i) {
        if (params.size() < static_cast<size_t>(i) + 5) break;
        category_given[i] = true;
        const std::string& p = params[static_cast<size_t>(i) + 4];
        // A "-" settles the question but leaves the category unset, so there is neither a prompt
        // nor a common category. Other values are cut to 64 characters, the same limit as at the
        // prompt.
        if (p != "-") inputs[i].category = p.substr(0, 64);
    }
    if (params.size() >= 7)
        show_msg(("Extra command line parameter(s) starting with " + params[6] + " ignored").c_str(), 0);

    utility_pause();
    if (utility_settings() != 0) utility_exit(1);
    if (screen.next_line != 0) scr_clear(true);

    block_reader readers[2];
    block_writer out;
    if (!readers[0].ok() || !readers[1].ok() || !out.ok()) fail("Not enough memory to run program");
    const char* prompts[2] = {"\nEnter/edit name of first input database:",
                              "\nEnter/edit name of second input database:"};
    int handles[2];
    for (int i = 0; i < 2; ++i) {
        if (!given[i]) ask_name(names[i], prompts[i], "Need a file name!");
        inputs[i].in = &readers[i];
        handles[i] = open_input(names[i], readers[i], inputs[i].h);
    }

    db_layout layout = db_layout::standard;
    if (join_layout(inputs[0].h, inputs[1].h, layout) != COPY_OK) fail("Output database too large");
    // Asks only when two standard inputs outgrow their layout together; if either is already
    // large, the merge goes on without a question.
    if (layout == db_layout::large && inputs[0].h.layout == db_layout::standard &&
        inputs[1].h.layout == db_layout::standard) {
        show_msg("Output database size will require Tallyvol/Grand, is this acceptable: ", MSG_NO_BEEP | MSG_NO_WAIT);
        if (!ask_yes_no(2)) utility_exit(1);
    }
    // Hides the file-level pointer of the same name, which duplicate_names sets for itself.
    std::vector<char> name_table;

    // The output: never one of the inputs, and written under a temporary
    // name until the merge is complete.
    temp_output output;
    for (;;) {
        if (!given[2]) ask_name(names[2], "\nEnter/edit name for merged database:", "Need an output file name");
        if (same_host_file(names[2], names[0]) || same_host_file(names[2], names[1])) {
            // A name from the command line would be the same in the next round, so it ends the
            // program; a typed one is asked for again.
            if (given[2]) fail("The output must not be one of the input databases");
            show_msg("The output must not be one of the input databases", 0);
            continue;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.60s", names[2].c_str());
        if (confirm_overwrite(buf)) utility_exit(1);
        // The output takes the name exactly as it was confirmed, cut to 60 characters.
        names[2] = buf;
        output.final_name = names[2];
        if (output.create() != 0) fail(with_name("Can't open output file %s\n", names[2]));
        break;
    }

    if (!category_given[0] && !category_given[1])
        scr_puts(
            "\nYou may specify common categories to be assigned to all files from\n"
            "each database, or just hit return if you do not want to do this.\n"
            "In any case, existing categories will not be overwritten",
            true);
    const char* category_prompts[2] = {"Enter common category for files from first database:",
                                       "Enter common category for files from second database:"};
    for (int i = 0; i < 2; ++i) {
        if (category_given[i]) continue;
        scr_next_line();
        scr_puts(category_prompts[i], true);
        scr_newline(true);
        inputs[i].category = getname(64, false, "");
        // Escape at this prompt does not cancel the merge, and the flag must not stay set for
        // later checks.
        escape_flag = false;
    }

    out.attach(output.handle);
    int rc = join_copy(inputs[0], inputs[1], layout, out, &name_table);
    // Both inputs are closed on success and failure alike, before rc is examined.
    dos().file_close(handles[0]);
    dos().file_close(handles[1]);
    if (rc != COPY_OK) {
        // fail() knows nothing of the output in this program, so the unfinished file is discarded
        // first.
        output.discard();
        if (rc == COPY_READ_ERROR) {
            // Which input ended early: the one that still had records to give.
            fail(with_name("Error reading input file %s", names[inputs[0].read_failed ? 0 : 1]));
        }
        if (rc == COPY_TOO_LARGE) fail("Output database too large");
        if (rc == COPY_ABORTED) fail("*** Command aborted ***");
        fail("Error writing output file");
    }
    // Duplicates are reported but do not stop the merge; both disks stay in the output.
    for (const std::string& name : duplicate_names(name_table))
        show_msg(with_name("Error: duplicate volume name %s", name).c_str(), 0);
    if (output.commit() != 0) fail("Error closing output file");
    scr_next_line();
    scr_puts("** Done **\n", true);
    set_last_words("** Done **");
    utility_exit(0);
}

}  // namespace tal
