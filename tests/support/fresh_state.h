// The program's initial state for a test: the fake backend installed, no
// drives mapped, and settings, screen, keyboard, prompts and catalogue as the
// program starts with them.
#pragma once

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"

namespace tal::test {

inline void fresh_state(platform::FakeBackend& fake) {
    platform::set_backend(&fake);
    platform::drives::reset();
    reset_settings();
    reset_screen();
    reset_keyboard();
    reset_prompts();
    reset_catalogue();
}

}  // namespace tal::test
