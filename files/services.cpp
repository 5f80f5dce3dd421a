#include "files/services.h"

#include "console/macro_screen.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "files/config_file.h"

namespace tal {

namespace {

void tell(const char* text, bool wait) { show_msg(text, wait ? 0 : MSG_NO_WAIT); }

void write(const char* text) { scr_puts(text, true); }
void newline() { scr_newline(true); }

int save_config_entry() {
    save_config();
    return 0;
}

}  // namespace

void connect_file_services() {
    catalogue_ui.message = tell;
    catalogue_ui.write = write;
    catalogue_ui.newline = newline;
    save_config_hook = save_config_entry;
}

}  // namespace tal
