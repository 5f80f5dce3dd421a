// Shared pieces of the database and configuration file tests: a fake
// backend that fails the n-th call of a chosen file operation, a temporary
// host folder reached as a DOS path on drive C:, and helpers that build a
// catalogue in memory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "core/filenames.h"
#include "core/subset_store.h"
#include "files/config_file.h"
#include "files/database_commands.h"
#include "files/limits.h"
#include "platform/drive_backend.h"
#include "platform/fake_backend.h"

namespace tal::testing_support {

// The calls FaultyBackend counts and can fail, by name: a misspelt one does
// not compile.
enum class file_call {
    // The default of fail_call. No method opens a Watch with it, so nothing matches it and nothing
    // fails.
    none,
    file_open,
    file_write,
    file_sync,
    file_close,
    file_rename,
    file_replace,
    file_remove,
    file_link_or_copy,
    file_mode_like,
    dir_sync
};

inline const char* call_name(file_call c) {
    // Indexed by the enumerator's value, so the names must stand in the order of the enum. A new
    // enumerator needs its name at the same position.
    static const char* const names[] = {
        "none",         "file_open",   "file_write",        "file_sync",      "file_close", "file_rename",
        "file_replace", "file_remove", "file_link_or_copy", "file_mode_like", "dir_sync"};
    return names[static_cast<int>(c)];
}
// Google Test finds this operator through the enum's namespace and prints the name instead of a
// number when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, file_call c) { return out << call_name(c); }

// Fails the `fail_at`-th (0-based) call of the method named `fail_call`.
// `around` runs before and after every call that changes a file (another
// program's save in the middle of one, say); the calls made inside it are
// neither counted nor failed.
class FaultyBackend : public platform::FakeBackend {
public:
    file_call fail_call = file_call::none;
    // Counts start at 0, so -1 matches no call.
    int fail_at = -1;
    std::map<file_call, int> calls;
    std::function<void(file_call call, bool after)> around;

    // Clearing the counts makes `at` relative to this moment: fail(file_call::file_write, 2) lets
    // two writes through and fails the third. Later writes succeed again, because the count has
    // passed 2. The `around` hook stays installed.
    void fail(file_call call, int at) {
        fail_call = call;
        fail_at = at;
        calls.clear();
    }
    // Includes the call that was made to fail. A call not made since the last fail() has no entry
    // and counts as 0.
    int count(file_call call) const {
        auto it = calls.find(call);
        return it == calls.end() ? 0 : it->second;
    }

