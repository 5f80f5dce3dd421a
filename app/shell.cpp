/*
 * Gives the terminal up to DOS, either for a child command processor or for good at exit.
 * push_to_dos and program_exit both go through leave_screen, and push_to_dos then sets the display
 * up again. The break state that program_exit restores is the one break_check(0) saved, so that
 * call has to come first.
 */
#include <cstdlib>
#include <string>

#include "app/exit.h"
#include "config/settings.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "platform/platform.h"

namespace tal {

using platform::dos;

namespace {

bool saved_break_state = false;

// The command processor: COMSPEC, else an absolute SHELL, else /bin/sh.
std::string command_processor() {
    if (std::optional<std::string> comspec = dos().get_env("COMSPEC"); comspec && !comspec->empty()) return *comspec;
    if (std::optional<std::string> shell = dos().get_env("SHELL"); shell && !shell->empty() && shell->front() == '/')
        return *shell;
    return "/bin/sh";
}

}  // namespace

// Mode 1 leaves saved_break_state alone, so it may be repeated. A second mode 0 after the first
// would save the false set by the first and lose the state found at start.
void break_check(int mode) {
    switch (mode) {
    case 0:
        saved_break_state = dos().break_checking();
        dos().set_break_checking(false);
        break;
    case 1: dos().set_break_checking(false); break;
    default: dos().set_break_checking(saved_break_state); break;
    }
}

void leave_screen() {
    console_mode(2);
    // The startup values are in force only for the mode change and apply_colours; the current ones
    // return before scr_clear.
    int16_t method = screen.method;
    uint16_t seg = screen.video_seg;
    screen.method = screen.startup_method;
    screen.video_seg = screen.startup_seg;
    if (settings.size_via_bios && settings.exit_video_ax != 0) {
        // Gives 2 + 1 = 3 with use_color and 2 without, the BIOS 80-column text modes, before the
        // configured exit mode is set.
        dos().bios_video(static_cast<uint16_t>(2 + (settings.use_color ? 1 : 0)), 0);
        dos().bios_video(settings.exit_video_ax, 0);
    }
    apply_colours(1);
    screen.method = method;
    screen.video_seg = seg;
    scr_clear(true);
}

void push_to_dos() {
    std::string program = command_processor();
    leave_screen();
    if (settings.dos_prompt) {
        dos().set_env("PROMPT", "EXIT to return>");
        dos().set_env("PS1", "EXIT to return> ");
    }
    int status = dos().run_program(program, "\nLoading secondary command processor, type EXIT to return to TALLYVOL\n");
    int16_t method = screen.method;
    display_setup(&method);
    if (status != 0) {
        show_msg("Error executing program or unable to load ", MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
        show_msg(program.c_str(), MSG_NO_BEEP | MSG_AT_CURSOR);
    }
    console_mode(1);
    break_check(1);
}

void return_to_dos(const int* parameter) {
    // An empty catalogue has nothing to lose, even when unsaved_changes is set. Parameter 1 skips
    // the question only in that case or when all is saved; a null parameter leads to the question.
    bool safe = !catalogue.unsaved_changes || catalogue.disk_total == 0;
    if (!(parameter && *parameter == 1 && safe)) {
        if (!safe) show_msg("Warning: in-memory data has not been saved to disk\n", MSG_NO_WAIT);
        show_msg("\nReturn to DOS? ", MSG_NO_BEEP | MSG_NO_WAIT);
        if (!ask_yes_no(safe ? 1 : 0)) return;
    }
    program_exit(0);
}

void program_exit(int status) {
    leave_screen();
    break_check(2);
    dos().exit_process(status);
    std::abort();  // exit_process does not return
}

}  // namespace tal
