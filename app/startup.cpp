/*
 * Takes the program from its arguments to the main menu. tallyvol_main answers the information
 * options first, then maps drives, sets up the display, shows the banner, checks the date, settles
 * the file names and limits, and loops in the main menu. The order matters: messages need the
 * screen, and the names are read from arguments that the drive options have left. The break
 * handler and menu_check share abort_flag, one setting it and the other clearing it, while the
 * integrity check runs at most once between resets.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/emergency.h"
#include "app/exit.h"
#include "app/menu.h"
#include "app/program_state.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "files/config_file.h"
#include "files/limits.h"
#include "files/utility_startup.h"
#include "platform/platform.h"

namespace tal {

uint16_t dos_version = 0;

namespace {

using platform::dos;

bool self_check_done = false;

// Only raises the flag, so work in progress stops where it tests abort_flag; menu_check lowers it
// again.
void on_ctrl_break() { abort_flag = true; }

// Waits for two or four changes of the clock's seconds, or until a key is
// pressed. The keys pressed meanwhile are swallowed: they were meant for the
// banner, not for the first question.
void banner_pause() {
    int limit = dos().get_env("TALICNF") ? 2 : 4;
    int count = 0;
    // No clock second equals -1, so the first reading already counts as one. With a limit of 2 the
    // loop ends at count 3, after two real changes; the first second is usually partly gone, so
    // the wait is between one and two seconds, or three to four with a limit of 4.
    int previous = -1;
    while (count <= limit) {
        if (dos().bios_key_ready()) break;
        int seconds = dos().get_time().second;
        if (seconds != previous) ++count;
        previous = seconds;
        if (count <= limit) dos().sleep_ms(50);
    }
    while (dos().bios_key_ready()) dos().bios_read_key();
}

void check_date() {
    platform::DosDate date = dos().get_date();
    // Years are kept as an offset from 1900, so 2024 is stored as 124. The date is stored before
    // the test below, so it stays in use when the user chooses to continue with a wrong clock.
    today[0] = static_cast<uint16_t>(date.year - 1900);
    today[1] = date.month;
    today[2] = date.day;
    if (date.year >= 1991) return;
    scr_puts(
        "You have not initialized the date properly.  This will mess up the\n"
        "date indexed field if you add a new disk to the database, as well\n"
        "as giving an incorrect creation date for any volume labels written.\n\n\n"
        "Do you want to continue? ",
        true);
    beep();
    if (!ask_yes_no(0)) program_exit(0);
}

// A host path as the DOS name of the same file; a path that cannot be one
// is refused with a message and gives nothing.
std::optional<std::string> dos_name_of(const std::string& text) {
    if (!is_host_path(text)) return text;
    std::string dos;
    std::string refusal = host_path_to_dos(text, dos);
    if (refusal.empty()) return dos;
    show_msg(refusal.c_str(), 0);
    return std::nullopt;
}

// The names of the configuration and database files from the environment
// and the current directory.
void default_names() {
    std::optional<std::string> env_cnf = dos().get_env("TALICNF"), env_dir = dos().get_env("TALIDIR");
    // A refused path turns into an empty optional, so default_file_names sees the variable as if
    // it were not set.
    if (env_cnf) env_cnf = dos_name_of(*env_cnf);
    if (env_dir) env_dir = dos_name_of(*env_dir);
    default_file_names(env_cnf, env_dir);
}

void command_line(const std::vector<std::string>& params) {
    // Both '*' and '=' leave the default configuration name alone. This parameter goes first
    // because '=' for the database is built from the final cnf_name.
    if (params.size() >= 1 && params[0] != "*" && params[0] != "=") {
        if (std::optional<std::string> name = dos_name_of(params[0]))
            cnf_name = default_path(name->c_str(), cnf_name.c_str(), "TALLYVOL.CNF");
    }
    if (params.size() >= 2) {
        // Naming a database, even as '*', skips the name prompt; only a refused path turns the
        // prompt back on.
        skip_name = true;
        if (params[1] == "=") {
            // With cnf_name C:\CAT\MY.CNF this gives C:\CAT\MY.DIR.
            db_name = default_path(".DIR", cnf_name.c_str(), "");
        } else if (params[1] != "*") {
            // Refused: the name prompt then offers the default.
            std::optional<std::string> name = dos_name_of(params[1]);
            if (name)
                db_name = default_path(name->c_str(), db_name.c_str(), "TALLYVOL.DIR");
            else
                skip_name = false;
        }
    }
    if (params.size() >= 3) {
        std::string msg = "Extra command line parameter(s) starting with " + params[2] + " ignored";
        show_msg(msg.c_str(), 0);
    }
}

// A long list of bad drive entries would take a key each: the first few,
// then how many more there were.
void show_drive_messages(const std::vector<std::string>& messages) {
    constexpr size_t kShown = 3;
    for (size_t i = 0; i < messages.size() && i < kShown; ++i) show_msg(messages[i].c_str(), 0);
    // With five messages, three are shown and a fourth line reports 2 more.
    if (messages.size() > kShown) {
        std::string more = std::to_string(messages.size() - kShown) + " more drive entries could not be used";
        show_msg(more.c_str(), 0);
    }
}

void stdout_sink(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }

const char kUsage[] =
    "Usage: tallyvol [--drive L=PATH ...] [configuration-file [database-file]]\n"
    "       tallyvol --help | --version\n"
    "\n"
    "A full-screen disk cataloguer: indexes disks, disk images and folders, with\n"
    "the files inside archives, and finds, lists and prints what they hold.\n"
    "\n"
    "  --drive L=PATH  make drive L: the host folder, FAT or ISO 9660 disk image or\n"
    "                  pattern of images (a disk changer) PATH; repeatable, before\n"
    "                  the names\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "configuration-file defaults to TALLYVOL.CNF in the working folder, and\n"
    "database-file to TALLYVOL.DIR; a database named here is loaded at once.\n"
    "Either may be a DOS name (C:\\CAT\\MY.DIR) or a host path (~/cat/my.dir);\n"
    "'*' keeps the default, '=' as the database is the configuration's name\n"
    "with .DIR.\n"
    "\n"
    "Environment: TALDRIVES, TALICNF, TALIDIR, TALDISP, TALPRN, COMSPEC.\n"
    "The manual: man tallyvol.\n";

// --help and --version need no terminal: they answer on standard output
// before the screen is set up. Returns the exit status, or -1 to run.
int information_options(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--drive") {
            // Steps over the option's value, so in "--drive --help" the second word is taken as
            // the drive, not as a request for help.
            ++i;
            continue;
        }
        if (a.rfind("--drive=", 0) == 0) continue;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            // Output is buffered, so a failed write such as one to a full disk may show only at
            // the flush; it then becomes status 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (a == "--version") {
            std::fputs("tallyvol 5.12\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "tallyvol: unknown option %s\nTry 'tallyvol --help'.\n", a.c_str());
            return 2;
        }
        // The first argument that is no option ends the scan, so "my.cnf --help" starts the
        // program with two parameters.
        break;
    }
    return -1;
}

}  // namespace

void set_file_names(const std::vector<std::string>& params) {
    // The defaults come first because command_line fills in partial names from cnf_name and
    // db_name and leaves them untouched for '*'.
    default_names();
    command_line(params);
}

int tallyvol_main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (int status = information_options(args); status >= 0) return status;
    connect_program_services();
    std::vector<std::string> drive_messages = platform::configure_drives(args);

    int major = 0, minor = 0;
    dos().dos_version(major, minor);
    // Version 3.30 becomes 330 and 5.0 becomes 500.
    dos_version = static_cast<uint16_t>(major * 100 + minor);
    catalogue.file_total = catalogue.disk_total = 0;
    catalogue.unsaved_changes = false;
    break_check(0);
    int16_t method = -1;
    display_setup(&method);

    // Kept for the process: the tests run the program again and again, and
    // the screen's reset points scratch back at its own store.
    static char* const block = new (std::nothrow) char[512];
    // The block is allocated on the first run only, but scratch is pointed at it on every run. If
    // that allocation failed, block stays null and later runs in the process stop here too.
    scratch = block;
    if (!scratch) {
        std::fputs("Not enough memory to run program\n", stderr);
        break_check(2);
        return 1;
    }
    std::memset(scratch, 0, 512);
    set_report_sink(stdout_sink);
    scr_clear(true);
    scr_line("TALLYVOL disk cataloguer, version 5.12", true);
    if (settings.screen_height > 24)
        scr_puts("If you see garbage characters below, see the overview section of the manual.\n", true);
    // The messages were collected before there was a screen to show them on.
    show_drive_messages(drive_messages);
    banner_pause();
    check_date();
    dos().set_break_handler(on_ctrl_break);
    set_file_names(args);
    macros_init(0);
    install_emergency_copy();
    const bool recover = offer_emergency_copy();

    int parameter = LIMITS_STARTUP;
    // A result of 1 opens the size limits menu before the main menu is reached.
    if (set_limits(&parameter) == 1) menu_do(size_limits_menu, 1);
    // The emergency copy is offered before the limits are set but taken over only after them, so
    // the answer is held in recover meanwhile.
    if (recover) adopt_emergency_copy();
    // The loop has no way out of its own; the program ends from inside a menu.
    for (;;) menu_do(main_menu, 1);
}

int program_self_check() {
    scr_next_line();
    scr_line("Performing program integrity check", true);
    std::optional<std::string> path = dos().program_file();
    // The program file is a host path; unmapped drive C: is the host root.
    if (path && !path->empty() && path->front() == '/') path = "C:" + *path;
    int handle = path ? dos().file_open(*path, platform::OpenMode::read) : -1;
    if (handle < 0) {
        show_msg("Unable to open the program file for the integrity check", 0);
        return 1;
    }
    // Trailer written at build time: "TALSUM01" and the CRC-32 of all bytes before it.
    static uint32_t table[256];
    // Entry 0 of a CRC table is always 0, but entry 1 never is, so it tells whether the table has
    // been built by an earlier call.
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    int64_t size = dos().file_size(handle);
    // The trailer takes 12 bytes, 8 of mark and 4 of checksum. A shorter file, or a negative size,
    // fails here and the read loop is skipped.
    bool ok = size >= 12;
    uint32_t crc = 0xFFFFFFFFu;
    std::vector<unsigned char> buf(1 << 17);
    int64_t body = size - 12, done = 0;
    while (ok && done < body) {
        // Stops exactly at the trailer, which is then read without a seek. A file of 300,000 bytes
        // has a body of 299,988, read as 131,072, 131,072 and 37,844 when every read is full;
        // shorter reads just take more rounds.
        size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), body - done));
        long got = dos().file_read(handle, buf.data(), want);
        // An end of file or error before the body is complete fails the check; without this the
        // loop would never finish.
        if (got <= 0) {
            ok = false;
            break;
        }
        for (long i = 0; i < got; ++i) crc = table[(crc ^ buf[static_cast<size_t>(i)]) & 0xFF] ^ (crc >> 8);
        done += got;
    }
    unsigned char trailer[12] = {};
    if (ok) ok = dos().file_read(handle, trailer, 12) == 12 && std::memcmp(trailer, "TALSUM01", 8) == 0;
    dos().file_close(handle);
    crc ^= 0xFFFFFFFFu;
    // The checksum is stored lowest byte first: 78 56 34 12 reads as 0x12345678.
    uint32_t recorded = static_cast<uint32_t>(trailer[8]) | static_cast<uint32_t>(trailer[9]) << 8 |
                        static_cast<uint32_t>(trailer[10]) << 16 | static_cast<uint32_t>(trailer[11]) << 24;
    if (!ok || crc != recorded) {
        show_msg("Program file has been altered or damaged - integrity check failed", 0);
        return 1;
    }
    scr_line("Program integrity check passed", true);
    screen.below_menu = true;
    return 0;
}

void menu_check() {
    if (settings.self_check && !self_check_done) {
        // The result is not used: a failed check shows its message and the menu still opens. The
        // flag is set either way, so the check is not repeated.
        program_self_check();
        self_check_done = true;
    }
    uint32_t free_block = dos().largest_free_block();
    if (free_block < 4096) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Warning, only %ld bytes of memory left", static_cast<long>(free_block));
        show_msg(msg, MSG_STATUS | MSG_NO_BEEP | MSG_NO_WAIT);
    }
    // Drops a break pressed earlier, which would otherwise abort the next command as soon as it
    // tested the flag.
    abort_flag = false;
}

void reset_startup() {
    dos_version = 0;
    self_check_done = false;
    // With years counted from 1900, this is 1 January 1900.
    today[0] = 0;
    today[1] = today[2] = 1;
}

}  // namespace tal