    int file_open(const std::string& path, platform::OpenMode mode) override {
        // Opening for reading bypasses the Watch: it is not counted, cannot fail here and does not
        // run `around`. Positions for file_open therefore refer to the other modes alone.
        if (mode == platform::OpenMode::read) return FakeBackend::file_open(path, mode);
        Watch w(*this, file_call::file_open);
        if (w.fails) return -platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_open(path, mode);
    }
    long file_write(int handle, const void* buf, size_t n) override {
        Watch w(*this, file_call::file_write);
        // A failed write looks like a short one: for 512 bytes it reports 256, though nothing is
        // passed on to the fake backend. With n of 0 or 1 half would be 0, so an error code is
        // returned instead.
        if (w.fails) return n > 1 ? static_cast<long>(n / 2) : -platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_write(handle, buf, n);
    }
    int file_sync(int handle) override {
        Watch w(*this, file_call::file_sync);
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_sync(handle);
    }
    int file_close(int handle) override {
        Watch w(*this, file_call::file_close);
        // The handle is closed even when the call is to fail, so a simulated error leaves no open
        // handle behind. Only the reported result changes.
        int rc = FakeBackend::file_close(handle);
        return w.fails ? platform::DOSERR_ACCESS_DENIED : rc;
    }
    int file_rename(const std::string& from, const std::string& to) override {
        Watch w(*this, file_call::file_rename);
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_rename(from, to);
    }
    int file_replace(const std::string& from, const std::string& to, const platform::FileIdentity& expected) override {
        Watch w(*this, file_call::file_replace);
        // Returning before the base call means the failed replace itself touches neither file, so
        // a test can check that the old contents are still there.
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_replace(from, to, expected);
    }
    int file_remove(const std::string& path) override {
        Watch w(*this, file_call::file_remove);
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_remove(path);
    }
    int file_link_or_copy(const std::string& target, const std::string& link) override {
        Watch w(*this, file_call::file_link_or_copy);
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_link_or_copy(target, link);
    }
    int file_mode_like(int handle, const platform::FileIdentity& replaced) override {
        Watch w(*this, file_call::file_mode_like);
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::file_mode_like(handle, replaced);
    }
    int dir_sync(const std::string& path) override {
        Watch w(*this, file_call::dir_sync);
        if (w.fails) return platform::DOSERR_ACCESS_DENIED;
        return FakeBackend::dir_sync(path);
    }

private:
    // Scope guard that brackets one backend call: the constructor counts it and runs `around`
    // before it, the destructor runs `around` after it. It must be a named local, so that it lives
    // until the method returns.
    struct Watch {
        Watch(FaultyBackend& b, file_call call) : b(b), call(call), counted(!b.inside_) {
            // Counted and decided before the hook runs, so a hook that calls fail() no longer
            // changes the outcome of the current call, and count() already includes it.
            if (counted) fails = b.hit(call);
            b.run_around(call, false, counted);
        }
        // Runs once the return value has been computed, thus after the base call, and also when
        // the call failed. An exception from the hook would end the program here, as destructors
        // are noexcept by default.
        ~Watch() { b.run_around(call, true, counted); }
        FaultyBackend& b;
        file_call call;
        bool counted;
        bool fails = false;
    };
    bool hit(file_call call) {
        // The old count is this call's 0-based position: with fail_at 2, the third call gets n ==
        // 2 and fails.
        int n = calls[call]++;
        return fail_call == call && n == fail_at;
    }
    void run_around(file_call call, bool after, bool counted) {
        if (!counted || !around) return;
        // While this is set, a Watch made by the hook's own file calls has counted == false. That
        // keeps the hook from calling itself without end and leaves the positions undisturbed.
        inside_ = true;
        around(call, after);
        inside_ = false;
    }
    bool inside_ = false;
};

// A fresh host folder, removed afterwards; dos() names it on drive C:.
class TempDir {
public:
    TempDir() {
        // A plain 8.3 name: a long one gets an alias among the other
        // folders in /tmp, which shifts while parallel runs come and go.
        char tmpl[] = "/tmp/tdXXXXXX";
        const char* made = mkdtemp(tmpl);
        if (made) host_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!host_.empty()) std::filesystem::remove_all(host_, ec);
    }
    const std::string& host() const { return host_; }
    std::string host(const std::string& leaf) const { return host_ + "/" + leaf; }
    // DOS path of a file in the folder.
    std::string dos(const std::string& leaf) const { return "C:" + host_ + "/" + leaf; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(host_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string host_;
};

// Returns an empty string both for an empty file and for one that cannot be opened; host_exists
// tells a missing file apart.
inline std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool host_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The program's initial state.
inline void reset_all() { reset_program_state(); }

// Tables of the given capacities with Root.
inline void allocate(uint32_t files, uint32_t subdirs, uint32_t disks) {
    settings.max_files = files;
    settings.max_subdirs = subdirs;
    settings.max_disks = disks;
    // ASSERT_TRUE needs a void function and returns from this one only: after a failure Root is
    // not made, yet the calling test goes on.
    ASSERT_TRUE(allocate_catalogue());
    make_root();
}

// Fills the next free row and returns its index, the `disk` argument of add_subdir and add_file.
// The capacity given to allocate must leave room.
inline uint32_t add_disk(const char* name, uint32_t total = 362496, uint32_t free = 1024, char bootable = 'N') {
    Catalogue& c = catalogue;
    disk_entry& d = c.disk_table[c.disk_total];
    // Pads or cuts to 11 characters: "ONE" is stored with eight trailing spaces, the form
    // remove_disk is given in the tests.
    std::snprintf(d.name, sizeof d.name, "%-11.11s", name);
    d.total_bytes = total;
    d.free_bytes = free;
    d.date_indexed = packed_date(1991, 4, 28);
    d.bootable = bootable;
    return c.disk_total++;
}

// Returns the row to pass as `parent` to add_file. Root already holds row 0, so the first
// directory added after allocate gets 1.
inline uint32_t add_subdir(uint32_t disk, const char* path) {
    Catalogue& c = catalogue;
    c.subdir_disks[c.subdir_total] = disk;
    c.subdir_names[c.subdir_total] = path;
    return c.subdir_total++;
}

// For a member, `parent` is the row of its archive in the file table; otherwise it is a
// subdirectory row, 0 being Root.
inline uint32_t add_file(const char* name, const char* ext, uint32_t disk, uint32_t parent, bool member = false,
                         std::optional<std::string> comment = std::nullopt,
                         std::optional<std::string> category = std::nullopt, uint32_t size = 1234) {
    Catalogue& c = catalogue;
    file_entry& e = c.file_table[c.file_total];
    e = file_entry{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.ext, sizeof e.ext, "%s", ext);
    e.date = packed_date(1990, 12, 24);
    e.time = packed_time(13, 45, 30);
    e.size = size;
    // The disk index and the member flag share this field, so code comparing disks has to go
    // through disk_index().
    e.disk = disk | (member ? MEMBER_FLAG : 0);
    e.parent = parent;
    e.comment = std::move(comment);
    e.category = std::move(category);
    // Keep the disk's own count in step, as indexing does.
    if (!member && !e.is_id_entry()) ++c.disk_table[disk].file_count;
    return c.file_total++;
}

inline std::string encoded() {
    out_stream out;
    encode_catalogue(out);
    return out.buf;
}

// Loads bytes into the catalogue as gettal's reading part does.
inline int load_bytes(const std::string& bytes, load_info& info) {
    in_stream in;
    in.attach_memory(bytes.data(), bytes.size());
    // A merge adds to the rows already there, so the catalogue is kept in that case.
    if (!info.merge) free_catalogue();
    return read_catalogue(in, info);
}

// Little-endian helpers for writing expected bytes.
inline std::string w16(uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
// Low half first: 0x00010002 becomes the bytes 02 00 01 00.
inline std::string w32(uint32_t v) { return w16(static_cast<uint16_t>(v)) + w16(static_cast<uint16_t>(v >> 16)); }

// Fixture: a faulty fake backend installed and everything in its initial state.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the reset, so that the reset already runs against the fake.
        platform::set_backend(&fake);
        reset_all();
    }
    void TearDown() override {
        reset_all();
        // Comes last, after the reset, and before the fixture destroys `fake`, so the platform
        // layer is not left with a dangling pointer.
        platform::set_backend(nullptr);
    }
    bool screen_has(const std::string& text) const { return fake.screen_text().find(text) != std::string::npos; }

    // Google Test builds a new fixture for each test, so counts, the chosen failure and the hook
    // do not carry over.
    FaultyBackend fake;
};

}  // namespace tal::testing_support
