/*
 * Shows a grid of code page 437 cells on a terminal through curses, and turns keys and mouse
 * reports into DOS key bytes and counters. Terminal::start() takes the terminal and builds the
 * glyph, colour and key tables that draw() and read_input() look up afterwards, so nothing is
 * drawn or read before it. A key travels from curses through key_map to dos_key_bytes(), whose
 * bytes join the caller's queue. Signal handlers keep to flags, a callback and a reset string
 * prepared in advance. The tables, the curses screen and the signal state are file-scope, hence
 * shared by all Terminal objects.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <unordered_map>

// After our own headers: platform.h has a member named refresh.
#define NCURSES_NOMACROS
#ifndef NCURSES_WIDECHAR
// The wide-character calls used below (wget_wch, setcchar, mvwadd_wchnstr) are declared by
// curses.h only when this is set, so it must come before the include.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace tal::platform {

// --- Code page 437 ---------------------------------------------------------

namespace {

// Indexed by the byte itself. Bytes 0x00 and 0x20 both show as a space, which is why the reverse
// lookup leaves byte 0 out.
constexpr char32_t cp437_table[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes 0x00-0x1F, then 0x80-0xFF; 0x20-0x7E are themselves, 0x7F is a house.
constexpr char ascii_low[33] = " oo*****ooo*****><|!PS-|^v><+-^v";
// Index 0 is byte 0x80; the size is 128 characters and the terminating NUL. The break between the
// third and fourth line of text also keeps two question marks and an exclamation mark from
// standing together in the source, which older language rules read as a trigraph.
constexpr char ascii_high[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?"
    "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";

}  // namespace

// The tests run in ascending order, so each table is indexed only within its range. For example
// 0xC4 is none of the first three cases and reads ascii_high[0x44], a '-'.
char cp437_to_ascii(uint8_t byte) {
    if (byte < 0x20) return ascii_low[byte];
    if (byte < 0x7F) return static_cast<char>(byte);
    if (byte == 0x7F) return '^';
    return ascii_high[byte - 0x80];
}

// Gives the letter by which terminfo's alternate character set names the line or symbol closest to
// the byte, 0 if there is none. Single and double lines share a letter: 0xC4 and 0xCD both give
// 'q'.
char cp437_acs_letter(uint8_t byte) {
    struct Group {
        char letter;
        const char* bytes;
    };
    // Each list ends at its NUL, so byte 0 cannot be listed and gets 0.
    static constexpr Group groups[] = {
        {'a', "\xB0\xB1\xB2"},
        {'x', "\xB3\xBA"},
        {'q', "\xC4\xCD"},
        {'l', "\xDA\xC9\xD5\xD6"},
        {'k', "\xBF\xBB\xB7\xB8"},
        {'m', "\xC0\xC8\xD3\xD4"},
        {'j', "\xD9\xBC\xBD\xBE"},
        {'t', "\xC3\xCC\xC6\xC7"},
        {'u', "\xB4\xB9\xB5\xB6"},
        {'w', "\xC2\xCB\xD1\xD2"},
        {'v', "\xC1\xCA\xCF\xD0"},
        {'n', "\xC5\xCE\xD7\xD8"},
        {'0', "\xDB"},
        {'f', "\xF8"},
        {'g', "\xF1"},
        {'y', "\xF3"},
        {'z', "\xF2"},
        {'{', "\xE3"},
        {'~', "\xF9\xFA\x07"},
        {'`', "\x04"},
        {'+', "\x10\x1A"},
        {',', "\x11\x1B"},
        {'-', "\x18\x1E"},
        {'.', "\x19\x1F"},
    };
    // The cast matters where plain char is signed: the stored 0xC4 would otherwise compare as a
    // negative number and never equal the byte.
    for (const Group& g : groups)
        for (const char* b = g.bytes; *b; ++b)
            if (static_cast<uint8_t>(*b) == byte) return g.letter;
    return 0;
}

char32_t cp437_to_unicode(uint8_t byte) { return cp437_table[byte]; }

// Returns the byte that shows `ch`, or -1. ASCII from 0x20 to 0x7E is answered without the map,
// and control characters are refused although their byte values have glyphs: U+263A gives 1, but
// U+0001 gives -1.
int unicode_to_cp437(char32_t ch) {
    if (ch < 0x80) return ch >= 0x20 && ch < 0x7f ? static_cast<int>(ch) : -1;
    // Built once, on the first call that gets past ASCII, by inverting cp437_table. Example:
    // U+00E9 stands at index 0x82, so it maps back to 0x82. A later assignment replaces an earlier
    // one, so the bytes below 0x20 would win over the high half if both held the same character.
    static const auto reverse = [] {
        std::unordered_map<char32_t, uint8_t> map;
        for (int b = 255; b >= 0x80; --b) map[cp437_table[b]] = static_cast<uint8_t>(b);
        for (int b = 1; b < 0x20; ++b) map[cp437_table[b]] = static_cast<uint8_t>(b);
        map[cp437_table[0x7f]] = 0x7f;
        return map;
    }();
    auto it = reverse.find(ch);
    return it == reverse.end() ? -1 : it->second;
}

// --- Keys ------------------------------------------------------------------

namespace {

// PC scan codes of the keys that have one; columns: plain, Ctrl, Alt.
struct NavScan {
    NamedKey key;
    uint8_t plain, ctrl, alt;
};
// Shift has no column: dos_key_bytes() gives a shifted cursor key the same code as the plain one.
constexpr NavScan nav_scans[] = {
    {NamedKey::home, 0x47, 0x77, 0x97}, {NamedKey::up, 0x48, 0x8D, 0x98},    {NamedKey::pgup, 0x49, 0x84, 0x99},
    {NamedKey::left, 0x4B, 0x73, 0x9B}, {NamedKey::right, 0x4D, 0x74, 0x9D}, {NamedKey::end, 0x4F, 0x75, 0x9F},
    {NamedKey::down, 0x50, 0x91, 0xA0}, {NamedKey::pgdn, 0x51, 0x76, 0xA1},  {NamedKey::ins, 0x52, 0x92, 0xA2},
    {NamedKey::del, 0x53, 0x93, 0xA3},
};

// Scan codes of Alt with a character key, by the key's character.
uint8_t alt_scan(char32_t ch) {
    // Each row lists neighbouring keys whose scan codes count up by one from row_start. Example:
    // 's' is at index 1 of the second row, so 0x1E + 1 = 0x1F.
    static constexpr const char* rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static constexpr uint8_t row_start[] = {0x10, 0x1E, 0x2B};
    // Letters are looked up in lower case, so Alt with Shift and a letter gives the same code as
    // Alt alone.
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    for (int r = 0; r < 3; ++r) {
        const char* p = std::strchr(rows[r], static_cast<int>(ch));
        // strchr finds the terminating NUL when asked for 0 and looks only at the low byte of a
        // larger value (0x161 would pass for 'a'), so its answer counts only for characters from 1
        // to 0x7F.
        if (ch != 0 && ch < 0x80 && p != nullptr) return static_cast<uint8_t>(row_start[r] + (p - rows[r]));
    }
    // '1' gives 0x78 and '9' gives 0x80; '0' follows '9' on the keyboard and so continues with
    // 0x81 below.
    if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
    switch (ch) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case 0x1b: return 0x01;
    case '\r': return 0x1C;
    case 0x7f:
    case 0x08: return 0x0E;
    case '\t': return 0xA5;
    default: return 0;
    }
}

// The two-byte form of a key without a character: a zero, then the scan code. The list of
// characters is needed here because a string built from a C literal would end at the zero.
std::string extended(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace

// Translates one key into what a DOS program would read: one byte for a character, a zero and a
// scan code for an extended key, or nothing if code page 437 lacks the character. Where several
// modifiers are held, Alt is preferred to Ctrl and Ctrl to Shift.
std::string dos_key_bytes(const TermKey& key) {
    using K = NamedKey;
    // Relies on f1 to f12 being consecutive in NamedKey. Shift-F3 has n = 2 and gives 0x54 + 2 =
    // 0x56.
    if (key.key >= K::f1 && key.key <= K::f12) {
        int n = static_cast<int>(key.key) - static_cast<int>(K::f1);
        if (n < 10) {
            if (key.alt) return extended(static_cast<uint8_t>(0x68 + n));
            if (key.ctrl) return extended(static_cast<uint8_t>(0x5E + n));
            if (key.shift) return extended(static_cast<uint8_t>(0x54 + n));
            return extended(static_cast<uint8_t>(0x3B + n));
        }
        // F11 and F12 have code ranges of their own, two codes for each modifier: Ctrl-F12 becomes
        // n = 1 and 0x89 + 1 = 0x8A.
        n -= 10;  // F11, F12
        if (key.alt) return extended(static_cast<uint8_t>(0x8B + n));
        if (key.ctrl) return extended(static_cast<uint8_t>(0x89 + n));
        if (key.shift) return extended(static_cast<uint8_t>(0x87 + n));
        return extended(static_cast<uint8_t>(0x85 + n));
    }
    for (const auto& nav : nav_scans) {
        if (nav.key == key.key) return extended(key.alt ? nav.alt : key.ctrl ? nav.ctrl : nav.plain);
    }
    switch (key.key) {
    case K::backtab: return extended(0x0F);
    case K::enter: return key.alt ? extended(0x1C) : std::string("\r");
    case K::backspace: return key.alt ? extended(0x0E) : std::string(key.ctrl ? "\x7f" : "\b");
    default: break;
    }

    // A character.
    char32_t ch = key.ch;
    // Comes before the Alt lookup, so a zero character gives this code with or without Alt.
    if (ch == 0) return extended(0x03);  // Ctrl-@
    if (ch == 0x7f) ch = 0x08;           // the Backspace key of most terminals
    // Alt with a key that has a scan code sends only that code. Without one, the character follows
    // an ESC byte: Alt-! becomes 0x1B 0x21.
    if (key.alt) {
        if (uint8_t scan = alt_scan(ch); scan != 0) return extended(scan);
    }
    std::string bytes = key.alt ? std::string("\x1b") : std::string();
    if (ch < 0x80) {
        bytes += static_cast<char>(ch);
    } else if (int b = unicode_to_cp437(ch); b >= 0) {
        bytes += static_cast<char>(b);
    } else {
        // Drops the ESC as well, so an Alt key that cannot be expressed does not look like a press
        // of Escape.
        return {};
    }
    return bytes;
}

// Builds the table on the first call and returns the same one from then on. Several sequences may
// name one key, since terminals differ in what they send; set_up_keys() hands them to curses.
const std::vector<KeySequence>& xterm_key_sequences() {
    static const std::vector<KeySequence> sequences = [] {
        // The strings live as long as the table.
        static std::vector<std::string> storage;
        std::vector<std::pair<std::string, TermKey>> list;
        // The flags come in the order shift, ctrl, alt, as in TermKey, which is not the order of
        // the bits in xterm's modifier number.
        auto add = [&](std::string seq, NamedKey key, bool shift = false, bool ctrl = false, bool alt = false) {
            list.emplace_back(std::move(seq), TermKey{key, 0, shift, ctrl, alt});
        };
        using K = NamedKey;
        // Unmodified keys in the common spellings.
        const std::pair<const char*, K> plain[] = {
            {"\x1b[A", K::up},    {"\x1b[B", K::down},    {"\x1b[C", K::right}, {"\x1b[D", K::left},
            {"\x1bOA", K::up},    {"\x1bOB", K::down},    {"\x1bOC", K::right}, {"\x1bOD", K::left},
            {"\x1b[H", K::home},  {"\x1b[F", K::end},     {"\x1bOH", K::home},  {"\x1bOF", K::end},
            {"\x1b[1~", K::home}, {"\x1b[4~", K::end},    {"\x1b[7~", K::home}, {"\x1b[8~", K::end},
            {"\x1b[2~", K::ins},  {"\x1b[3~", K::del},    {"\x1b[5~", K::pgup}, {"\x1b[6~", K::pgdn},
            {"\x1bOP", K::f1},    {"\x1bOQ", K::f2},      {"\x1bOR", K::f3},    {"\x1bOS", K::f4},
            {"\x1b[11~", K::f1},  {"\x1b[12~", K::f2},    {"\x1b[13~", K::f3},  {"\x1b[14~", K::f4},
            {"\x1b[[A", K::f1},   {"\x1b[[B", K::f2},     {"\x1b[[C", K::f3},   {"\x1b[[D", K::f4},
            {"\x1b[[E", K::f5},   {"\x1b[15~", K::f5},    {"\x1b[17~", K::f6},  {"\x1b[18~", K::f7},
            {"\x1b[19~", K::f8},  {"\x1b[20~", K::f9},    {"\x1b[21~", K::f10}, {"\x1b[23~", K::f11},
            {"\x1b[24~", K::f12}, {"\x1b[Z", K::backtab}, {"\x1bOM", K::enter},
        };
        for (const auto& [seq, key] : plain) add(seq, key);
        // rxvt's Ctrl and Shift cursor keys.
        add("\x1bOa", K::up, false, true);
        add("\x1bOb", K::down, false, true);
        add("\x1bOc", K::right, false, true);
        add("\x1bOd", K::left, false, true);
        // The same lower-case letters after '[' mean Shift, where after 'O' they mean Ctrl.
        add("\x1b[a", K::up, true);
        add("\x1b[b", K::down, true);
        add("\x1b[c", K::right, true);
        add("\x1b[d", K::left, true);
        // xterm modifier numbers 2..8: 1 + (Shift 1, Alt 2, Ctrl 4).
        const std::pair<char, K> csi_final[] = {{'A', K::up},   {'B', K::down}, {'C', K::right}, {'D', K::left},
                                                {'H', K::home}, {'F', K::end},  {'P', K::f1},    {'Q', K::f2},
                                                {'R', K::f3},   {'S', K::f4}};
        const std::pair<int, K> csi_tilde[] = {{2, K::ins}, {3, K::del},  {5, K::pgup}, {6, K::pgdn},
                                               {15, K::f5}, {17, K::f6},  {18, K::f7},  {19, K::f8},
                                               {20, K::f9}, {21, K::f10}, {23, K::f11}, {24, K::f12}};
        for (int m = 2; m <= 8; ++m) {
            // Taking 1 off the number leaves the bits. For m = 6 that is 5 = 1 + 4, Shift and
            // Ctrl, so ESC [1;6A is Ctrl-Shift-Up.
            bool shift = (m - 1) & 1, alt = (m - 1) & 2, ctrl = (m - 1) & 4;
            for (const auto& [fin, key] : csi_final) {
                add("\x1b[1;" + std::to_string(m) + fin, key, shift, ctrl, alt);
            }
            for (const auto& [num, key] : csi_tilde) {
                add("\x1b[" + std::to_string(num) + ";" + std::to_string(m) + "~", key, shift, ctrl, alt);
            }
        }
        // storage must not reallocate once table entries have been made from its strings: a short
        // string may keep its characters inside the string object, and these would move with it.
        // Reserving the final count prevents that.
        storage.reserve(list.size());
        std::vector<KeySequence> table;
        for (auto& [seq, key] : list) {
            storage.push_back(std::move(seq));
            table.push_back(KeySequence{storage.back(), key});
        }
        return table;
    }();
    return sequences;
}

// --- Signals -----------------------------------------------------------------

namespace {

// Number of the last signal that asked the program to end, 0 if none. Handlers only store it; the
// program has to poll pending_terminate_signal() and act on it.
volatile sig_atomic_t terminate_signal = 0;
// Called from inside the SIGINT handler, so the function may do only what is allowed in a signal
// handler.
BreakHandler break_callback = nullptr;

// What a fatal-signal handler writes: computed while the terminal starts.
char reset_string[512];
// Bytes used in reset_string; there is no terminating NUL, so the text must be written by length.
size_t reset_length = 0;
struct termios saved_termios;
// Nonzero while the screen is in curses' hands. on_fatal() looks at it so that a crash before
// start(), while suspended or after restore() leaves the terminal's modes alone.
volatile sig_atomic_t terminal_taken = 0;
bool have_saved_termios = false;

constexpr int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// With a callback the signal is the callback's business and terminate_signal stays as it was;
// without one SIGINT counts as a request to end.
extern "C" void on_interrupt(int) {
    if (break_callback != nullptr) {
        break_callback();
    } else {
        terminate_signal = SIGINT;
    }
}

extern "C" void on_terminate(int sig) { terminate_signal = sig; }

// Puts the terminal back with write() and tcsetattr(), which are allowed in a signal handler, as
// curses and stdio are not. Raising the signal again then ends the process with the original
// signal as the cause, so a core dump or the parent's status is not lost.
extern "C" void on_fatal(int sig) {
    if (terminal_taken) {
        ssize_t ignored = write(STDOUT_FILENO, reset_string, reset_length);
        (void)ignored;
        if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
    }
    // SA_RESETHAND put the default action back; SA_NODEFER lets it through.
    raise(sig);
}

// The empty mask lets other signals interrupt a running handler. SA_RESTART must stay out of
// `flags`, or a blocked read would resume and the caller would not get to look at the pending
// signal.
void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;  // no SA_RESTART: a waiting read returns at once
    sigaction(sig, &sa, nullptr);
}

// Does its work once per process, and the handlers stay after restore(). They are harmless to the
// screen then because on_fatal() checks terminal_taken.
void install_terminal_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    install(SIGHUP, on_terminate, 0);
    install(SIGTERM, on_terminate, 0);
    // With a callback, install_signal_handlers() has already installed on_interrupt.
    if (break_callback == nullptr) install(SIGINT, on_interrupt, 0);
    for (int sig : fatal_signals) install(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
}

// Adds a capability whole or not at all, since half an escape sequence would garble the terminal.
// tigetstr() returns null for a capability the terminal lacks and -1 for a name that is not a
// string capability.
void append_reset(const char* cap) {
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(cap);
    if (reset_length + n >= sizeof reset_string) return;
    std::memcpy(reset_string + reset_length, cap, n);
    reset_length += n;
}

// An array and not a pointer, so that sizeof minus one gives the length to write. Turns off the
// any-event, button-event and plain tracking modes and the SGR report format.
const char mouse_off[] = "\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l";
const char mouse_motion_on[] = "\x1b[?1003h";

// The monotonic clock does not jump when the system time is set, so the interval measured in
// draw() stays true.
int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Continues after partial writes and after interruption by a signal. Any other failure ends it
// silently with the rest unsent.
void write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

// The callback is stored before the handler is installed, so the first SIGINT already finds it. A
// null callback with the terminal taken keeps on_interrupt, which records the signal instead of
// killing the program with the screen still in curses' state.
void install_signal_handlers(BreakHandler on_break) {
    break_callback = on_break;
    // Without a handler and a terminal to restore, Ctrl-C may end the program.
    if (on_break != nullptr || terminal_taken) {
        install(SIGINT, on_interrupt, 0);
    } else {
        signal(SIGINT, SIG_DFL);
    }
}

int pending_terminate_signal() { return terminate_signal; }

// --- Terminal ------------------------------------------------------------------

namespace {

SCREEN* screen_handle = nullptr;
bool use_colour = false;
wchar_t glyphs[256];
// In a locale that is not UTF-8: the alternate-set glyph (character and
// A_ALTCHARSET, or terminfo's ASCII stand-in) of a line byte, else 0.
chtype acs_glyphs[256];
bool ascii_screen = false;
// From the code wget_wch() reports for a function key to the key meant; filled by set_up_keys().
std::unordered_map<int, TermKey> key_map;

// PC colour numbers (blue = 1) to curses colours.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is white on black, so the most common cell needs no colour change.
short pair_of(uint8_t attr) { return static_cast<short>(((attr >> 4) & 7) * 8 + (7 - (attr & 7))); }

void set_up_colours() {
    // The order counts: COLORS and COLOR_PAIRS have their values only after start_color(). All 8 x
    // 8 combinations need a pair, hence 64.
    use_colour = has_colors() && start_color() == OK && COLOR_PAIRS >= 64 && COLORS >= 8;
    if (!use_colour) return;
    // Pair 0 cannot be set with init_pair(), so it gets its white on black here and the loop skips
    // it.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
            // Example: attribute 0x1E has background 1 and foreground 6, which gives pair 1 * 8 +
            // (7 - 6) = 9. The bright and blink bits play no part in the pair; draw() turns them
            // into A_BOLD and A_BLINK.
            short pair = pair_of(static_cast<uint8_t>(bg << 4 | fg));
            if (pair != 0) init_pair(pair, pc_to_curses[fg], pc_to_curses[bg]);
        }
    }
}

// Must run after setlocale(), on which wcwidth() depends, and after newterm(), which fills the
// table NCURSES_ACS reads.
void set_up_glyphs() {
    for (int b = 0; b < 256; ++b) {
        acs_glyphs[b] = 0;
        if (ascii_screen) {
            const uint8_t byte = static_cast<uint8_t>(b);
            glyphs[b] = static_cast<wchar_t>(cp437_to_ascii(byte));
            if (char letter = cp437_acs_letter(byte); letter != 0) acs_glyphs[b] = NCURSES_ACS(letter);
            continue;
        }
        wchar_t wc = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(b)));
        // A glyph the locale cannot show in one cell would shift the row.
        glyphs[b] = wcwidth(wc) == 1 ? wc : L'?';
    }
}

// Needs a screen, as key_defined() and define_key() work on the current one. The later steps
// override the earlier ones where they meet the same code.
void set_up_keys() {
    key_map.clear();
    using K = NamedKey;
    for (int n = 1; n <= 12; ++n) {
        K f = static_cast<K>(static_cast<int>(K::f1) + n - 1);
        // xterm's numbering: F13-F24 Shift, F25-F36 Ctrl, F37-F48
        // Ctrl-Shift, F49-F60 Alt.
        key_map[KEY_F(n)] = TermKey{f, 0, false, false, false};
        key_map[KEY_F(n + 12)] = TermKey{f, 0, true, false, false};
        key_map[KEY_F(n + 24)] = TermKey{f, 0, false, true, false};
        key_map[KEY_F(n + 36)] = TermKey{f, 0, true, true, false};
        key_map[KEY_F(n + 48)] = TermKey{f, 0, false, false, true};
    }
    const std::pair<int, TermKey> named[] = {
        {KEY_UP, {K::up}},
        {KEY_DOWN, {K::down}},
        {KEY_LEFT, {K::left}},
        {KEY_RIGHT, {K::right}},
        {KEY_HOME, {K::home}},
        {KEY_END, {K::end}},
        {KEY_PPAGE, {K::pgup}},
        {KEY_NPAGE, {K::pgdn}},
        {KEY_IC, {K::ins}},
        {KEY_DC, {K::del}},
        {KEY_SLEFT, {K::left, 0, true}},
        {KEY_SRIGHT, {K::right, 0, true}},
        {KEY_SR, {K::up, 0, true}},
        {KEY_SF, {K::down, 0, true}},
        {KEY_SHOME, {K::home, 0, true}},
        {KEY_SEND, {K::end, 0, true}},
        {KEY_SIC, {K::ins, 0, true}},
        {KEY_SDC, {K::del, 0, true}},
        {KEY_SPREVIOUS, {K::pgup, 0, true}},
        {KEY_SNEXT, {K::pgdn, 0, true}},
        {KEY_BTAB, {K::backtab}},
        {KEY_ENTER, {K::enter}},
        {KEY_BACKSPACE, {K::backspace}},
        {KEY_A1, {K::home}},
        {KEY_A3, {K::pgup}},
        {KEY_C1, {K::end}},
        {KEY_C3, {K::pgdn}},
        {KEY_FIND, {K::home}},
        {KEY_SELECT, {K::end}},
    };
    for (const auto& [code, key] : named) key_map[code] = key;

    // Sequences terminfo lacks get codes of their own above KEY_MAX.
    int next_code = KEY_MAX + 1;
    for (const auto& entry : xterm_key_sequences()) {
        std::string seq(entry.sequence);
        int code = key_defined(seq.c_str());
        if (code < 0) continue;  // a prefix of a longer definition
        // Not bound yet, so the sequence gets a code for which keyname() knows no name, because
        // curses may have given codes above KEY_MAX to further keys from terminfo. If define_key()
        // fails, the code is simply left unused.
        if (code == 0) {
            while (keyname(next_code) != nullptr && next_code < KEY_MAX + 4000) ++next_code;
            code = next_code++;
            if (define_key(seq.c_str(), code) != OK) continue;
        }
        // A sequence terminfo already defines keeps its curses code but takes its meaning from our
        // table, which corrects the F13 to F60 numbering above for terminals that count
        // differently.
        key_map[code] = entry.key;
    }
}

}  // namespace

// Takes the terminal, or ends the program with a message if it cannot be used, so callers get no
// failure to handle. Does nothing when already active, and may be called again after restore().
void Terminal::start() {
    if (active_) return;
    const char* program = program_invocation_short_name;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "%s: this program draws a full screen and needs a terminal, but standard %s is "
                     "not one. Run it in a terminal window, without redirecting its input or output.\n",
                     program, isatty(STDIN_FILENO) ? "output" : "input");
        std::exit(1);
    }
    // The user's character set: UTF-8 gets the Unicode glyphs, any other
    // the terminal's line characters and ASCII. Only LC_CTYPE changes, so
    // numbers and sorting stay "C".
    std::setlocale(LC_CTYPE, "");
    // Decides the glyph set for set_up_glyphs(). It has to follow setlocale(), since nl_langinfo()
    // answers for the current locale.
    ascii_screen = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;

    // Saved before newterm() changes the modes; this is the state suspend(), restore() and the
    // fatal handler return to.
    have_saved_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;
    // Milliseconds curses waits after ESC for the rest of a sequence. A longer wait would delay
    // each press of Escape by as much.
    set_escdelay(25);
    const char* term = std::getenv("TERM");
    // Unlike initscr(), which ends the program itself on an error, newterm() returns null and
    // leaves the message to us.
    screen_handle = newterm(nullptr, stdout, stdin);
    if (screen_handle == nullptr) {
        std::fprintf(stderr, "%s: the terminal type \"%s\" is not known; set TERM to your terminal (e.g. xterm).\n",
                     program, term != nullptr ? term : "");
        std::exit(1);
    }
    set_term(screen_handle);
    // Terminfo can be asked only once the screen exists, so this failure has to undo newterm()
    // first: the message then appears on the normal screen.
    const char* cup = tigetstr("cup");
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen_handle);
        screen_handle = nullptr;
        if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        std::fprintf(stderr,
                     "%s: the terminal type \"%s\" cannot move the cursor, which this full-screen program "
                     "needs; set TERM to your terminal (e.g. xterm).\n",
                     program, term != nullptr ? term : "");
        std::exit(1);
    }
    // Raw mode passes Ctrl-C, Ctrl-Z and Ctrl-S on as characters, so they reach read_input() like
    // other keys and raise no signal.
    raw();
    noecho();
    // Keeps curses from turning the Enter key's '\r' into a newline; '\r' is what the DOS byte and
    // the Alt-Enter lookup expect.
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    idlok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    curs_set(1);
    set_up_colours();
    set_up_glyphs();
    set_up_keys();

    // Started afresh because start() can run more than once. Leaving the alternate screen (rmcup)
    // comes after the attributes, cursor and keypad are reset.
    reset_length = 0;
    append_reset(tigetstr("sgr0"));
    append_reset(tigetstr("cnorm"));
    append_reset(tigetstr("rmkx"));
    append_reset(tigetstr("rmcup"));
    const char* kmous = tigetstr("kmous");
    if (kmous != nullptr && kmous != reinterpret_cast<char*>(-1)) append_reset(mouse_off);

    active_ = true;
    suspended_ = false;
    shadow_valid_ = false;
    // Set only now that the reset string is complete, and before the handlers that read it are
    // installed.
    terminal_taken = 1;
    install_terminal_handlers();
}

// Sends only the cells that differ from shadow_, the copy of what was last drawn. Unless forced, a
// call within 30 ms of the last drawing is dropped: after one at 0 ms, a call at 20 ms does
// nothing and one at 35 ms draws. The dropped changes are not lost, as the next drawing still
// finds them different from shadow_, but some later call must come.
void Terminal::draw(const VideoGrid& grid, bool force) {
    if (!active_ || suspended_) return;
    int64_t now = now_ns();
    if (!force && now - last_draw_ns_ < 30'000'000) return;
    last_draw_ns_ = now;

    int term_rows = LINES, term_cols = COLS;
    // A terminal smaller than the grid shows one line saying what it needs;
    // the whole screen comes back once it is large enough.
    if (term_rows < grid.rows || term_cols < grid.cols) {
        // The notice is redrawn only when it first appears or the terminal's size has changed, not
        // on each call.
        if (!too_small_ || term_rows != small_rows_ || term_cols != small_cols_) {
            // The longest wording that fits.
            char text[96];
            std::snprintf(text, sizeof text, "Please make the terminal at least %d x %d (it is %d x %d)", grid.cols,
                          grid.rows, term_cols, term_rows);
            if (static_cast<int>(std::strlen(text)) > term_cols)
                std::snprintf(text, sizeof text, "Terminal too small: %d x %d needed", grid.cols, grid.rows);
            if (static_cast<int>(std::strlen(text)) > term_cols)
                std::snprintf(text, sizeof text, "%dx%d needed", grid.cols, grid.rows);
            // Even the shortest wording can be wider than the terminal and is then cut.
            int length = std::min(static_cast<int>(std::strlen(text)), term_cols);
            werase(stdscr);
            mvwaddnstr(stdscr, term_rows / 2, std::max(0, (term_cols - length) / 2), text, length);
            wmove(stdscr, term_rows / 2, std::max(0, (term_cols - length) / 2));
            wnoutrefresh(stdscr);
            doupdate();
            too_small_ = true;
            small_rows_ = term_rows;
            small_cols_ = term_cols;
        }
        // The notice has overwritten the picture, so the copy no longer matches the screen.
        shadow_valid_ = false;
        return;
    }
    too_small_ = false;
    const int top = 0, left = 0;
    // Sizes the copy for this grid, which the loop below indexes, and has the terminal cleared.
    // While shadow_valid_ is false the loop takes each cell as changed, so the whole grid is sent.
    if (!shadow_valid_ || shadow_rows_ != grid.rows || shadow_cols_ != grid.cols) {
        shadow_.assign(grid.cells.size(), Cell{});
        shadow_rows_ = grid.rows;
        shadow_cols_ = grid.cols;
        werase(stdscr);
        clearok(curscr, TRUE);
        shadow_valid_ = false;
    }

    int rows = std::min(grid.rows - top, term_rows);
    int cols = std::min(grid.cols - left, term_cols);
    std::vector<cchar_t> run(static_cast<size_t>(cols) + 1);
    for (int r = 0; r < rows; ++r) {
        int c = 0;
        while (c < cols) {
            // Cells are stored row by row: with 80 columns, row 2 and column 5 is cell 165.
            size_t i = static_cast<size_t>(r + top) * grid.cols + (c + left);
            const Cell& cell = grid.cells[i];
            if (shadow_valid_ && cell.ch == shadow_[i].ch && cell.attr == shadow_[i].attr) {
                ++c;
                continue;
            }
            // A run of changed cells goes to curses in one call.
            int start = c;
            // Counts the cells gathered in `run`. It cannot pass the buffer's size because a run
            // ends at the end of the row at the latest.
            size_t n = 0;
            while (c < cols) {
                size_t j = static_cast<size_t>(r + top) * grid.cols + (c + left);
                const Cell& cj = grid.cells[j];
                if (shadow_valid_ && cj.ch == shadow_[j].ch && cj.attr == shadow_[j].attr) break;
                wchar_t text[2] = {glyphs[cj.ch], 0};
                attr_t a = A_NORMAL;
                // An alternate-set glyph is a character plus a flag, and the flag has to travel in
                // the attributes for the terminal to switch sets.
                if (acs_glyphs[cj.ch] != 0) {
                    text[0] = static_cast<wchar_t>(acs_glyphs[cj.ch] & A_CHARTEXT);
                    a |= acs_glyphs[cj.ch] & A_ALTCHARSET;
                }
                if (cj.attr & 0x08) a |= A_BOLD;
                if (cj.attr & 0x80) a |= A_BLINK;
                short pair = 0;
                if (use_colour) {
                    pair = pair_of(cj.attr);
                } else if (cj.attr & 0x70) {
                    a |= A_REVERSE;
                }
                setcchar(&run[n++], text, a, pair, nullptr);
                shadow_[j] = cj;
                ++c;
            }
            mvwadd_wchnstr(stdscr, r, start, run.data(), static_cast<int>(n));
        }
    }
    shadow_valid_ = true;
    // wmove() refuses a position outside the window, so a cursor beyond the edge is shown at the
    // edge. The move comes last because writing the runs has moved the cursor.
    int cur_r = std::clamp(grid.cur_row - top, 0, term_rows - 1);
    int cur_c = std::clamp(grid.cur_col - left, 0, term_cols - 1);
    wmove(stdscr, cur_r, cur_c);
    wnoutrefresh(stdscr);
    doupdate();
}

// Handles one key or one batch of mouse reports. True means that input was consumed, even if it
// added no bytes (a resize, a mouse report, an unknown key); false means nothing came in time or
// the terminal is not ours to read.
bool Terminal::read_input(int timeout_ms, std::deque<uint8_t>& bytes) {
    if (!active_ || suspended_) return false;
    wtimeout(stdscr, timeout_ms);
    wint_t wch = 0;
    int rc = wget_wch(stdscr, &wch);
    if (rc == ERR) {
        // A terminal that has gone answers at once, for ever: tell it from a
        // time-out.
        struct pollfd pfd {
            STDIN_FILENO, POLLIN, 0
        };
        // Only looks, without waiting. An ordinary time-out shows none of these conditions.
        if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) hung_up_ = true;
        return false;
    }

    TermKey key;
    bool alt = false;
    if (rc == OK && wch == 0x1b) {
        // An Alt prefix arrives together with its key; curses has already
        // waited ESCDELAY for it, so whatever follows is here by now.
        wtimeout(stdscr, 0);
        wint_t next = 0;
        int rc2 = wget_wch(stdscr, &next);
        // Nothing behind it: the Escape key itself.
        if (rc2 == ERR) {
            bytes.push_back(0x1b);
            return true;
        }
        // After 'O' one character is dropped; after '[' everything up to the final byte, 0x40 to
        // 0x7E. If nothing follows at all, the key was Alt-[ or Alt-O and is handled as such
        // below.
        if (rc2 == OK && (next == '[' || next == 'O')) {
            // A sequence curses does not know (not Alt-[): drop all of it.
            wint_t more = 0;
            bool any = false;
            while (wget_wch(stdscr, &more) == OK) {
                any = true;
                if (next == 'O' || (more >= 0x40 && more <= 0x7e)) break;
            }
            if (any) return true;
        }
        alt = true;
        // The second key takes the place of the ESC, so an Alt prefix works for function keys as
        // well as for characters.
        rc = rc2;
        wch = next;
    }
    if (rc == KEY_CODE_YES) {
        int code = static_cast<int>(wch);
        if (code == KEY_RESIZE) {
            full_redraw_next();
            return true;
        }
        if (code == KEY_MOUSE) {
            MEVENT ev;
            // Empties curses' queue, as several reports may wait behind one KEY_MOUSE. Presses and
            // motion add up until take_presses() and take_motion() collect them.
            while (getmouse(&ev) == OK) {
                if (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) ++presses_[0];
                if (ev.bstate & (BUTTON3_PRESSED | BUTTON3_CLICKED)) ++presses_[1];
                // The first report after mouse_enable() only sets the starting point. From then
                // on, going from column 10 to 13 adds 3 * mickeys_per_col.
                if (last_mouse_x_ >= 0) {
                    motion_x_ += (ev.x - last_mouse_x_) * mickeys_per_col;
                    motion_y_ += (ev.y - last_mouse_y_) * mickeys_per_row;
                }
                last_mouse_x_ = ev.x;
                last_mouse_y_ = ev.y;
            }
            return true;
        }
        auto it = key_map.find(code);
        if (it == key_map.end()) return true;  // a key DOS never had
        key = it->second;
    } else {
        key.ch = static_cast<char32_t>(wch);
    }
    // Alt may come from the ESC prefix or from the sequence's own modifier number.
    key.alt = key.alt || alt;
    // Adds no byte, one or two; an extended key puts its zero first, so the reader must take the
    // scan code with it.
    for (char b : dos_key_bytes(key)) bytes.push_back(static_cast<uint8_t>(b));
    return true;
}

// Starts the terminal if need be and tells whether it has a mouse. On false, reporting is switched
// off again.
bool Terminal::mouse_start() {
    start();
    if (!mouse_on_) mouse_enable(true);
    // curses knows whether the terminal reports a mouse only once asked.
    if (!has_mouse()) {
        mouse_enable(false);
        return false;
    }
    return true;
}

void Terminal::mouse_enable(bool on) {
    if (!active_) return;
    if (on) {
        // With no interval curses reports a press at once instead of waiting to see whether it
        // becomes a click.
        mouseinterval(0);
        mousemask(BUTTON1_PRESSED | BUTTON3_PRESSED | REPORT_MOUSE_POSITION, nullptr);
        // Sends what curses has pending first, so that our sequence, written straight to the
        // descriptor, comes after it.
        doupdate();
        // curses asks only for button reports; motion needs any-event mode.
        write_all(STDOUT_FILENO, mouse_motion_on, sizeof mouse_motion_on - 1);
    } else if (mouse_on_) {
        mousemask(0, nullptr);
        doupdate();
        write_all(STDOUT_FILENO, mouse_off, sizeof mouse_off - 1);
    }
    mouse_on_ = on;
    // Forgets the position, or the first report after a pause would count as one large jump.
    last_mouse_x_ = last_mouse_y_ = -1;
}

// Returns the presses since the last call and starts again from 0. Button 0 is curses' button 1
// and button 1 its button 3; other numbers give 0.
int Terminal::take_presses(int button) {
    if (button != 0 && button != 1) return 0;
    int n = presses_[button];
    presses_[button] = 0;
    return n;
}

// Hands over the motion since the last call, so each movement is counted once.
void Terminal::take_motion(int& dx, int& dy) {
    dx = motion_x_;
    dy = motion_y_;
    motion_x_ = motion_y_ = 0;
}

void Terminal::bell() {
    if (active_ && !suspended_) {
        beep();
    } else if (isatty(STDOUT_FILENO)) {
        write_all(STDOUT_FILENO, "\a", 1);
    }
}

// Lends the terminal out, for instance to another program, in the modes it had before start().
// resume() takes it back.
void Terminal::suspend() {
    if (!active_ || suspended_) return;
    bool mouse = mouse_on_;
    mouse_enable(false);
    // mouse_enable(false) cleared the flag; it is put back so that resume() knows to switch the
    // mouse on again.
    mouse_on_ = mouse;
    endwin();
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
    suspended_ = true;
    // Cleared last, so a crash during the steps above still resets the terminal.
    terminal_taken = 0;
}

void Terminal::resume() {
    if (!active_ || !suspended_) return;
    suspended_ = false;
    terminal_taken = 1;
    // Refreshing after endwin() brings back curses' terminal modes, which must happen before the
    // mouse is enabled.
    wrefresh(curscr);
    full_redraw_next();
    if (mouse_on_) mouse_enable(true);
}

// Gives the terminal back for good; further calls do nothing until start() runs again. If
// suspended, the screen has already been handed back and only the saved modes are set once more.
// TCSAFLUSH also discards typed input not yet read, so it does not spill into the shell.
void Terminal::restore() {
    if (!active_) return;
    if (!suspended_) {
        mouse_enable(false);
        curs_set(1);
        endwin();
    }
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
    terminal_taken = 0;
    active_ = false;
    suspended_ = false;
}

}  // namespace tal::platform
