// The line editor takes whatever the keyboard delivers: no key sequence, in
// any flag combination, field width, writing method or screen position, may
// grow the text past its field, write outside the buffer or the grid, or
// leave the editor waiting for more keys than were typed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "platform/fake_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal;
    if (size < 4) return 0;
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    reset_program_state();
    settings.screen_height = static_cast<uint16_t>(1 + data[3] % 50);
    settings.screen_width = static_cast<uint16_t>(1 + data[3] * 7 % 140);
    int16_t method = static_cast<int16_t>(data[0] % 5);
    display_setup(&method);
    std::strcpy(settings.macros[0], "0123456789012345678901");
    std::strcpy(settings.macros[1], "mixed Case");

    const bool numbers = (data[0] & 0x80) != 0;
    const int flags = data[1] & 0x7F;
    insert_mode = (data[1] & 0x80) != 0;
    const int max_len = data[2] % 100;
    const int row = data[0] / 5 % 30;
    const int col = static_cast<int>(data[3]) - 60;  // negative: at the cursor

    // Two Enters at the end: the last key read is always an Enter, even
    // when the typed bytes end with an extended-key prefix.
    std::string keys(reinterpret_cast<const char*>(data + 4), size - 4);
    keys += "\r\r";
    fake.push_keys(keys);

    char text[128] = "abc def,ghi";
    text[max_len] = 0;
    while (fake.keys_pending() > 0) {
        if (numbers) {
            get_number(7, max_len);
        } else {
            edit_line(max_len, col, row, text, flags);
            if (std::strlen(text) > static_cast<size_t>(max_len)) std::abort();
        }
        if (screen.cursor > screen.rows * screen.cols) std::abort();
    }
    platform::set_backend(nullptr);
    return 0;
}
