// Test fixture for the catalogue and the settings store: the fake backend
// installed, and catalogue, settings, screen and hooks in their initial state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "core/subset_store.h"
#include "files/limits.h"
#include "platform/fake_backend.h"

namespace tal {

class TalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_backend(&fake_);
        reset_all();
    }
    void TearDown() override {
        reset_all();
        platform::set_backend(nullptr);
    }

    platform::FakeBackend& fake() { return fake_; }
    std::string row_text(int row) const { return fake_.row_trim(row); }
    void put_text(int row, const char* text) {
        scr_goto(0, row, true);
        scr_puts(text, true);
    }
    // Tables of the given capacities with Root, as set_limits leaves them.
    void allocate(uint32_t files, uint32_t subdirs, uint32_t disks) {
        settings.max_files = files;
        settings.max_subdirs = subdirs;
        settings.max_disks = disks;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
    }

private:
    static void reset_all() { reset_program_state(); }

    platform::FakeBackend fake_;
};

}  // namespace tal
