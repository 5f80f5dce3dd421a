/*
 * Carries a utility from its raw command line to its exit status. Drive messages are collected
 * before there is a display, so the caller hands them from the option step to the start step,
 * which shows them. The Ctrl-Break state saved at the start and the closing text sit in file-level
 * variables until the exit step uses them, so the start step has to come before any exit through
 * here.
 */
#include "files/utility_startup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/database.h"
#include "core/filenames.h"
#include "files/limits.h"
#include "files/services.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

constexpr size_t kMaxCwd = 70;
constexpr size_t kMaxName = 60;

bool saved_break_state = false;
std::string words;
int words_status = 0;
bool words_registered = false;

void on_ctrl_break() { abort_flag = true; }

// Runs after the backend has restored the terminal.
void write_last_words() {
    // Besides skipping an empty text, this keeps back() below from being called on an empty
    // string.
    if (words.empty()) return;
    std::FILE* to = words_status == 0 ? stdout : stderr;
    std::fputs(words.c_str(), to);
    if (words.back() != '\n') std::fputc('\n', to);
    std::fflush(to);
}

void give_up(int status) { utility_exit(status); }

}  // namespace

std::vector<std::string> utility_options(int argc, char** argv, const utility_program& program,
                                         std::vector<std::string>& drive_messages) {
    std::vector<std::string> args;
    args.push_back(argc > 0 && argv[0] ? argv[0] : program.name);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    for (size_t i = 1; i < args.size(); ++i) {
        // Options stand before the parameters; the first parameter ends them.
        if (args[i] == "--help") {
            std::fputs(program.usage, stdout);
            std::fflush(stdout);
            dos().exit_process(0);
        }
        if (args[i] == "--version") {
            std::printf("%s (tallyvol) %s\n", program.name, DB_VERSION);
            std::fflush(stdout);
            dos().exit_process(0);
        }
        // The value is skipped with its option, so in "--drive --help" the second word counts as a
        // drive value and prints no usage. Nothing is removed here; configure_drives gets the
        // whole list, program name included.
        if (args[i] == "--drive") {
            ++i;
            continue;
        }
        if (args[i].rfind("--drive=", 0) == 0) continue;
        break;
    }
    drive_messages = platform::configure_drives(args);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

void utility_begin(const std::vector<std::string>& drive_messages) {
    connect_file_services();
    program_exit_hook = give_up;
    // Read before the next line switches checking off; in the other order the exit would restore
    // "off" whatever the user had.
    saved_break_state = dos().break_checking();
    dos().set_break_checking(false);
    dos().set_break_handler(on_ctrl_break);
    int16_t method = -1;
    display_setup(&method);
    for (const std::string& m : drive_messages) show_msg(m.c_str(), 0);
}

void utility_pause() {
    int limit = dos().get_env("TALICNF") ? 2 : 4;
    int count = 0;
    int previous = -1;
    // Counts changes of the clock's second, not elapsed time. The first pass always counts one,
    // since previous starts at -1, so a limit of 2 ends at the second tick after entry, between
    // one and two seconds, and a limit of 4 between three and four.
    while (count <= limit) {
        int seconds = dos().get_time().second;
        if (seconds != previous) ++count;
        previous = seconds;
        if (count <= limit) dos().sleep_ms(50);
    }
}

int utility_settings() {
    macros_init(0);
    const int parameter = LIMITS_UTILITY;
    set_limits(&parameter);
    return escape_flag ? 1 : 0;
}

std::string default_file_names(const std::optional<std::string>& talicnf, const std::optional<std::string>& talidir) {
    std::optional<std::string> found = dos().current_dir();
    std::string cwd = found.value_or("");
    // The emptiness test also protects the back() call below.
    bool have_cwd = found.has_value() && !cwd.empty() && cwd.size() <= kMaxCwd;
    if (!found) show_msg("Unable to determine current working directory", 0);
    if (have_cwd && cwd.back() != '\\') cwd += '\\';
    // A directory too long for a 60-character name is left out: a name
    // without directory names the same file, relative to it.
    if (have_cwd && cwd.size() + std::strlen("TALLYVOL.CNF") > kMaxName) have_cwd = false;
    if (!have_cwd) cwd.clear();
    const char* base = have_cwd ? cwd.c_str() : nullptr;
    cnf_name = default_path(talicnf ? talicnf->c_str() : nullptr, base, "TALLYVOL.CNF");
    db_name = default_path(talidir ? talidir->c_str() : nullptr, base, "TALLYVOL.DIR");
    return cwd;
}

std::string utility_default_names() { return default_file_names(dos().get_env("TALICNF"), dos().get_env("TALIDIR")); }

void set_last_words(const std::string& text) { words = text; }

const std::string& last_words() { return words; }

void utility_exit(int status) {
    console_mode(2);
    int16_t method = screen.method;
    uint16_t seg = screen.video_seg;
    // The start-up method and segment are in place only while apply_colours runs; the current ones
    // are put back afterwards.
    screen.method = screen.startup_method;
    screen.video_seg = screen.startup_seg;
    apply_colours(1);
    screen.method = method;
    screen.video_seg = seg;
    dos().set_break_checking(saved_break_state);
    words_status = status;
    // An atexit handler cannot be withdrawn, so this flag survives reset_utility_startup; clearing
    // it there could register the handler twice.
    if (!words_registered) {
        words_registered = true;
        std::atexit(write_last_words);
    }
    dos().exit_process(status);
    std::abort();  // exit_process does not return
}

bool same_host_file(const std::string& a, const std::string& b) {
    if (same_path(a, b)) return true;
    platform::FileIdentity ia, ib;
    // When both files exist, device and inode settle the answer, whatever the names. Otherwise, as
    // for a file not yet made, the resolved names are compared.
    if (dos().file_identity(a, ia) == 0 && dos().file_identity(b, ib) == 0 && ia.exists && ib.exists)
        return ia.device == ib.device && ia.inode == ib.inode;
    std::optional<std::string> ha = dos().host_path(a), hb = dos().host_path(b);
    if (!ha || !hb || ha->size() != hb->size()) return false;
    // Names are looked up without regard to case.
    for (size_t i = 0; i < ha->size(); ++i)
        if (std::tolower(static_cast<unsigned char>((*ha)[i])) != std::tolower(static_cast<unsigned char>((*hb)[i])))
            return false;
    return true;
}

void reset_utility_startup() {
    saved_break_state = false;
    words.clear();
    words_status = 0;
}

}  // namespace tal
