/*
 * Carries unsaved catalogue data over from a run that was terminated to the next one. The
 * terminate hook encodes the catalogue and tries several places in turn; at the next start the
 * offer points db_name at the copy, the caller loads it, and the adoption step points db_name back
 * at the database. Two strings hold the state between these steps: offered_database is set from
 * the offer to the adoption, recovered_from from the adoption to the next normal save. That save
 * triggers the retirement, which uses recovered_from to decide between deleting and renaming.
 */
#include "app/emergency.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "core/filenames.h"
#include "files/database_commands.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

std::string offered_database;  // db_name while the offered copy is loaded
std::string recovered_from;    // the copy loaded in this run, beside db_name

// Falls back to the DOS name when no host path can be given.
std::string shown(const std::string& name) { return dos().host_path(name).value_or(name); }

// Where the folder part of a DOS path ends.
size_t leaf_start(const std::string& name) {
    // A colon counts as a separator too: "C:\DATA\X" gives 8, "C:X" gives 2, and a bare name gives
    // 0.
    size_t at = name.find_last_of("\\/:");
    return at == std::string::npos ? 0 : at + 1;
}

// Said on the restored terminal: the screen that could have told it is gone.
std::string on_terminate(int) {
    try {
        std::string written;
        const int result = write_emergency_copy(&written);
        if (result == 1) return {};
        const std::string beside = emergency_name(db_name);
        if (result == 2) return "tallyvol: unsaved changes could not be written to " + shown(beside);
        // A copy beside the database needs no message, because the next start finds it there.
        // offer_emergency_copy does not look in the other folders, so a copy that landed there has
        // to be named now.
        if (same_path(written, beside)) return {};
        return "tallyvol: unsaved changes could not be written to " + shown(beside) +
               "\ntallyvol: they were written to " + shown(written) + " instead";
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool write_copy(const std::string& name, const out_stream& out) {
    durable_write how;
    // Asks for a private file, since the copy may land outside the database's own folder.
    how.private_file = true;
    return write_file_durably(name, out.buf, how) == SAVE_OK;
}

}  // namespace

// The name is worked out afresh from db_name each time it is needed, so the rule must give the
// same answer in the run that writes the copy and in the run that looks for it.
std::string emergency_name(const std::string& database) {
    std::string name = replace_extension(database, ".SAV");
    if (same_path(name, database)) name = replace_extension(database, ".$AV");
    return name;
}

void install_emergency_copy() {
    dos().set_terminate_hook(on_terminate);
    database_saved_hook = retire_emergency_copy;
}

int write_emergency_copy(std::string* written) {
    const Catalogue& c = catalogue;
    if (!c.unsaved_changes || c.disk_total == 0 || db_name.empty()) return 1;
    try {
        out_stream out;
        // Encoded once; the same buffer is then tried at each place.
        encode_catalogue(out);
        const std::string beside = emergency_name(db_name);
        std::vector<std::string> places{beside};
        // Elsewhere the copy keeps its file name.
        const std::string leaf = beside.substr(leaf_start(beside));
        for (const char* folder : {"./", "~/"}) {
            std::string dos_name;
            // An empty result counts as success; a folder that has no DOS name is left out of the
            // list.
            if (host_path_to_dos(folder + leaf, dos_name).empty()) places.push_back(dos_name);
        }
        for (const std::string& place : places) {
            // The first place that takes the copy ends the search, and `written` is set only then.
            if (write_copy(place, out)) {
                if (written) *written = place;
                return 0;
            }
        }
        return 2;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

bool offer_emergency_copy() {
    if (db_name.empty()) return false;
    const std::string name = emergency_name(db_name);
    if (!dos().file_exists(name)) return false;
    std::string msg =
        "Unsaved data of an earlier run was saved in " + name + "\nLoad it now in place of " + db_name + " (Y/N)? ";
    show_msg(msg.c_str(), MSG_NO_BEEP | MSG_NO_WAIT);
    // After a no, db_name and the copy are left alone, so the question returns at the next start
    // unless a save has retired the copy by then.
    if (!ask_yes_no(2)) return false;
    // The database's name must be kept before db_name is overwritten; a non-empty offered_database
    // is also what tells adopt_emergency_copy that there is work to do.
    offered_database = db_name;
    db_name = name;
    skip_name = true;
    return true;
}

void adopt_emergency_copy() {
    if (offered_database.empty()) return;
    const std::string copy = db_name;
    // Decided while db_name still holds what the load left there. An empty catalogue or a
    // different name means the copy was not what got loaded.
    const bool loaded = catalogue.disk_total > 0 && same_path(copy, emergency_name(offered_database));
    db_name = offered_database;
    offered_database.clear();
    if (!loaded) return;
    recovered_from = copy;
    catalogue.unsaved_changes = true;
    // A save replaces the database as it is now, without asking.
    platform::FileIdentity now;
    // If the database is missing or cannot be examined, the record is left blank.
    database_seen = dos().file_identity(db_name, now) == 0 && now.exists ? database_seen_record{db_name, now}
                                                                         : database_seen_record{};
}

void retire_emergency_copy() {
    const std::string copy = emergency_name(db_name);
    if (!dos().file_exists(copy)) return;
    if (!recovered_from.empty() && same_path(recovered_from, copy)) {
        // Forgotten before the removal is tried, so a copy that could not be removed is treated as
        // an older one at the next save.
        recovered_from.clear();
        if (dos().file_remove(copy) == 0) scr_puts(("\nRecovered copy " + copy + " removed").c_str(), true);
        return;
    }
    platform::FileIdentity id;
    // The file time is in nanoseconds and is divided down to seconds; without one, the current
    // time dates the copy.
    std::time_t when = dos().file_identity(copy, id) == 0 && id.exists
                           ? static_cast<std::time_t>(id.mtime_ns / 1000000000)
                           : std::time(nullptr);
    char date[48];
    std::tm tm_buf{};
    std::tm* tm = localtime_r(&when, &tm_buf);
    std::snprintf(date, sizeof date, "%04d%02d%02d", tm ? tm->tm_year + 1900 : 1980, tm ? tm->tm_mon + 1 : 1,
                  tm ? tm->tm_mday : 1);
    const size_t leaf = leaf_start(copy);
    size_t dot = copy.rfind('.');
    // A dot inside the folder part is no extension; the date then goes at the end of the name. For
    // BOOKS.SAV the dot is at 5, and the date goes between BOOKS and .SAV.
    if (dot == std::string::npos || dot < leaf) dot = copy.size();
    const std::string dated = copy.substr(0, dot) + "-" + date + copy.substr(dot);
    if (dos().file_rename(copy, dated) == 0) scr_puts(("\nOlder unsaved data kept as " + shown(dated)).c_str(), true);
}

void reset_emergency_copy() {
    offered_database.clear();
    recovered_from.clear();
}

}  // namespace tal
