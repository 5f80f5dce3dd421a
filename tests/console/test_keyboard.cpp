/*
 * Feeds keys, mouse movement and mouse buttons to the fake backend and checks what get_key makes
 * of them. poll_keys moves waiting keys into a small type-ahead store and acts on Ctrl-S and
 * Ctrl-C on the way; get_key empties that store before it takes new input. Settings choose the
 * function-key layout, the paging direction, the BIOS path and the mouse, so the tests set them
 * before the reads they affect. The last tests cover the link from Alt-letter codes to the 26
 * macro texts.
 */
#include <cstring>
#include <string>

#include "console_fixture.h"

namespace tal::test {
namespace {

class KeyboardTest : public ConsoleTest {};

// With ibm_fkeys set, the odd keys F1 to F9 become F1 to F5 and the even keys F2 to F10 become F6
// to F10. F7, for example, arrives as F4. Other keys pass unchanged.
TEST_F(KeyboardTest, FunctionKeyRenumbering) {
    struct Case {
        uint16_t pressed, ibm, plain;
    };
    const Case cases[] = {
        {KEY_F1, KEY_F1, KEY_F1}, {KEY_F2, KEY_F6, KEY_F2},    {KEY_F3, KEY_F2, KEY_F3}, {KEY_F4, KEY_F7, KEY_F4},
        {KEY_F5, KEY_F3, KEY_F5}, {KEY_F6, KEY_F8, KEY_F6},    {KEY_F7, KEY_F4, KEY_F7}, {KEY_F8, KEY_F9, KEY_F8},
        {KEY_F9, KEY_F5, KEY_F9}, {KEY_F10, KEY_F10, KEY_F10}, {KEY_UP, KEY_UP, KEY_UP}, {'a', 'a', 'a'},
    };
    for (const Case& c : cases) {
        settings.ibm_fkeys = 1;
        fake.push_key_code(c.pressed);
        EXPECT_EQ(get_key(), c.ibm) << std::hex << c.pressed;
        settings.ibm_fkeys = 0;
        fake.push_key_code(c.pressed);
        EXPECT_EQ(get_key(), c.plain) << std::hex << c.pressed;
    }
}

TEST_F(KeyboardTest, PageKeyInversion) {
    settings.ibm_fkeys = 1;
    key_codes({KEY_PGUP, KEY_PGDN});
    EXPECT_EQ(get_key(), KEY_PGUP);
    EXPECT_EQ(get_key(), KEY_PGDN);
    settings.invert_pgupdn = 1;
    key_codes({KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_F3});
    EXPECT_EQ(get_key(), KEY_PGDN);
    EXPECT_EQ(get_key(), KEY_PGUP);
    EXPECT_EQ(get_key(), KEY_HOME);
    // Inverting the paging keys leaves the function-key layout alone.
    EXPECT_EQ(get_key(), KEY_F2);
}

TEST_F(KeyboardTest, BiosKeyboardDeliversTheSameCodes) {
    settings.keyboard_via_bios = 1;
    // With the renumbering on, F7 would come back as F4.
    settings.ibm_fkeys = 0;
    key_codes({'x', KEY_F7, KEY_ENTER});
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(get_key(), KEY_F7);
    EXPECT_EQ(get_key(), KEY_ENTER);
}

TEST_F(KeyboardTest, KeyReadsRefreshTheScreenFirst) {
    keys("a");
    // Setting up the screen may already have caused refreshes, so only the increase counts.
    int before = fake.refreshes();
    get_key();
    EXPECT_GT(fake.refreshes(), before);
}

TEST_F(KeyboardTest, TypeAheadComesFirstAndHoldsNineteenBytes) {
    keys("k");
    for (int i = 0; i < 25; ++i) push_key(static_cast<uint8_t>('A' + i));
    std::string got;
    for (int i = 0; i < 20; ++i) got += static_cast<char>(get_key());
    // Of the 25 letters pushed, the first 19, A to S, are kept and the last six are dropped. The
    // twentieth read finds the store empty and takes the k from the backend.
    EXPECT_EQ(got, "ABCDEFGHIJKLMNOPQRSk");
}

TEST_F(KeyboardTest, PollCollectsTypedKeysForTheNextPrompt) {
    keys("abc");
    // Each call takes one key, so three calls are needed for "abc". The z typed afterwards must
    // still come out last.
    poll_keys();
    poll_keys();
    poll_keys();
    poll_keys();  // nothing ready: returns at once
    EXPECT_EQ(fake.keys_pending(), 0u);
    keys("z");
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(get_key(), 'b');
    EXPECT_EQ(get_key(), 'c');
    EXPECT_EQ(get_key(), 'z');
}

TEST_F(KeyboardTest, PollClearsTheTopBitAndKeepsExtendedKeys) {
    settings.ibm_fkeys = 0;
    keys("\xe1");
    fake.push_key_code(KEY_F5);
    keys("\x80");
    // 0xe1 without its top bit is 0x61, the letter a. The second call takes F5 as a whole,
    // although an extended key has a prefix besides its code.
    poll_keys();
    poll_keys();
    poll_keys();  // 0x80 would become a false extended-key prefix: dropped
    keys("q");
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(get_key(), KEY_F5);
    EXPECT_EQ(get_key(), 'q');
}

TEST_F(KeyboardTest, CtrlSPausesUntilTheNextKeyWhichIsDropped) {
    for (int bios = 0; bios < 2; ++bios) {
        settings.keyboard_via_bios = static_cast<uint16_t>(bios);
        // Paused: the output waits inside poll_keys for x, which only resumes.
        keys("\x13x");
        // One call takes both keys: Ctrl-S starts the pause and x ends it. With no second key
        // queued the call would go on waiting.
        poll_keys();
        EXPECT_EQ(fake.keys_pending(), 0u) << bios;
        keys("n");
        EXPECT_EQ(get_key(), 'n') << bios;

        // Ctrl-S a second time resumes as well.
        keys(
            "\x13\x13"
            "m");
        poll_keys();
        // The call returns at the second Ctrl-S, so the m has not been collected and is still with
        // the backend.
        EXPECT_EQ(fake.keys_pending(), 1u) << bios;
        EXPECT_EQ(get_key(), 'm') << bios;
    }
}

TEST_F(KeyboardTest, CtrlCAbortsAndDiscardsTypeAhead) {
    keys("ab\x03");
    poll_keys();
    poll_keys();
    EXPECT_FALSE(abort_flag);
    poll_keys();
    EXPECT_TRUE(abort_flag);
    keys("n");
    // The a and b collected earlier are gone; had they been kept, this read would return a.
    EXPECT_EQ(get_key(), 'n');

    // Ctrl-C while paused ends the pause too.
    abort_flag = false;
    keys("\x13\x03");
    poll_keys();
    EXPECT_TRUE(abort_flag);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

// An extended key needs a prefix and a code byte. With 18 of the 19 bytes in use such a pair would
// not fit, so polling leaves further keys with the backend, where they keep their order.
TEST_F(KeyboardTest, PollStopsCollectingAtEighteenBytes) {
    for (int i = 0; i < 18; ++i) push_key('a');
    keys("b");
    poll_keys();
    EXPECT_EQ(fake.keys_pending(), 1u);
    for (int i = 0; i < 18; ++i) get_key();
    EXPECT_EQ(get_key(), 'b');
}

// --- Mouse -----------------------------------------------------------------------

TEST_F(KeyboardTest, MouseMovementBecomesCursorKeys) {
    settings.use_mouse = 1;
    settings.mouse_sensitivity = 50;
    // 140 across stays below 3 x 50; 51 down is one Down.
    fake.push_mouse_motion(140, 51);
    EXPECT_EQ(get_key(), KEY_DOWN);
    // 11 more across make 151: Right, and only the horizontal sum restarts.
    fake.push_mouse_motion(11, 30);
    EXPECT_EQ(get_key(), KEY_RIGHT);
    fake.push_mouse_motion(0, 21);
    // The 30 kept from the last movement and these 21 make 51. Had the Right cleared both sums, 21
    // would not be enough for a key.
    EXPECT_EQ(get_key(), KEY_DOWN);
    fake.push_mouse_motion(-151, -51);
    // Both sums are past their limits now. The horizontal one is answered first, and the next read
    // returns the other without new movement.
    EXPECT_EQ(get_key(), KEY_LEFT);
    EXPECT_EQ(get_key(), KEY_UP);  // the vertical sum was kept
    EXPECT_EQ(fake.mouse_resets(), 1);
}

TEST_F(KeyboardTest, MouseButtonsComeBeforeMovementAndKeysBeforeButtons) {
    settings.use_mouse = 1;
    fake.push_mouse_press(0);
    fake.push_mouse_motion(500, 0);
    EXPECT_EQ(get_key(), ' ');
    EXPECT_EQ(get_key(), KEY_RIGHT);
    fake.push_mouse_press(1);
    EXPECT_EQ(get_key(), KEY_ENTER);
    keys("k");
    fake.push_mouse_press(0);
    EXPECT_EQ(get_key(), 'k');
    EXPECT_EQ(get_key(), ' ');
}

TEST_F(KeyboardTest, MissingMouseDriverFallsBackToTheKeyboard) {
    settings.use_mouse = 1;
    fake.set_mouse_present(false);
    keys("xy");  // x answers the message
    // A single call shows the message, takes x as the answer and goes on to return y. The mouse
    // setting is then off, so later reads do not ask again.
    EXPECT_EQ(get_key(), 'y');
    EXPECT_EQ(settings.use_mouse, 0);
    EXPECT_GE(fake.find_row("Mouse driver not installed - hit any key"), 0);
    EXPECT_EQ(fake.bells(), 1);
}

// --- Macro keys ------------------------------------------------------------------------

TEST_F(KeyboardTest, MacroIndexOfAltLetters) {
    struct Case {
        uint16_t key;
        int index;
    };
    // The high byte is the scan code, in three runs: 0x10 to 0x19 for Q to P, 0x1e to 0x26 for A
    // to L, 0x2c to 0x32 for Z to M. Codes just outside a run give -1. So does 0x1e61, because its
    // low byte is not zero: it is a typed a, not Alt-A.
    const Case cases[] = {{0x1000, 'Q' - 'A'}, {0x3200, 'M' - 'A'}, {0x1e00, 0},  {0x2c00, 'Z' - 'A'},
                          {0x1900, 'P' - 'A'}, {0x2600, 'L' - 'A'}, {0x7800, -1}, {0x1a00, -1},
                          {0x1d00, -1},        {0x2700, -1},        {0x2b00, -1}, {0x0f00, -1},
                          {0x3300, -1},        {0x1e61, -1},        {'a', -1},    {0, -1}};
    for (const Case& c : cases) EXPECT_EQ(macro_index(c.key), c.index) << std::hex << c.key;

    // Every letter has exactly one key.
    int seen[26] = {};
    for (int scan = 0; scan < 256; ++scan) {
        int n = macro_index(static_cast<uint16_t>(scan << 8));
        if (n >= 0) ++seen[n];
    }
    for (int n = 0; n < 26; ++n) EXPECT_EQ(seen[n], 1) << static_cast<char>('A' + n);
}

TEST_F(KeyboardTest, MacroStoreStartsEmpty) {
    std::strcpy(settings.macros[0], "old");
    std::strcpy(settings.macros[25], "zed");
    // Clears the texts in settings.macros themselves. macro_text reads the same store, which is
    // why the "dee" copied there later shows up at once.
    macros_init(0);
    for (int n = 0; n < 26; ++n) EXPECT_STREQ(macro_text(n), "") << n;
    std::strcpy(settings.macros[3], "dee");
    EXPECT_STREQ(macro_text(3), "dee");
    // An index outside 0 to 25 gives an empty text, so the -1 from macro_index can be passed on
    // without a check.
    EXPECT_STREQ(macro_text(26), "");
    EXPECT_STREQ(macro_text(-1), "");
}

}  // namespace
}  // namespace tal::test
