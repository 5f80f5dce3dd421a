/*
 * Copies a database in one pass and inserts a .ID record wherever a new disk or subdirectory
 * starts with an entry that has a name. taltag_main settles the names, opens the input, checks its
 * header and creates the output under a temporary name; taltag_copy then streams the records, and
 * its status decides whether that output is committed or discarded. The prompts work on the shared
 * db_name, which holds the input's name first and the output's later. Ends through utility_exit,
 * with 0 after a complete copy and 1 after an error or Escape.
 */
#include "utilities/taltag/taltag.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "core/filenames.h"
#include "files/name_prompts.h"
#include "files/utility_startup.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

constexpr const char* kUsage =
    "Usage: taltag [--drive L=PATH ...] [configuration-file [database-file]]\n"
    "Copies a TALLYVOL database and adds the .ID entries that let disks and\n"
    "directories carry comments. The output is asked for (default ID-ADDED\n"
    "beside the input).\n"
    "  *            keeps a default\n"
    "  --drive L=PATH  maps a drive letter to a folder or disk image\n"
    "  --help, --version\n";

// Both comparisons take in the terminating zero, 9 bytes at the name and 4 at the extension, so a
// longer extension such as "TRYX" does not match.
bool is_dummy(const uint8_t* rec) {
    return std::memcmp(rec, "DUMMY_EN", 9) == 0 && std::memcmp(rec + 9, "TRY", 4) == 0;
}

// Does not return, which the status switch in taltag_main relies on: its error cases have no
// break. An output already created must be discarded before the call.
[[noreturn]] void fail(const char* text) {
    show_msg(text, 0);
    set_last_words(std::string("taltag: ") + text);
    utility_exit(1);
}

}  // namespace

// Expects the header already read from `in`, with the disk records next. On any result but COPY_OK
// the output is incomplete or has a wrong file count, so the caller must discard it.
int taltag_copy(block_reader& in, const db_header& h, block_writer& out, uint32_t& added) {
    const db_layout layout = h.layout;
    const size_t cw = count_width(layout);
    added = 0;
    // A release 1 file has no category fields: it is refused before this.
    if (h.release1 || !counts_fit(h, in.remaining())) return COPY_READ_ERROR;
    // The file count written here is the input's, since the number of insertions is known only
    // after the last record; it is patched at the end.
    write_db_header(out, layout, h.disks, h.subdirs, h.files);

    const size_t dw = disk_record_width(layout);
    for (uint32_t i = 0; i < h.disks; ++i) {
        if (!in.need(dw)) return COPY_READ_ERROR;
        out.put(in.ptr(), dw);
        in.skip(dw);
    }
    for (uint32_t i = 0; i < h.subdirs; ++i) {
        const uint8_t* text = nullptr;
        size_t len = 0;
        if (!in.need(cw)) return COPY_READ_ERROR;
        out.put(in.ptr(), cw);
        in.skip(cw);
        if (!in.line(text, len)) return COPY_READ_ERROR;
        out.put_line(text, len);
    }

    const size_t fw = file_fixed_width(layout);
    const uint32_t flag = member_bit(layout), max = count_max(layout);
    bool in_group = false, have_subdir = false;
    uint32_t group = 0, last_subdir = 0;
    // The .ID record: no name, extension "ID", zero date, time and size,
    // then the disk and the parent, no comment, no category.
    auto put_id = [&](record_prefix& prefix, uint32_t disk, uint32_t parent) {
        uint8_t* b = prefix.bytes + prefix.len;
        std::memset(b, 0, fw);
        std::memcpy(b + 9, "ID", 2);
        store_count(b + 21, layout, disk);
        store_count(b + 21 + cw, layout, parent);
        b[fw] = b[fw + 1] = ' ';
        // Advancing len lets a second call in the same visit append behind the first: a disk whose
        // first file lies in subdirectory 3 gets one record with parent 0, then one with parent 3.
        prefix.len += fw + 2;
        ++added;
    };
    // The copy calls it for every record: inlined, whatever it weighs.
    // clang-format off
    const auto visit = [&](uint8_t* rec, block_writer*& to, record_prefix& prefix) __attribute__((always_inline)) {
        // clang-format on
        to = &out;
        const uint32_t disk_word = load_count(rec + 21, layout);
        const bool member = (disk_word & flag) != 0;
        // Without the flag bit a member compares equal to the other files of its disk and starts
        // no new group.
        const uint32_t disk = disk_word & ~flag;
        uint32_t parent = load_count(rec + 21 + cw, layout);
        // Only the previous disk number is remembered, so a disk's records must stand together; a
        // disk that came back later would count as new.
        if (!in_group || disk != group) {
            in_group = true;
            group = disk;
            have_subdir = false;
            // The older form of a dummy entry is the disk's own .ID entry.
            if (is_dummy(rec)) {
                std::memset(rec, 0, 9);
                std::memcpy(rec + 9, "ID\0\0", 4);
            }
            // An empty name here means the disk already starts with such an entry, perhaps the
            // dummy just rewritten, and nothing is added.
            if (rec[0] != 0) put_id(prefix, disk, 0);
        }
        // Members are left out because their second count is an entry number, not a subdirectory.
        // The subdirectory is remembered even when its first record has no name, so an existing
        // .ID entry also keeps the files after it from getting another.
        if (!member && parent != 0 && (!have_subdir || parent != last_subdir)) {
            have_subdir = true;
            last_subdir = parent;
            if (rec[0] != 0) put_id(prefix, disk, parent);
        }
        if (member) {
            // Every entry before the member's archive moved down by the
            // records added so far.
            if (parent > max - added) return static_cast<int>(COPY_TOO_LARGE);
            // With 2 records added, a member of archive entry 5 now points to 7. This needs the
            // archive to be already past, with no insertion between it and its member. The check
            // before it subtracts, so the sum cannot pass the layout's maximum.
            store_count(rec + 21 + cw, layout, parent + added);
        }
        return static_cast<int>(COPY_OK);
    };
    int rc = copy_file_records(in, layout, 2, h.files, visit);
    if (rc != COPY_OK) return rc;
    if (added > 0) {
        if (h.files > max - added) return COPY_TOO_LARGE;
        uint8_t b[4];
        store_count(b, layout, h.files + added);
        // The file count is the third count in the header, hence two count widths past the first.
        if (!out.patch(DB_COUNTS_OFFSET + 2 * cw, b, cw)) return COPY_WRITE_ERROR;
    }
    return out.finish() ? COPY_OK : COPY_WRITE_ERROR;
}

