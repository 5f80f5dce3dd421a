#include "files/name_prompts.h"

#include <cstring>

#include "console/prompts.h"
#include "console/screen.h"
#include "core/filenames.h"

namespace tal {

namespace {

constexpr size_t kMaxPathText = 60;

// A host path typed at the prompt becomes the DOS name of the same file; one
// that cannot be a DOS name is refused and the prompt comes again.
void get_name(std::string& name, const char* direction_word, const char* what) {
    std::string text = name;
    for (;;) {
        scr_puts("Enter/edit ", true);
        scr_puts(direction_word, true);
        scr_puts(what, true);
        scr_puts("ESC:\n", true);
        char buf[kMaxPathText + 1];
        std::strncpy(buf, text.c_str(), kMaxPathText);
        buf[kMaxPathText] = 0;
        edit_line(static_cast<int>(kMaxPathText), -1, 0, buf, EDIT_MACROS | EDIT_UPPER | EDIT_IGNORE_UNUSED);
        text = buf;
        if (escape_flag || !is_host_path(text)) break;
        std::string dos;
        std::string refusal = host_path_to_dos(text, dos);
        if (refusal.empty()) {
            text = dos;
            break;
        }
        show_msg(refusal.c_str(), 0);
    }
    name = text;
}

const char* direction_word(int direction) { return direction ? "output" : "input"; }

}  // namespace

void get_cnf_name(int direction) { get_name(cnf_name, direction_word(direction), " configuration file name or "); }

void get_db_name(int direction) { get_name(db_name, direction_word(direction), " database file name or "); }

}  // namespace tal
