// The program's initial state for a test: the fake backend installed and
// everything else as reset_program_state leaves it.
#pragma once

#include "app/program_state.h"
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
    reset_program_state();
}

}  // namespace tal::test
