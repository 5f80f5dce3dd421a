// Tries the host backend in a real terminal: shows every code page 437 glyph
// and attribute, and writes the DOS bytes of each key pressed.
//   Ctrl-Q  quit (exit_process 0)         Ctrl-T  change exactly one cell
//   Ctrl-P  2000 lines through the console driver
//   Ctrl-L  40 lines through the console driver, each shown (scrolling)
//   Ctrl-O  run $KEYECHO_SHELL (default /bin/sh) and show its status
//   Ctrl-N  mouse on: presses and mickeys are shown as they come
// With KEYECHO_HOOK=path, the terminate hook writes the signal number there.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/host_backend.h"

using namespace tal::platform;

namespace {

// Writes straight into the video cells, one byte per cell, and cuts the text at the right edge
// instead of wrapping. The row is not checked, so callers must pass one that is on the screen.
void put_text(int row, int col, const std::string& text, uint8_t attr = 0x07) {
    Backend& b = dos();
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < b.video_cols(); ++i) {
        b.video()[row * b.video_cols() + col + static_cast<int>(i)] = Cell{static_cast<uint8_t>(text[i]), attr};
    }
}

void clear_row(int row) { put_text(row, 0, std::string(static_cast<size_t>(dos().video_cols()), ' ')); }

// Looks up the path when the hook runs; without the variable nothing is written.
std::string hook(int sig) {
    const char* path = std::getenv("KEYECHO_HOOK");
    if (path != nullptr) std::ofstream(path) << "hook " << sig << "\n";
    return {};
}

// Never cleared, so after the first break every key line shown carries the "(break)" mark.
bool aborted = false;
void on_break() { aborted = true; }

}  // namespace

int main() {
    set_backend(&host_backend());
    Backend& b = dos();
    b.set_terminate_hook(hook);
    b.set_break_handler(on_break);
    put_text(0, 0, "tool_keyecho: ^Q quit, ^T one cell, ^P output, ^O shell, ^N mouse", 0x70);
    for (int i = 0; i < 256; ++i) {
        // Lays the glyphs out 32 to a row in rows 2 to 9, with a blank column between them: code
        // 65 lands in row 4, column 10.
        b.video()[(2 + i / 32) * b.video_cols() + 8 + (i % 32) * 2] = Cell{static_cast<uint8_t>(i), 0x07};
    }
    for (int a = 0; a < 16; ++a) {
        // Foreground colours on black. Colour 0 would be invisible there, so it gets background 7
        // instead.
        put_text(11, a * 5, "Aa" + std::to_string(a), static_cast<uint8_t>(a | (a == 0 ? 0x70 : 0)));
        // The colour number moves to the background bits; from 8 on it also sets bit 7, the one
        // the blink sample below uses.
        put_text(12, a * 5, "Bb" + std::to_string(a), static_cast<uint8_t>((a << 4) | 0x0f));
    }
    put_text(13, 0, "blink", 0x87);
    bool toggle = false, mouse = false;
    int presses[2] = {0, 0}, mx = 0, my = 0, keys = 0;
    while (true) {
        int byte;
        if (mouse) {
            // With the mouse on, the loop has to poll, since a blocking read would hold back mouse
            // reports until a key came. A negative value means no key is waiting.
            byte = b.con_in_nowait();
            int p0 = b.mouse_presses(0), p1 = b.mouse_presses(1);
            int16_t dx = 0, dy = 0;
            b.mouse_motion(dx, dy);
            if (p0 || p1 || dx || dy) {
                // Presses and motion are added up as changes since the previous poll, so the line
                // shows running totals.
                presses[0] += p0, presses[1] += p1, mx += dx, my += dy;
                char line[80];
                std::snprintf(line, sizeof line, "mouse: left %d right %d mickeys x %d y %d", presses[0], presses[1],
                              mx, my);
                clear_row(22);
                put_text(22, 0, line);
            }
            if (byte < 0) continue;
        } else {
            byte = b.con_in_wait();
        }
        std::string text;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text = hex;
        // A zero byte announces an extended key whose code follows, so F1 shows as "00 3B". The
        // second byte is read here, or the next pass would take it for a key of its own.
        if (byte == 0) {
            std::snprintf(hex, sizeof hex, " %02X", b.con_in_wait());
            text += hex;
        }
        if (byte == 0x11) b.exit_process(0);
        if (byte == 0x14) {
            toggle = !toggle;
            b.video()[15 * b.video_cols() + 40] = Cell{static_cast<uint8_t>(toggle ? 'B' : 'A'), 0x07};
            // Skips the key line and the counter below, which would change further cells.
            continue;
        }
        if (byte == 0x10) {
            for (int i = 0; i < 2000; ++i) {
                std::string line = "\x1b[1mline\x1b[0m " + std::to_string(i) + "\r\n";
                for (char c : line) b.con_out(static_cast<uint8_t>(c));
            }
        }
        if (byte == 0x0c) {
            for (int i = 0; i < 40; ++i) {
                // Moves to row 25 first, so that the line feed happens at the bottom of the screen
                // and scrolls it.
                std::string line = "\x1b[25;1Hscrolled line " + std::to_string(i) + "\r\n";
                for (char c : line) b.con_out(static_cast<uint8_t>(c));
                b.sleep_ms(5);
            }
        }
        if (byte == 0x0f) {
            const char* shell = std::getenv("KEYECHO_SHELL");
            int status = b.run_program(shell != nullptr ? shell : "/bin/sh", "keyecho: type exit to return\r\n");
            clear_row(23);
            put_text(23, 0, "shell status " + std::to_string(status));
        }
        if (byte == 0x0e) {
            // A reset answers 0xFFFF when a mouse is present. Pressing the key again resets once
            // more; it does not switch the mouse off.
            mouse = b.mouse_reset() == 0xFFFF;
            clear_row(22);
            put_text(22, 0, mouse ? "mouse on" : "no mouse");
        }
        ++keys;
        clear_row(20);
        put_text(20, 0, "key " + std::to_string(keys) + ": " + text + (aborted ? " (break)" : ""));
        // Puts the cursor back at a known place, as the console output above may have moved it.
        b.bios_set_cursor(20, 0);
    }
}
