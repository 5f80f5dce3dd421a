// A small fixed catalogue for the selection and sort tests, keys scripted in,
// and a log of every screen the dialogue showed while it waited for a key
// (the option dialogue clears the screen when it starts again).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/list_node.h"
#include "core/names.h"
#include "core/subset_store.h"
#include "platform/clock.h"
#include "platform/fake_backend.h"
#include "selection/select_files.h"
#include "selection/sort_keys.h"
#include "tests/support/fresh_state.h"

namespace tal::test {

// Keys typed ahead stay out of the keyboard's no-wait read, so "What?"
// empties only the type-ahead buffer and the script goes on.
class LoggingBackend : public platform::FakeBackend {
public:
    std::string log;
    uint8_t con_in_wait() override {
        log += screen_text();
        log += "\n----\n";
        return FakeBackend::con_in_wait();
    }
    int con_in_nowait() override { return -1; }
};

// One step of a key script: a key code or a run of typed characters.
struct K {
    std::vector<uint16_t> codes;
    K(uint16_t code) : codes{code} {}
    K(const char* text) {
        for (; *text; ++text) codes.push_back(static_cast<uint8_t>(*text));
    }
};
using Script = std::vector<K>;

struct entry_spec {
    const char* name;  // "NAME.EXT"; ".ID" for an .ID entry
    uint32_t disk;
    int member_of;  // file index of the archive, or -1
    uint32_t subdir;
    uint32_t size;
    uint16_t date;
    const char* comment;   // nullptr: none
    const char* category;  // nullptr: none
};

class SelectionTest : public ::testing::Test {
protected:
    LoggingBackend fake;

    void SetUp() override {
        fresh_state(fake);
        int16_t method = METHOD_VGA;
        display_setup(&method);
        settings.max_files = 400;
        settings.max_subdirs = 16;
        settings.max_disks = 16;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
    }
    void TearDown() override {
        reset_program_state();
        platform::set_backend(nullptr);
    }

    void add_disk(const char* name, uint16_t date, uint32_t free_bytes = 0) {
        disk_entry& d = catalogue.disk_table[catalogue.disk_total++];
        std::snprintf(d.name, sizeof d.name, "%-11s", name);
        d.date_indexed = date;
        d.free_bytes = free_bytes;
    }
    void add_subdir(const char* name, uint32_t disk) {
        catalogue.subdir_names[catalogue.subdir_total] = std::string(name);
        catalogue.subdir_disks[catalogue.subdir_total++] = disk;
    }
    uint32_t add_file(const entry_spec& s) {
        const uint32_t i = catalogue.file_total++;
        file_entry& e = catalogue.file_table[i];
        if (std::strcmp(s.name, ".ID") == 0) {
            std::strcpy(e.ext, "ID");
        } else {
            split_name(s.name, e.name, e.ext);
        }
        e.disk = s.disk | (s.member_of >= 0 ? MEMBER_FLAG : 0);
        e.parent = s.member_of >= 0 ? static_cast<uint32_t>(s.member_of) : s.subdir;
        e.size = s.size;
        e.date = s.date;
        if (s.comment) e.comment = s.comment;
        if (s.category) e.category = s.category;
        catalogue.disk_table[s.disk].file_count++;
        return i;
    }

    // Disks ABC, ABD and XBCX; \DOCS on ABC, \GAMES on ABD.
    void fixed_catalogue() {
        add_disk("ABC", packed_date(1990, 5, 1));
        add_disk("ABD", packed_date(1993, 1, 1));
        add_disk("XBCX", packed_date(1996, 7, 7));
        add_subdir("\\DOCS", 0);
        add_subdir("\\GAMES", 1);
        const entry_spec files[] = {
            {".ID", 0, -1, 0, 0, 0, "Disk of reading", nullptr},                             // 0
            {"README.TXT", 0, -1, 0, 100, packed_date(1990, 1, 1), nullptr, nullptr},        // 1
            {"DATA.ZIP", 0, -1, 0, 5000, packed_date(1991, 2, 3), "archive", nullptr},       // 2
            {"A.TXT", 0, 2, 0, 10, packed_date(1991, 1, 1), nullptr, nullptr},               // 3
            {"B.DOC", 0, 2, 0, 20, packed_date(1991, 1, 2), nullptr, nullptr},               // 4
            {"COMMAND.COM", 0, -1, 0, 10000001, packed_date(1991, 6, 1), nullptr, nullptr},  // 5
            {"PIC.GIF", 0, -1, 1, 2000, packed_date(1992, 1, 1), nullptr, "Images"},         // 6
            {"NOTES.DOC", 1, -1, 2, 0, packed_date(1995, 3, 4), "Read me first", nullptr},   // 7
            {"GAME.EXE", 1, -1, 2, 300000, packed_date(1995, 3, 4), nullptr, nullptr},       // 8
            {".ID", 1, -1, 2, 0, 0, nullptr, "games"},                                       // 9
            {"OLD.ARJ", 2, -1, 0, 700, packed_date(1996, 1, 1), nullptr, nullptr},           // 10
            {"X.BAS", 2, 10, 0, 30, packed_date(1996, 1, 1), nullptr, nullptr},              // 11
            {"TEST.A01", 2, -1, 0, 40, packed_date(1996, 1, 1), nullptr, nullptr},           // 12
        };
        for (const entry_spec& f : files) add_file(f);
        list_free(settings.exception_list);
        list_append(settings.exception_list, "COMMAND", "COM");
    }

    void keys(const Script& script) {
        for (const K& k : script) {
            for (uint16_t c : k.codes) fake.push_key_code(c);
        }
    }
    std::vector<uint32_t> subset() const {
        return std::vector<uint32_t>(subset_index.begin(), subset_index.begin() + subset_count);
    }
    void set_subset(const std::vector<uint32_t>& entries) {
        std::copy(entries.begin(), entries.end(), subset_index.begin());
        subset_count = static_cast<uint32_t>(entries.size());
    }
    // Everything shown so far: each screen a key was read on, and the last.
    std::string shown() const { return fake.log + fake.screen_text(); }
};

inline std::vector<uint32_t> all_but(uint32_t total, std::vector<uint32_t> dropped) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < total; ++i) {
        if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) out.push_back(i);
    }
    return out;
}

}  // namespace tal::test
