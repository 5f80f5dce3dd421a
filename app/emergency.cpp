/*
 * Saves a changed catalogue beside its database when the program is terminated, and points to that
 * copy at the next start. install_emergency_copy registers on_terminate, which calls
 * write_emergency_copy and turns a failed write into a message. The writer and
 * report_emergency_copy both derive the file name from db_name through emergency_name, so db_name
 * must be set before either can do its work.
 */
#include "app/emergency.h"

#include <new>

#include "console/screen.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "core/filenames.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

// Said on the restored terminal: the screen that could have told it is gone.
std::string on_terminate(int) {
    try {
        // Only a failed write (2) is worth a message; a written copy and nothing to write both
        // give an empty string.
        if (write_emergency_copy() != 2) return {};
        const std::string name = emergency_name(db_name);
        return "tallyvol: unsaved changes could not be written to " + dos().host_path(name).value_or(name);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

std::string emergency_name(const std::string& database) {
    std::string name = replace_extension(database, ".SAV");
    if (same_path(name, database)) name = replace_extension(database, ".$AV");
    return name;
}

void install_emergency_copy() { dos().set_terminate_hook(on_terminate); }

int write_emergency_copy() {
    const Catalogue& c = catalogue;
    if (!c.unsaved_changes || c.disk_total == 0 || db_name.empty()) return 1;
    try {
        out_stream out;
        encode_catalogue(out);
        durable_write how;
        how.private_file = true;
        return write_file_durably(emergency_name(db_name), out.buf, how) == SAVE_OK ? 0 : 2;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int report_emergency_copy() {
    if (db_name.empty()) return 0;
    const std::string name = emergency_name(db_name);
    if (!dos().file_exists(name)) return 0;
    std::string msg = "Unsaved data of an earlier run was saved in " + name +
                      "\nTo recover it, load that file with \"Get or merge database\"";
    show_msg(msg.c_str(), MSG_NO_BEEP);
    return 1;
}

}  // namespace tal
