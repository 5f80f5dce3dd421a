// Keyboard macros: the 26 texts live in the settings store (settings.macros,
// 22 characters and a terminator each), which the configuration file reads
// and writes; Alt+letter key codes name them.
#include <cstring>

#include "config/settings.h"
#include "console/keyboard.h"

namespace tal {

namespace {

constexpr int kMacroCount = 26;

// Letter index of the PC scan codes 0x10..0x32, -1 for keys that are no
// letter.
constexpr int8_t kScanLetters[0x33 - 0x10] = {
    'Q' - 'A', 'W' - 'A', 'E' - 'A', 'R' - 'A', 'T' - 'A', 'Y' - 'A', 'U' - 'A', 'I' - 'A', 'O' - 'A',
    'P' - 'A',                            // 0x10-0x19
    -1,        -1,        -1,        -1,  // 0x1a-0x1d
    'A' - 'A', 'S' - 'A', 'D' - 'A', 'F' - 'A', 'G' - 'A', 'H' - 'A', 'J' - 'A', 'K' - 'A',
    'L' - 'A',                                                                    // 0x1e-0x26
    -1,        -1,        -1,        -1,        -1,                               // 0x27-0x2b
    'Z' - 'A', 'X' - 'A', 'C' - 'A', 'V' - 'A', 'B' - 'A', 'N' - 'A', 'M' - 'A',  // 0x2c-0x32
};

}  // namespace

void macros_init(int parameter) {
    // The store is part of the settings and exists from the start; 0 only
    // empties it (the screens of the other modes are macros(), in
    // macro_screen.cpp).
    if (parameter == 0) std::memset(settings.macros, 0, sizeof settings.macros);
}

int macro_index(uint16_t key) {
    if ((key & 0xFF) != 0) return -1;
    int scan = key >> 8;
    if (scan < 0x10 || scan > 0x32) return -1;
    return kScanLetters[scan - 0x10];
}

const char* macro_text(int index) {
    if (index < 0 || index >= kMacroCount) return "";
    return settings.macros[index];
}

}  // namespace tal
