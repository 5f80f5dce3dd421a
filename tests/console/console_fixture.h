// Common set-up of the console tests: a fake backend with a 25 x 80 grid,
// the program's initial settings and toolkit state, and the screen set up
// for one writing method.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "tests/support/fresh_state.h"

namespace tal::test {

class ConsoleTest : public ::testing::Test {
protected:
    platform::FakeBackend fake;

    void SetUp() override { start(METHOD_VGA); }
    void TearDown() override {
        reset_program_state();
        platform::set_backend(nullptr);
    }

    // Back to the initial state with a screen written by `method`.
    void start(int16_t method) {
        test::fresh_state(fake);
        int16_t m = method;
        display_setup(&m);
        scr_clear(true);
    }

    void keys(const std::string& bytes) { fake.push_keys(bytes); }
    void key_codes(const std::vector<uint16_t>& codes) {
        for (uint16_t c : codes) fake.push_key_code(c);
    }

    int cursor_row() {
        int row = 0, col = 0;
        scr_where(row, col);
        return row;
    }
    int cursor_col() {
        int row = 0, col = 0;
        scr_where(row, col);
        return col;
    }
    uint8_t attr_at(int row, int col) { return fake.cell(row, col).attr; }
    // One character per cell of a row: the attribute's hex digit pair is
    // too noisy, so 'n' normal (0x07), 'h' highlight (0x0f), 's' status
    // (0x70), 'b' bar (0x50), '?' anything else.
    std::string attr_classes(int row, int from, int to) {
        std::string s;
        for (int c = from; c < to; ++c) {
            switch (attr_at(row, c)) {
            case 0x07: s += 'n'; break;
            case 0x0f: s += 'h'; break;
            case 0x70: s += 's'; break;
            case 0x50: s += 'b'; break;
            default: s += '?'; break;
            }
        }
        return s;
    }
};

}  // namespace tal::test
