#include "console/keyboard.h"

#include "config/settings.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace tal {

namespace {

using platform::dos;

constexpr int kTypeAheadSize = 19;
// poll_keys stops collecting here so that an extended key (two bytes)
// still fits.
constexpr int kPollLimit = 18;

uint8_t type_ahead[kTypeAheadSize];
int type_ahead_count = 0;

bool mouse_ready = false;
int16_t mouse_x = 0, mouse_y = 0;
bool paused = false;

// F2..F9 as delivered with the IBM layout, by scan code - 0x3c.
constexpr uint16_t kIbmFkeys[8] = {KEY_F6, KEY_F2, KEY_F7, KEY_F3, KEY_F8, KEY_F4, KEY_F9, KEY_F5};

uint8_t pop_key() {
    uint8_t byte = type_ahead[0];
    for (int i = 1; i < type_ahead_count; ++i) type_ahead[i - 1] = type_ahead[i];
    --type_ahead_count;
    return byte;
}

// Blocks until the keyboard delivers a byte; an extended BIOS key leaves its
// scan code in the type-ahead buffer.
uint8_t wait_keyboard() {
    dos().refresh(true);
    if (settings.keyboard_via_bios) {
        uint16_t key = dos().bios_read_key();
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        if (ch == 0) push_key(static_cast<uint8_t>(key >> 8));
        return ch;
    }
    return dos().con_in_wait();
}

int abs16(int16_t v) { return v < 0 ? -static_cast<int>(v) : v; }

// Polls keyboard and mouse until one of them yields a byte.
uint8_t wait_keyboard_or_mouse() {
    dos().refresh(true);
    for (;;) {
        if (type_ahead_count > 0) return pop_key();
        if (settings.keyboard_via_bios) {
            if (dos().bios_key_ready()) return wait_keyboard();
        } else {
            int byte = dos().con_in_nowait();
            if (byte >= 0) return static_cast<uint8_t>(byte);
        }
        if (mouse_pressed(0)) return ' ';
        if (mouse_pressed(1)) return KEY_ENTER;

        int16_t dx = 0, dy = 0;
        dos().mouse_motion(dx, dy);
        mouse_x = static_cast<int16_t>(mouse_x + dx);
        mouse_y = static_cast<int16_t>(mouse_y + dy);
        uint16_t sensitivity = settings.mouse_sensitivity;
        uint16_t across = static_cast<uint16_t>(3 * sensitivity);
        uint8_t scan = 0;
        if (abs16(mouse_x) > across) {
            scan = mouse_x > 0 ? 0x4d : 0x4b;
            mouse_x = 0;
        } else if (abs16(mouse_y) > sensitivity) {
            scan = mouse_y > 0 ? 0x50 : 0x48;
            mouse_y = 0;
        }
        if (scan != 0) {
            push_key(0);
            push_key(scan);
            continue;
        }
        // No DESQview here: the platform's idle wait gives up the time slice.
        dos().sleep_ms(10);
        dos().refresh(false);
    }
}

// One keystroke for poll_keys: without waiting, or, while paused, waiting
// for it (a pause is a wait for the next key). False when none is ready.
// A DOS extended key leaves its scan code to be read next.
bool next_keystroke(uint8_t& byte, uint8_t& scan) {
    if (settings.keyboard_via_bios) {
        if (!dos().bios_key_ready()) {
            if (!paused) return false;
            dos().refresh(true);
        }
        uint16_t key = dos().bios_read_key();
        byte = static_cast<uint8_t>(key & 0xFF);
        scan = static_cast<uint8_t>(key >> 8);
        return true;
    }
    int got = dos().con_in_nowait();
    if (got < 0) {
        if (!paused) return false;
        dos().refresh(true);
        got = dos().con_in_wait();
    }
    byte = static_cast<uint8_t>(got);
    return true;
}

}  // namespace

uint16_t get_key() {
    uint8_t first = read_key_byte();
    if (first != 0) return first;
    uint16_t key = static_cast<uint16_t>(read_key_byte() << 8);
    if (settings.invert_pgupdn) {
        if (key == KEY_PGUP) return KEY_PGDN;
        if (key == KEY_PGDN) return KEY_PGUP;
    }
    if (settings.ibm_fkeys && key > KEY_F1 && key < KEY_F10) return kIbmFkeys[(key >> 8) - 0x3c];
    return key;
}

uint8_t read_key_byte() {
    scr_cursor(1);
    if (type_ahead_count > 0) return pop_key();
    if (!settings.use_mouse) return wait_keyboard();
    if (!mouse_ready) {
        if (dos().mouse_reset() != 0xFFFF) {
            settings.use_mouse = 0;
            show_msg("Mouse driver not installed", 0);
            return wait_keyboard();
        }
        mouse_ready = true;
    }
    return wait_keyboard_or_mouse();
}

void push_key(uint8_t byte) {
    if (type_ahead_count < kTypeAheadSize) type_ahead[type_ahead_count++] = byte;
}

void flush_keys() {
    type_ahead_count = 0;
    if (settings.keyboard_via_bios) {
        while (dos().bios_key_ready()) dos().bios_read_key();
    } else {
        while (dos().con_in_nowait() >= 0) {
        }
    }
}

void poll_keys() {
    if (type_ahead_count >= kPollLimit) return;
    bool bios = settings.keyboard_via_bios != 0;
    do {
        uint8_t byte = 0, scan = 0;
        if (!next_keystroke(byte, scan)) return;
        if (byte == 0) {
            paused = false;
            push_key(0);
            push_key(bios ? scan : dos().con_in_wait());
            continue;
        }
        uint8_t ch = byte & 0x7F;
        if (ch == KEY_CTRL_C) {
            abort_flag = true;
            type_ahead_count = 0;
            paused = false;
        } else if (ch == KEY_CTRL_S) {
            paused = !paused;
        } else if (paused) {
            paused = false;
        } else if (ch != 0) {
            // A character 0x80 would become a false extended-key prefix.
            push_key(ch);
        }
    } while (paused);
}

bool mouse_pressed(int button) { return dos().mouse_presses(button) > 0; }

void reset_keyboard() {
    type_ahead_count = 0;
    mouse_ready = false;
    mouse_x = mouse_y = 0;
    paused = false;
}

}  // namespace tal