int taltag_main(int argc, char** argv) {
    std::vector<std::string> drive_messages;
    const utility_program program{"taltag", kUsage};
    std::vector<std::string> params = utility_options(argc, argv, program, drive_messages);
    utility_begin(drive_messages);

    scr_puts("\n\nTALTAG - TALLYVOL database modification utility version 5.12 - April 28, 1991\n\n", true);
    scr_puts("Standard version for most MS/PC-DOS machines\n\n", true);
    utility_pause();

    utility_default_names();
    bool ask_input = true;
    if (params.size() >= 1 && params[0][0] != '*')
        cnf_name = default_path(params[0].c_str(), cnf_name.c_str(), "TALLYVOL.CNF");
    if (params.size() >= 2) {
        // A second parameter of "*" also skips the question and takes the default database.
        ask_input = false;
        if (params[1][0] != '*') db_name = default_path(params[1].c_str(), db_name.c_str(), "TALLYVOL.DIR");
    }
    if (params.size() >= 3) {
        std::string msg = "Extra command line parameter(s) starting with " + params[2] + " ignored";
        show_msg(msg.c_str(), 0);
    }
    if (utility_settings() != 0) utility_exit(1);

    // The input.
    int in_handle = -1;
    for (;;) {
        if (ask_input) {
            scr_next_line();
            get_db_name(0);
            if (escape_flag) utility_exit(1);
        }
        // A name from the command line is tried once; if it cannot be opened, the user is asked.
        ask_input = true;
        in_handle = dos().file_open(db_name, platform::OpenMode::read);
        if (in_handle >= 0) break;
        char msg[100];
        std::snprintf(msg, sizeof msg, "Can't open file %.60s", db_name.c_str());
        show_msg(msg, 0);
    }
    // Kept apart because the output prompt overwrites db_name, while the default output path and
    // the same-file check still need the input's name.
    const std::string input = db_name;
    block_reader in;
    block_writer out;
    if (!in.ok() || !out.ok()) fail("Out of memory!\n");
    in.attach(in_handle);

    db_header h;
    int header = read_db_header(in, h);
    if (header == HEADER_NOT_DATABASE) fail("Not a TALLYVOL database!");
    if (header != HEADER_OK || !counts_fit(h, in.remaining())) fail("Error reading input file");
    if (h.release1) {
        scr_puts(
            "This is a release 1 database.  It must be loaded and resaved by\n"
            "any TALLYVOL 2.xx or 3.xx version to convert it to a form which this\n"
            "routine can handle.\n",
            true);
        fail("Bad version");
    }
    char text[160];
    std::snprintf(text, sizeof text, "%lu disks, %lu subdirectories, %lu files", static_cast<unsigned long>(h.disks),
                  static_cast<unsigned long>(h.subdirs), static_cast<unsigned long>(h.files));
    scr_next_line();
    scr_puts(text, true);

    // The output, under a temporary name until the copy is complete.
    temp_output output;
    const std::string default_output = default_path("ID-ADDED", input.c_str(), "");
    for (;;) {
        db_name = default_output;
        scr_next_line();
        get_db_name(1);
        if (escape_flag) utility_exit(1);
        char name[64];
        // The name cut to 60 characters is the one compared, confirmed and created, so all three
        // steps concern the same file.
        std::snprintf(name, sizeof name, "%.60s", db_name.c_str());
        if (same_host_file(name, input)) {
            show_msg("The output must not be the input database", 0);
            continue;
        }
        if (confirm_overwrite(name)) continue;
        db_name = name;
        output.final_name = db_name;
        if (output.create() == 0) break;
        std::snprintf(text, sizeof text, "Can't open output file %.60s", db_name.c_str());
        show_msg(text, MSG_NO_WAIT);
    }
    scr_puts(("\nWriting to " + output.final_name + "...").c_str(), true);
    out.attach(output.handle);

    uint32_t added = 0;
    int status = taltag_copy(in, h, out, added);
    dos().file_close(in_handle);
    switch (status) {
    case COPY_OK: break;
    case COPY_READ_ERROR: output.discard(); fail("Error reading input file");
    case COPY_TOO_LARGE: output.discard(); fail("Too many entries for a standard database, output not written");
    case COPY_ABORTED: output.discard(); fail("*** Command aborted ***");
    default: output.discard(); fail("Error writing output file");
    }
    std::string summary;
    if (added > 0) {
        std::snprintf(text, sizeof text, "\n%lu .ID entries made", static_cast<unsigned long>(added));
        scr_puts(text, true);
        // Skips the leading line feed, which only the screen needs.
        summary = text + 1;
        summary += '\n';
    }
    // Reached only after COPY_OK, so the final name is never given to a partial copy.
    if (output.commit() != 0) fail("Error closing output file");
    scr_puts("\n** Done **\n", true);
    // The screen goes with the program: what it did stays on the terminal.
    set_last_words(summary + "** Done **");
    utility_exit(0);
}

}  // namespace tal
