// Shows the key code that get_key delivers for each key pressed, on the
// real terminal, so the end-to-end tests can check the whole key path.
// Function keys are shown as pressed (IBM renumbering off). Esc twice quits.
#include <cstdio>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/platform.h"

using namespace tal;

int main() {
    int16_t method = METHOD_VGA;
    display_setup(&method);
    settings.ibm_fkeys = 0;
    scr_clear(true);
    scr_puts("tool_getkey ready", true);
    int count = 0;
    uint16_t previous = 0;
    for (;;) {
        uint16_t key = get_key();
        char line[64];
        std::snprintf(line, sizeof line, "key %d: %04x", ++count, key);
        scr_goto(0, 2, true);
        scr_clear_eol(true);
        scr_puts(line, true);
        if (key == KEY_ESC && previous == KEY_ESC) platform::dos().exit_process(0);
        previous = key;
    }
}
