// Terminal keys to DOS key bytes, and code page 437 to Unicode: the tables
// of the host terminal, tested without a terminal.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/terminal.h"

namespace tal::platform {
namespace {

// Bytes of an extended DOS key: a zero byte, then the scan code. The braces pick the
// initializer-list constructor, which keeps the zero as data; a string literal beginning with it
// would convert to an empty string.
std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

TermKey named(NamedKey k, bool shift = false, bool ctrl = false, bool alt = false) {
    return TermKey{k, 0, shift, ctrl, alt};
}

// Control characters come as their own code with the ctrl flag off: Ctrl-C is chr(3), not 'c' with
// ctrl set.
TermKey chr(char32_t c, bool alt = false) { return TermKey{NamedKey::none, c, false, false, alt}; }

// The function keys run in blocks of ten, one per modifier: F10 is 0x3b + 9 = 0x44, Shift-F1
// starts at 0x54, Ctrl-F1 at 0x5e and Alt-F1 at 0x68. F11 and F12 lie outside them, two codes per
// modifier from 0x85, so Alt-F12 is 0x85 + 3 * 2 + 1 = 0x8c. Ctrl-@ must give two bytes, since a
// lone zero would read as the start of an extended key; a character that code page 437 lacks gives
// none.
TEST(HostKeys, KeysToDosBytesTable) {
    using K = NamedKey;
    const struct {
        const char* name;
        TermKey key;
        std::string bytes;
    } cases[] = {
        {"F1", named(K::f1), ext(0x3b)},
        {"F10", named(K::f10), ext(0x44)},
        {"Shift-F1", named(K::f1, true), ext(0x54)},
        {"Shift-F10", named(K::f10, true), ext(0x5d)},
        {"Ctrl-F1", named(K::f1, false, true), ext(0x5e)},
        {"Ctrl-F10", named(K::f10, false, true), ext(0x67)},
        {"Alt-F1", named(K::f1, false, false, true), ext(0x68)},
        {"Alt-F10", named(K::f10, false, false, true), ext(0x71)},
        {"F11", named(K::f11), ext(0x85)},
        {"Alt-F12", named(K::f12, false, false, true), ext(0x8c)},
        {"Home", named(K::home), ext(0x47)},
        {"Up", named(K::up), ext(0x48)},
        {"PgUp", named(K::pgup), ext(0x49)},
        {"Left", named(K::left), ext(0x4b)},
        {"Right", named(K::right), ext(0x4d)},
        {"End", named(K::end), ext(0x4f)},
        {"Down", named(K::down), ext(0x50)},
        {"PgDn", named(K::pgdn), ext(0x51)},
        {"Ins", named(K::ins), ext(0x52)},
        {"Del", named(K::del), ext(0x53)},
        {"Shift-Left is Left", named(K::left, true), ext(0x4b)},
        {"Ctrl-Left", named(K::left, false, true), ext(0x73)},
        {"Ctrl-Right", named(K::right, false, true), ext(0x74)},
        {"Ctrl-End", named(K::end, false, true), ext(0x75)},
        {"Ctrl-PgDn", named(K::pgdn, false, true), ext(0x76)},
        {"Ctrl-Home", named(K::home, false, true), ext(0x77)},
        {"Ctrl-PgUp", named(K::pgup, false, true), ext(0x84)},
        {"Alt-Up", named(K::up, false, false, true), ext(0x98)},
        {"Shift-Tab", named(K::backtab), ext(0x0f)},
        {"keypad Enter", named(K::enter), "\r"},
        {"Backspace key", named(K::backspace), "\b"},
        {"DEL byte is Backspace", chr(0x7f), "\b"},
        {"Alt-A", chr('a', true), ext(0x1e)},
        {"Alt-shift-A", chr('A', true), ext(0x1e)},
        {"Alt-Q", chr('q', true), ext(0x10)},
        {"Alt-P", chr('p', true), ext(0x19)},
        {"Alt-L", chr('l', true), ext(0x26)},
        {"Alt-Z", chr('z', true), ext(0x2c)},
        {"Alt-M", chr('m', true), ext(0x32)},
        {"Alt-1", chr('1', true), ext(0x78)},
        {"Alt-0", chr('0', true), ext(0x81)},
        {"Alt-=", chr('=', true), ext(0x83)},
        {"Alt-Enter", chr('\r', true), ext(0x1c)},
        {"Alt-Esc", chr(0x1b, true), ext(0x01)},
        {"Alt with no scan code keeps the Esc", chr('!', true), "\x1b!"},
        {"letter", chr('a'), "a"},
        {"Ctrl-C", chr(3), "\x03"},
        {"Ctrl-S", chr(0x13), "\x13"},
        {"Esc", chr(0x1b), "\x1b"},
        {"Tab", chr('\t'), "\t"},
        {"Ctrl-@", chr(0), ext(0x03)},
        {"e acute", chr(0xe9), "\x82"},
        {"pound sign", chr(0xa3), "\x9c"},
        {"box drawing", chr(0x2550), "\xcd"},
        {"no glyph", chr(0x4e00), ""},
    };
    for (const auto& tc : cases) EXPECT_EQ(dos_key_bytes(tc.key), tc.bytes) << tc.name;
}

// The number after the semicolon is xterm's modifier: 1, plus 1 for Shift, 2 for Alt and 4 for
// Ctrl. So ESC [15;2~ is Shift-F5, 0x54 + 4 = 0x58, and ESC [21;5~ is Ctrl-F10, 0x67.
TEST(HostKeys, XtermSequencesTable) {
    const struct {
        const char* seq;
        std::string bytes;
    } cases[] = {
        {"\x1b[1;5D", ext(0x73)},  {"\x1b[1;5C", ext(0x74)}, {"\x1b[1;5F", ext(0x75)},  {"\x1b[1;2P", ext(0x54)},
        {"\x1b[1;5P", ext(0x5e)},  {"\x1b[1;3P", ext(0x68)}, {"\x1b[15;2~", ext(0x58)}, {"\x1b[21;5~", ext(0x67)},
        {"\x1b[21;3~", ext(0x71)}, {"\x1b[1;3A", ext(0x98)}, {"\x1b[6;5~", ext(0x76)},  {"\x1b[3;2~", ext(0x53)},
        {"\x1bOd", ext(0x73)},     {"\x1bOc", ext(0x74)},    {"\x1b[1~", ext(0x47)},    {"\x1b[4~", ext(0x4f)},
        {"\x1bOP", ext(0x3b)},     {"\x1b[[E", ext(0x3f)},   {"\x1b[24~", ext(0x86)},   {"\x1b[Z", ext(0x0f)},
    };
    const auto& table = xterm_key_sequences();
    for (const auto& tc : cases) {
        const KeySequence* found = nullptr;
        for (const auto& entry : table) {
            if (entry.sequence == tc.seq) found = &entry;
        }
        // Stops the test before the null pointer is used below. The message skips the first
        // character, so that no raw Esc reaches the terminal showing it.
        ASSERT_NE(found, nullptr) << tc.seq + 1;
        EXPECT_EQ(dos_key_bytes(found->key), tc.bytes) << tc.seq + 1;
    }
    // One meaning per sequence, every one an escape sequence with a DOS key.
    std::set<std::string_view> seen;
    for (const auto& entry : table) {
        EXPECT_TRUE(seen.insert(entry.sequence).second) << entry.sequence.substr(1);
        EXPECT_EQ(entry.sequence.substr(0, 1), "\x1b");
        // Enter is the one key here allowed a single byte; an entry whose key gives no bytes, or
        // another plain byte, fails.
        EXPECT_EQ(dos_key_bytes(entry.key).size(), entry.key.key == NamedKey::enter ? 1u : 2u)
            << entry.sequence.substr(1);
    }
}

// No byte reaches the terminal as a control character, and each byte has a
// glyph of its own.
TEST(HostKeys, Cp437GlyphsAreDistinctAndPrintable) {
    std::set<char32_t> glyphs;
    for (int b = 0; b < 256; ++b) {
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(b));
        EXPECT_GE(u, 0x20u) << b;
        // 0x7f is DEL and 0x80 to 0x9f are the C1 controls, which a terminal may act on instead of
        // showing.
        EXPECT_FALSE(u >= 0x7f && u < 0xa0) << b;
        // Byte 0 is shown as a space, which is the glyph of byte 0x20 too, so it can neither be
        // unique nor come back as itself.
        if (b != 0) {
            EXPECT_TRUE(glyphs.insert(u).second) << "byte " << b << " shares its glyph";
            EXPECT_EQ(unicode_to_cp437(u), b) << b;
        }
    }
    // The loop above would also pass if two glyphs had changed places in both directions; these
    // fixed pairs tie the table to the real code page.
    const struct {
        uint8_t byte;
        char32_t glyph;
    } spots[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x1b, U'\u2190'}, {0x41, U'A'},      {0x7f, U'\u2302'},
                 {0x80, U'\u00C7'}, {0x9e, U'\u20A7'}, {0xb3, U'\u2502'}, {0xc9, U'\u2554'}, {0xdb, U'\u2588'},
                 {0xe1, U'\u00DF'}, {0xfe, U'\u25A0'}, {0xff, U'\u00A0'}};
    for (const auto& s : spots) EXPECT_EQ(cp437_to_unicode(s.byte), s.glyph) << int{s.byte};
    // Byte 0x0a has a glyph, but the line feed character is not that glyph, so the way back
    // refuses it. The -1 lies outside 0 to 255 and can't be taken for a byte.
    EXPECT_EQ(unicode_to_cp437(U'\n'), -1);
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);  // no euro sign in code page 437
}

}  // namespace
}  // namespace tal::platform
