// The screen in a locale that is not UTF-8: lines through the terminal's
// alternate character set, everything else plain printable ASCII.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal.h"

namespace tal::platform {
namespace {

TEST(AsciiScreen, EveryByteIsPrintableAsciiAndAsciiStaysItself) {
    for (int b = 0; b < 256; ++b) {
        char c = cp437_to_ascii(static_cast<uint8_t>(b));
        EXPECT_GE(c, 0x20) << b;
        EXPECT_LT(c, 0x7F) << b;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(c, static_cast<char>(b));
        }
    }
    EXPECT_EQ(cp437_to_ascii(0x00), ' ');
    EXPECT_EQ(cp437_to_ascii(0x82), 'e');  // é
    EXPECT_EQ(cp437_to_ascii(0x9A), 'U');  // Ü
    EXPECT_EQ(cp437_to_ascii(0xC4), '-');  // ─
    EXPECT_EQ(cp437_to_ascii(0xBA), '|');  // ║
    EXPECT_EQ(cp437_to_ascii(0xC9), '+');  // ╔
    EXPECT_EQ(cp437_to_ascii(0xE1), 's');  // ß
    EXPECT_EQ(cp437_to_ascii(0xFF), ' ');  // no-break space
}

TEST(AsciiScreen, LinesAndCornersUseTheAlternateSetSingleOrDouble) {
    struct Case {
        std::u32string glyphs;
        char letter;
    };
    const Case cases[] = {
        {U"─═", 'q'},   {U"│║", 'x'},   {U"┌╔╒╓", 'l'}, {U"┐╗╕╖", 'k'}, {U"└╚╘╙", 'm'}, {U"┘╝╛╜", 'j'},
        {U"├╠╞╟", 't'}, {U"┤╣╡╢", 'u'}, {U"┬╦╤╥", 'w'}, {U"┴╩╧╨", 'v'}, {U"┼╬╪╫", 'n'}, {U"░▒▓", 'a'},
        {U"█", '0'},    {U"→►", '+'},   {U"←◄", ','},   {U"↑▲", '-'},   {U"↓▼", '.'},
    };
    for (const Case& c : cases) {
        for (char32_t g : c.glyphs) {
            int byte = unicode_to_cp437(g);
            ASSERT_GE(byte, 0);
            EXPECT_EQ(cp437_acs_letter(static_cast<uint8_t>(byte)), c.letter) << std::hex << static_cast<uint32_t>(g);
        }
    }
    // Letters, digits and text punctuation are never drawn from the alternate set.
    for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(cp437_acs_letter(static_cast<uint8_t>(b)), 0) << b;
    EXPECT_EQ(cp437_acs_letter(0x82), 0);
}

}  // namespace
}  // namespace tal::platform
