// Set-up shared by every test of this folder that runs a reader (those of
// each of the seven readers, of the steps they share, of member names and of
// the scan through the readers): a fake backend, a small catalogue with Root,
// drive T: on the fixture folder and drive U: on a fresh temporary folder
// for archives written by a test.
#pragma once

#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "readers/readers.h"

namespace tal::test {

// One member row as a lister prints it.
struct MemberRow {
    std::string name, ext;
    uint32_t size;
    int year, month, day, hour, minute, second;
    std::string comment;  // empty: none
};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ArchiveReaderTest : public ::testing::Test {
protected:
    platform::FakeBackend fake;
    std::filesystem::path temp;

    void SetUp() override {
        platform::set_backend(&fake);
        reset_program_state();
        settings.max_files = 300;
        settings.max_subdirs = 20;
        settings.max_disks = 5;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        int16_t method = METHOD_VGA;
        display_setup(&method);
        scr_clear(true);
        // Own to this process: tests of the same name in other suites run
        // at the same time in other processes.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        temp = std::filesystem::temp_directory_path() /
               ("tal_readers_" + std::to_string(::getpid()) + "_" + test->test_suite_name() + "_" + test->name());
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(temp);
        ASSERT_EQ(platform::drives::map_drive('T', TAL_FIXTURES "/archives"), "");
        ASSERT_EQ(platform::drives::map_drive('U', temp.string()), "");
    }

    void TearDown() override {
        reset_program_state();
        platform::set_backend(nullptr);
        std::filesystem::remove_all(temp);
    }

    // Records the archive as the scanner does (committed, last entry), then
    // calls the reader. Answers the reader's result.
    int run(reader_routine reader, const std::string& spec, const std::string& name, int setting = 1) {
        file_entry& e = catalogue.file_table[catalogue.file_total];
        e = file_entry{};
        split_name(name.c_str(), e.name, e.ext);
        e.size = 1;
        if (settings.auto_category) e.category = std::string(settings.auto_category_text);
        archive = catalogue.file_total;
        EXPECT_EQ(commit_file(), 0);
        return reader(spec.c_str(), name.c_str(), setting);
    }

    // Writes bytes as U:\name and runs the reader on it.
    int run_bytes(reader_routine reader, const std::vector<uint8_t>& bytes, const std::string& name, int setting = 1) {
        std::ofstream(temp / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return run(reader, "U:\\*.*", name, setting);
    }

    std::vector<uint8_t> fixture(const std::string& rel) {
        return read_bytes(std::filesystem::path(TAL_FIXTURES "/archives") / rel);
    }

    // The members recorded behind the last archive, checking the member
    // flag and parent of each.
    std::vector<MemberRow> members() {
        std::vector<MemberRow> rows;
        for (uint16_t i = archive + 1; i < catalogue.file_total; ++i) {
            const file_entry& e = catalogue.file_table[i];
            EXPECT_TRUE(e.is_member()) << i;
            EXPECT_EQ(e.parent, archive) << i;
            EXPECT_FALSE(e.category.has_value()) << i;
            rows.push_back({e.name, e.ext, e.size, 1980 + (e.date >> 9), (e.date >> 5) & 15, e.date & 31, e.time >> 11,
                            (e.time >> 5) & 63, (e.time & 31) * 2, e.comment.value_or("")});
        }
        return rows;
    }

    std::string screen() { return fake.screen_text(); }
    bool shown(const std::string& text) { return screen().find(text) != std::string::npos; }

    static double thread_seconds() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

    // Corrupts about one byte in a hundred of the file, many times with
    // fixed seeds; every run must end within a second with consistent rows.
    void corrupt_runs(reader_routine reader, const std::string& rel, int runs, int setting = 1) {
        const std::vector<uint8_t> original = fixture(rel);
        ASSERT_FALSE(original.empty()) << rel;
        const std::string name = std::filesystem::path(rel).filename().string();
        for (int seed = 1; seed <= runs; ++seed) {
            std::mt19937 rng(static_cast<uint32_t>(seed));
            std::vector<uint8_t> bytes = original;
            const size_t flips = bytes.size() / 100 + 1;
            for (size_t k = 0; k < flips; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            // A cut file now and then, too.
            if (seed % 7 == 0) bytes.resize(rng() % bytes.size());
            reset_catalogue();
            ASSERT_TRUE(allocate_catalogue());
            make_root();
            stop_flag = false;
            while (fake.keys_pending() < 4) fake.push_keys(" ");
            // The thread's own processor time: a loop spends it, a busy
            // machine that holds the test back does not.
            const double t0 = thread_seconds();
            EXPECT_EQ(run_bytes(reader, bytes, name, setting), 0) << rel << " seed " << seed;
            EXPECT_LT(thread_seconds() - t0, 1.0) << rel << " seed " << seed;
            EXPECT_LT(catalogue.file_total, catalogue.cap_files);
            for (const MemberRow& row : members()) {
                EXPECT_LE(row.name.size(), 8u);
                EXPECT_LE(row.ext.size(), 3u);
                EXPECT_LE(row.comment.size(), 64u);
            }
        }
    }

    uint16_t archive = 0;
};

inline bool operator==(const MemberRow& a, const MemberRow& b) {
    return a.name == b.name && a.ext == b.ext && a.size == b.size && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.comment == b.comment;
}

inline void PrintTo(const MemberRow& r, std::ostream* os) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour, r.minute, r.second);
    *os << r.name << "." << r.ext << " " << r.size << " " << buf << " [" << r.comment << "]";
}

}  // namespace tal::test
