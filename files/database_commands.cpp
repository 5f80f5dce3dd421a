/*
 * Saves the catalogue in memory to a database file and loads or merges one back, with the
 * questions and messages around both. database_seen ties the two together: a load records which
 * version of the file it read, and a save compares that with the disk before replacing it, then
 * records the version it wrote. catalogue.unsaved_changes guards the other direction, making a
 * load ask before it discards data. When a file that was opened fails to load, gettal puts the
 * previous db_name back.
 */
#include "files/database_commands.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "core/filenames.h"
#include "core/subset_store.h"
#include "files/limits.h"
#include "files/name_prompts.h"
#include "platform/platform.h"

namespace tal {

// Both hooks may stay null and are tested before they are called.
void (*duplicate_volumes_hook)() = nullptr;
void (*database_saved_hook)() = nullptr;
// An empty name means no file version is known, which turns off the comparison in save_database.
database_seen_record database_seen;

namespace {

using platform::dos;
using platform::OpenMode;

}  // namespace

void save_database() {
    screen.below_menu = true;
    if (require_disks()) return;
    get_db_name(1);
    if (escape_flag) return;
    char name[64];
    std::snprintf(name, sizeof name, "%.60s", db_name.c_str());
    if (blank_in_name(name)) return;
    db_name = name;

    const std::string backup = backup_name_for(db_name);
    const bool make_bak = settings.make_bak != 0;
    char msg[256];
    // With .BAK as its own extension the database and its backup would be one file, leaving no
    // place to keep the old version.
    if (make_bak && same_path(backup, db_name)) {
        show_msg("You don't really want to use .BAK as the file extension do you?", 0);
        return;
    }
    if (check_drive(db_name.c_str())) return;
    // What the save will replace; a drive that cannot tell is not checked.
    platform::FileIdentity on_disk;
    // A failure here also leaves how.check off further down, so neither the question nor the write
    // has a version to compare.
    const bool known = dos().file_identity(db_name, on_disk) == 0;
    const bool exists = dos().file_exists(db_name);
    // Applies only to the name last loaded or saved; another existing file gets the plain
    // overwrite question instead, or none when a .BAK is made.
    const bool changed = known && !database_seen.name.empty() && same_path(database_seen.name, db_name) &&
                         !platform::same_version(database_seen.identity, on_disk);
    if (changed) {
        scr_puts((db_name + " has changed on disk since it was loaded, replace it (Y/N)? ").c_str(), true);
        if (!ask_yes_no(2)) {
            show_msg("Database not saved", MSG_NO_BEEP);
            return;
        }
    } else if (exists && !make_bak) {
        scr_puts((db_name + " already exists, OK to overwrite it (Y/N)? ").c_str(), true);
        if (!ask_yes_no(2)) {
            show_msg("Database not saved", MSG_NO_BEEP);
            return;
        }
    }

    scr_puts(("\nSaving to file " + db_name + "...").c_str(), true);
    out_stream out;
    const db_layout layout = catalogue_layout();
    try {
        // Encoding finishes in memory before the disk is touched, so running out of memory here
        // leaves the old file as it was.
        encode_catalogue(out, layout);
    } catch (const std::bad_alloc&) {
        show_msg("Error writing file", 0);
        return;
    }
    durable_write how;
    how.backup = make_bak ? &backup : nullptr;
    how.check = known;
    // Hands over the version seen before the questions, so a change made while the user was
    // answering can end in SAVE_CHANGED.
    how.expected = on_disk;
    int result = write_file_durably(db_name, out.buf, how);
    switch (result) {
    case SAVE_OK:
        if (make_bak && exists) {
            if (how.backup_existed) scr_line("\nErasing old .BAK file", true);
            scr_puts(("\nOld file renamed " + backup + "\n").c_str(), true);
        }
        if (layout == db_layout::large)
            scr_line("\nSaved in the large format (TALLYBIG): the DOS program cannot read it", true);
        scr_line("\nReady", true);
        catalogue.unsaved_changes = false;
        // Records the version just written; keeping the earlier one would make the next save
        // report this program's own write as a change on disk.
        database_seen = how.written.exists ? database_seen_record{db_name, how.written} : database_seen_record{};
        if (database_saved_hook) database_saved_hook();
        return;
    case SAVE_CHANGED:
        std::snprintf(msg, sizeof msg, "%s has changed on disk while saving, database not saved", db_name.c_str());
        break;
    case SAVE_OPEN_FAILED: std::snprintf(msg, sizeof msg, "Unable to open file %s for output", db_name.c_str()); break;
    case SAVE_CLOSE_FAILED: std::snprintf(msg, sizeof msg, "Error closing file"); break;
    case SAVE_KEEP_FAILED:
        if (make_bak)
            std::snprintf(msg, sizeof msg, "Unable to rename %s as %s, new file not saved", db_name.c_str(),
                          backup.c_str());
        else
            std::snprintf(msg, sizeof msg, "Error writing file");
        break;
    case SAVE_RENAME_FAILED:
        std::snprintf(msg, sizeof msg, "Unable to rename %s as %s, new file not saved", how.temp.c_str(),
                      db_name.c_str());
        break;
    case SAVE_BACKUP_FAILED:
        if (how.backup_existed)
            std::snprintf(msg, sizeof msg, "Unable to erase old .BAK file, new file not saved");
        else
            std::snprintf(msg, sizeof msg, "Unable to rename %s as %s, new file not saved", db_name.c_str(),
                          backup.c_str());
        break;
    default: std::snprintf(msg, sizeof msg, "Error writing file"); break;
    }
    show_msg(msg, 0);
}

// A null parameter counts as 0, an ordinary load; 1 goes by way of the configuration name and
// set_limits. An ordinary load returns 0 on success and 1 when the user backs out or it fails.
int gettal(const int* parameter) {
    const int p = parameter ? *parameter : 0;
    Catalogue& c = catalogue;
    screen.below_menu = true;
    bool merge = false;
    if (c.disk_total > 0) {
        show_msg("\nMerge with in-memory database? ", MSG_NO_BEEP | MSG_NO_WAIT);
        if (ask_yes_no(2)) {
            merge = true;
        } else if (c.unsaved_changes) {
            show_msg(
                "\nDatabase has not been saved, reading will destroy the in-memory data.\n"
                "Do you want to do this? ",
                MSG_NO_WAIT);
            if (!ask_yes_no(0)) return 1;
        }
    }
    if (p == 1) {
        get_cnf_name(0);
        if (escape_flag) return 1;
        int limits = LIMITS_GET_DB_AND_CNF;
        set_limits(&limits);
        return 0;
    }
    // Only a load that succeeds (or a file not found) changes the name: a
    // save after a failed load must not overwrite the file that failed.
    const std::string previous_name = db_name;
    if (!skip_name) {
        scr_next_line();
        get_db_name(0);
        if (escape_flag) return 1;
    }
    // Good for one load only, so the next one asks for the name again.
    skip_name = false;
    if (check_drive(db_name.c_str())) {
        db_name = previous_name;
        return 1;
    }

    char msg[400];
    int handle = dos().file_open(db_name, OpenMode::read);
    if (handle < 0) {
        std::snprintf(msg, sizeof msg, "File %s not found, any in-memory\ndata preserved, default name updated",
                      db_name.c_str());
        show_msg(msg, 0);
        return 1;
    }
    platform::FileIdentity seen;
    // Taken from the open handle, not the name, so it describes the file being read even if
    // another takes over the name meanwhile.
    if (dos().handle_identity(handle, seen) != 0) seen = platform::FileIdentity{};
    prev_subset_valid = false;
    // The block first: freeing the catalogue leaves small blocks that the
    // texts read next reuse, unless a large request merges them in between.
    in_stream in;
    bool attached = in.attach(handle);
    // A plain load cannot go back from here: the old catalogue is gone even if reading then fails.
    // A merge skips this step.
    if (!merge) {
        free_catalogue();
        database_seen = database_seen_record{};
    }
    if (!attached) {
        dos().file_close(handle);
        if (!merge) make_root();
        db_name = previous_name;
        show_msg("Out of memory in routine gettal, quit and restart recommended", 0);
        return 1;
    }
    scr_puts(("\nLoading from " + db_name + "...").c_str(), true);
    scr_cursor(1);

    load_info info;
    info.merge = merge;
    int result = read_catalogue(in, info);
    // Closed before the result is looked at, so none of the returns below has to do it.
    int closed = dos().file_close(handle);
    if (result != LOAD_OK) {
        // The message names the file that failed.
        std::string failed = db_name;
        db_name = previous_name;
        std::snprintf(msg, sizeof msg, "%s is not a TALLYVOL database!", failed.c_str());
    }
    switch (result) {
    case LOAD_OK: break;
    case LOAD_NOT_DATABASE:
        show_msg(msg, 0);
        return 1;
    case LOAD_TOO_LARGE:
        std::snprintf(msg, sizeof msg, "Database too large, requires %u files, %u subdirectories, %u disks",
                      info.need_files, info.need_subdirs, info.need_disks);
        show_msg(msg, MSG_NO_WAIT);
        show_msg("Configuration info must be changed to read this database.", MSG_NO_BEEP);
        return 1;
    case LOAD_NO_MEMORY: show_msg("Out of memory in routine gettal, quit and restart recommended", 0); return 1;
    default: {
        int n = std::snprintf(msg, sizeof msg, "Error reading database, nv, ns, nf = %d, %d, %d.", info.nv, info.ns,
                              info.nf);
        // snprintf returns the length it wanted, so the second part is added only when the first
        // fitted; otherwise msg + n would lie outside the buffer.
        if (info.have_last_good && n > 0 && static_cast<size_t>(n) < sizeof msg)
            std::snprintf(msg + n, sizeof msg - static_cast<size_t>(n), "\nLast good, first bad: %s and %s",
                          info.last_good.c_str(), info.first_bad.c_str());
        show_msg(msg, MSG_NO_BEEP);
        return 1;
    }
    }

    database_seen = seen.exists ? database_seen_record{db_name, seen} : database_seen_record{};
    if (closed != 0)
        show_msg("\nError closing file", 0);
    else
        scr_puts("\n\nDatabase load completed", true);
    // After a merge the data in memory matches no file; after a plain load it came from the one
    // just read.
    c.unsaved_changes = merge;
    // Only a warning: the load still counts as done and returns 0.
    if (!info.consistent) {
        char name[12];
        std::snprintf(name, sizeof name, "%.11s", c.disk_table[info.first_bad_disk].name);
        scr_puts("\nInconsistent subdirectory info found starting at disk ", true);
        scr_puts(name, true);
        scr_puts("\nContact Corvane for help with data recovery", true);
        get_key();
    }
    if (merge && duplicate_volumes_hook) duplicate_volumes_hook();
    return 0;
}

}  // namespace tal
