#include "files/services.h"

#include <cstdio>

#include "console/macro_screen.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "files/config_file.h"
#include "platform/platform.h"

namespace tal {

namespace {

void tell(const char* text, bool wait) { show_msg(text, wait ? 0 : MSG_NO_WAIT); }

void write(const char* text) { scr_puts(text, true); }
void newline() { scr_newline(true); }

// When the status line last showed progress, in hundredths of a second of
// the day; -1 when it shows none.
long last_progress = -1;

void progress(const char* what, uint32_t done, uint32_t total) {
    const uint16_t at = screen.cursor;
    if (total != 0 && done >= total) {
        // The run is over: what the status line said is stale now.
        if (last_progress < 0) return;
        last_progress = -1;
        scr_goto(0, screen.rows - 1, true);
        scr_clear_eol(true);
    } else {
        const platform::DosTime t = platform::dos().get_time();
        const long now = ((t.hour * 60L + t.minute) * 60 + t.second) * 100 + t.hundredths;
        if (last_progress >= 0 && now >= last_progress && now - last_progress < 25) return;
        last_progress = now;
        char text[80];
        if (total)
            std::snprintf(text, sizeof text, "%s %u of %u files", what, static_cast<unsigned>(done),
                          static_cast<unsigned>(total));
        else
            std::snprintf(text, sizeof text, "%s %u files", what, static_cast<unsigned>(done));
        show_msg(text, MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
    }
    // The output goes on where it was.
    scr_goto(at % screen.cols, at / screen.cols, true);
    platform::dos().refresh(false);
}

int save_config_entry() {
    save_config();
    return 0;
}

}  // namespace

void connect_file_services() {
    catalogue_ui.message = tell;
    catalogue_ui.write = write;
    catalogue_ui.newline = newline;
    catalogue_ui.progress = progress;
    last_progress = -1;
    save_config_hook = save_config_entry;
}

}  // namespace tal
