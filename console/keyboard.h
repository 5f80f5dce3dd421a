// Keyboard and mouse as one stream of 16-bit key codes: a character in the
// low byte, or 0 there and the PC scan code in the high byte.
#pragma once

#include <cstdint>

namespace tal {

// The codes the programs act on; any other character arrives as itself.
enum key_codes : uint16_t {
    KEY_CTRL_A = 0x01,
    KEY_CTRL_C = 0x03,
    KEY_CTRL_E = 0x05,
    KEY_BACKSPACE = 0x08,
    KEY_TAB = 0x09,
    KEY_LF = 0x0a,
    KEY_ENTER = 0x0d,
    KEY_CTRL_R = 0x12,
    KEY_CTRL_S = 0x13,
    KEY_ESC = 0x1b,
    KEY_F1 = 0x3b00,
    KEY_F2 = 0x3c00,
    KEY_F3 = 0x3d00,
    KEY_F4 = 0x3e00,
    KEY_F5 = 0x3f00,
    KEY_F6 = 0x4000,
    KEY_F7 = 0x4100,
    KEY_F8 = 0x4200,
    KEY_F9 = 0x4300,
    KEY_F10 = 0x4400,
    KEY_HOME = 0x4700,
    KEY_UP = 0x4800,
    KEY_PGUP = 0x4900,
    KEY_LEFT = 0x4b00,
    KEY_RIGHT = 0x4d00,
    KEY_END = 0x4f00,
    KEY_DOWN = 0x5000,
    KEY_PGDN = 0x5100,
    KEY_INS = 0x5200,
    KEY_DEL = 0x5300,
    KEY_CTRL_LEFT = 0x7300,
    KEY_CTRL_RIGHT = 0x7400,
    KEY_CTRL_END = 0x7500,
};

// Waits for the next key and returns its code. With settings.invert_pgupdn
// PgUp and PgDn trade places; with settings.ibm_fkeys F2..F9 are renumbered
// for the two-column function keys of the IBM keyboard.
uint16_t get_key();
// Waits for one byte of the stream: a character, or 0 with the scan code as
// the next byte. The type-ahead buffer comes first, then the keyboard (DOS or
// BIOS, settings.keyboard_via_bios) and, with settings.use_mouse, the mouse:
// left button Space, right button Enter, a move past the sensitivity an
// arrow key. A missing mouse driver is told once and use_mouse switched off.
// Puts the hardware cursor in place before waiting.
uint8_t read_key_byte();
// Adds a byte to the type-ahead buffer (19 bytes; dropped when it is full);
// it is read before anything the keyboard delivers.
void push_key(uint8_t byte);
// Without waiting, takes a key typed meanwhile into the type-ahead buffer,
// so long output can be stopped: Ctrl-C sets abort_flag and empties the
// buffer; Ctrl-S pauses, and poll_keys then waits for the next key, which
// ends the pause and is dropped (an extended key is kept, Ctrl-C still
// aborts). Does nothing while the buffer holds 18 bytes or more, so an
// extended key always fits.
void poll_keys();
// Empties the type-ahead buffer and drops every key the keyboard holds,
// without waiting.
void flush_keys();
// Whether mouse button `button` (0 left, 1 right) was pressed since the
// last time it was asked.
bool mouse_pressed(int button);

// Keyboard macros: 26 texts, one per letter A..Z, kept in settings.macros.
// macros_init(0) empties them (start-up, before the configuration file is
// read); other parameters do nothing (the screens are macros()).
void macros_init(int parameter);
// Letter index 0..25 of an Alt+letter key code, or -1.
int macro_index(uint16_t key);
// The macro text of letter index 0..25; "" for any other index.
const char* macro_text(int index);

void reset_keyboard();  // initial state (tests)

}  // namespace tal
