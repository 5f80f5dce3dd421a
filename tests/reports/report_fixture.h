// Common set-up of the report tests: the program's initial state on the
// fake backend (VGA screen, 25 x 80), a small catalogue written straight into
// the tables, drive A: a fresh host folder, and helpers that run a listing
// to a disk or export file and read it back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/filenames.h"
#include "core/subset_store.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "reports/listing.h"
#include "reports/output.h"
#include "tests/support/fresh_state.h"

namespace tal::test {

// The fake backend, keeping a copy of the screen each time the program
// waits for a key (the second byte of an extended key excepted). With
// hold_keys, keys are only "typed" when the program waits, so polling
// during output never takes them ahead.
class WatchedFake : public platform::FakeBackend {
public:
    bool hold_keys = false;
    std::vector<std::string> snaps;

    uint8_t con_in_wait() override {
        if (!after_prefix_) snaps.push_back(screen_text());
        uint8_t byte = FakeBackend::con_in_wait();
        after_prefix_ = byte == 0 && !after_prefix_;
        return byte;
    }
    int con_in_nowait() override { return hold_keys ? -1 : FakeBackend::con_in_nowait(); }

private:
    bool after_prefix_ = false;
};

class ReportTest : public ::testing::Test {
protected:
    WatchedFake fake;
    std::filesystem::path dir;

    void SetUp() override {
        fresh_state(fake);
        int16_t method = METHOD_VGA;
        display_setup(&method);
        scr_clear(true);
        char templ[] = "/tmp/tal_reports_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_EQ(platform::drives::map_drive('A', dir.string()), "");
        settings.max_files = 2000;
        settings.max_subdirs = 20;
        settings.max_disks = 10;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        db_name = "C:\\DATA\\tallyvol.dir";
        today[0] = 94, today[1] = 6, today[2] = 15;
    }
    void TearDown() override {
        reset_program_state();
        platform::set_backend(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    uint32_t add_disk(const char* name) {
        disk_entry& d = catalogue.disk_table[catalogue.disk_total];
        std::snprintf(d.name, sizeof d.name, "%-11.11s", name);
        return catalogue.disk_total++;
    }
    uint32_t add_subdir(const char* name, uint32_t disk) {
        catalogue.subdir_names[catalogue.subdir_total] = std::string(name);
        catalogue.subdir_disks[catalogue.subdir_total] = disk;
        return catalogue.subdir_total++;
    }
    // A file (member: parent is the archive's entry) dated y-m-d h:mi:s.
    uint32_t add_file(const char* name, const char* ext, uint32_t size, uint32_t disk, uint32_t parent,
                      bool member = false, const char* comment = nullptr, const char* category = nullptr, int y = 1991,
                      int m = 4, int d = 28, int h = 13, int mi = 5, int s = 8) {
        if (catalogue.file_total + 1 >= catalogue.cap_files) {
            ADD_FAILURE() << "the test catalogue is full";
            return 0;
        }
        file_entry& f = catalogue.file_table[catalogue.file_total];
        f = file_entry{};
        // Cut to the fields; the entry was zeroed, so the NUL is there.
        std::memcpy(f.name, name, strnlen(name, sizeof f.name - 1));
        std::memcpy(f.ext, ext, strnlen(ext, sizeof f.ext - 1));
        f.size = size;
        f.disk = disk | (member ? MEMBER_FLAG : 0);
        f.parent = parent;
        f.date = packed_date(y, m, d);
        f.time = packed_time(h, mi, s);
        if (comment) f.comment = comment;
        if (category) f.category = category;
        return catalogue.file_total++;
    }
    uint32_t add_id(uint32_t disk, uint32_t subdir, const char* comment = nullptr) {
        return add_file("", "ID", 0, disk, subdir, false, comment);
    }
    // The subset: every entry in catalogue order.
    uint32_t select_all() {
        for (uint32_t i = 0; i < catalogue.file_total; ++i) subset_index[i] = i;
        return catalogue.file_total;
    }

    std::string host_file(const std::string& leaf) {
        std::ifstream in(dir / leaf, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // CR LF line ends back to "\n"; a bare LF or CR shows as "<LF>" / "<CR>".
    static std::string from_dos(const std::string& bytes) {
        std::string out;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                out += '\n';
                ++i;
            } else if (bytes[i] == '\n') {
                out += "<LF>";
            } else if (bytes[i] == '\r') {
                out += "<CR>";
            } else {
                out += bytes[i];
            }
        }
        return out;
    }

    // Mode 3 to the disk file A:\OUT.TXT without headers; the file's text.
    std::string list_to_disk(uint32_t count, bool headers = false, int first_key = 0,
                             first_key_test changed = nullptr) {
        fake.push_keys(std::string("D") + "A:\\OUT.TXT\r" + (headers ? "Y" : "N"));
        if (settings.left_margin != 0) fake.push_keys(headers ? "\r" : "N");
        EXPECT_EQ(list_subset(3, nullptr, count, first_key, changed), 0);
        EXPECT_EQ(fake.keys_pending(), 0u);
        return from_dos(host_file("OUT.TXT"));
    }
    // Mode 3 to the export file A:\OUT.TXT.
    std::string export_to_file(uint32_t count, char separator, bool quotes) {
        fake.push_keys(std::string("E") + separator + (quotes ? "Y" : "N") + "A:\\OUT.TXT\r");
        EXPECT_EQ(list_subset(3, nullptr, count, 0, nullptr), 0);
        EXPECT_EQ(fake.keys_pending(), 0u);
        return from_dos(host_file("OUT.TXT"));
    }
};

}  // namespace tal::test
