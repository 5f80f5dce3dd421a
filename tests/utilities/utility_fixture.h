// Shared pieces of the utilities' tests: a catalogue model with its own
// writer of both database layouts, a loader through the main program's
// reader, models of a split and a join over whole catalogues, and a fixture
// that runs a utility's main on the fake backend with drive C: on a
// temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/database.h"
#include "core/db_stream.h"
#include "files/config_file.h"
#include "files/limits.h"
#include "files/utility_startup.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"

namespace tal::utility_test {

namespace fs = std::filesystem;

struct tdisk {
    std::string name;  // padded to 11 when written
    uint32_t total = 1457664, free = 2048, files = 0;
    // Packed as a DOS date: years since 1980 from bit 9 up, the month in bits 5 to 8, the day in
    // bits 0 to 4. Here that is 14, 6 and 15.
    uint16_t subdirs = 0, date = (14 << 9) | (6 << 5) | 15;
    char boot = 'N';
    // Compares every field, the name included, so "ONE" differs from the padded name a loader
    // returns. Expected catalogues go through normalised() for that reason.
    bool operator==(const tdisk&) const = default;
};
struct tsub {
    uint32_t disk = 0;
    std::string path;
    bool operator==(const tsub&) const = default;
};
// The tests fill this with brace lists, so the order of the fields matters. parent has two
// meanings: for a member it is the index of its archive in files, otherwise an index into subdirs.
struct tfile {
    std::string name, ext;
    uint32_t disk = 0;
    bool member = false;
    uint32_t parent = 0;
    uint32_t size = 100;
    uint16_t date = (12 << 9) | (3 << 5) | 4, time = (10 << 11) | (20 << 5);
    // An absent text and an empty one are different values and are written differently: a single
    // space against 'C' and a newline.
    std::optional<std::string> comment, category;
    bool operator==(const tfile&) const = default;
};
struct tdb {
    std::vector<tdisk> disks;
    // Entry 0 is the root, shared by all disks, so a new model already has one subdirectory and
    // the first one added gets index 1.
    std::vector<tsub> subdirs{{0, "Root"}};
    std::vector<tfile> files;
    bool operator==(const tdb&) const = default;
};

// Lets a failed comparison print readable catalogues. An absent comment or category appears as
// "-".
inline std::ostream& operator<<(std::ostream& os, const tdb& db) {
    os << db.disks.size() << " disks, " << db.subdirs.size() << " subdirs, " << db.files.size() << " files\n";
    for (const tdisk& d : db.disks) os << "  disk '" << d.name << "' files " << d.files << "\n";
    for (const tsub& s : db.subdirs) os << "  sub " << s.disk << " " << s.path << "\n";
    for (const tfile& f : db.files)
        os << "  file " << f.name << "." << f.ext << " d" << f.disk << (f.member ? " m" : "") << " p" << f.parent
           << " c=" << f.comment.value_or("-") << " k=" << f.category.value_or("-") << "\n";
    return os;
}

inline std::string padded(const std::string& name) {
    // Cuts first and pads after, so the result has 11 characters for any input: "DISK000" gains
    // four spaces.
    std::string n = name.substr(0, 11);
    n.resize(11, ' ');
    return n;
}

// The test's own writer of the layout, field by field.
inline std::string write_db(const tdb& db, bool large, const char* version = "5.12") {
    std::string s;
    // Low byte first whatever the host's own order: 0x1234 becomes 34 12. Higher bits are dropped
    // without notice.
    auto u16 = [&](uint32_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    // The two layouts differ in the width of these numbers. In the standard one a count must stay
    // below 65536: 70000 would be written as 4464.
    auto count = [&](uint32_t v) { large ? u32(v) : u16(v); };
    // The width includes at least one closing zero, so 9 bytes hold up to 8 characters. "README"
    // is followed by three zeros.
    auto fixed = [&](const std::string& text, size_t width) {
        std::string f = text.substr(0, width - 1);
        f.resize(width, '\0');
        s += f;
    };
    // A newline ends the text and there is no escape for one, so a text must not contain it.
    // "docs" is written as "Cdocs" and a newline.
    auto field = [&](const std::optional<std::string>& t) {
        if (!t) {
            s += ' ';
        } else {
            s += 'C';
            s += *t;
            s += '\n';
        }
    };
    // Both signatures have the same length, so the version starts at offset 9 in either layout.
    s += large ? "TALLYBIG\n" : "TALLYVOL\n";
    s += version;
    s += '\n';
    count(static_cast<uint32_t>(db.disks.size()));
    count(static_cast<uint32_t>(db.subdirs.size()));
    count(static_cast<uint32_t>(db.files.size()));
    for (const tdisk& d : db.disks) {
        s += padded(d.name);
        u32(d.total);
        u32(d.free);
        count(d.files);
        // Stays at 16 bits in the large layout too, unlike the file count before it.
        u16(d.subdirs);
        u16(d.date);
        s += d.boot;
    }
    for (const tsub& sd : db.subdirs) {
        count(sd.disk);
        s += sd.path;
        s += '\n';
    }
    for (const tfile& f : db.files) {
        fixed(f.name, 9);
        fixed(f.ext, 4);
        u16(f.date);
        u16(f.time);
        u32(f.size);
        // The top bit of the disk number marks an archive member: a member on disk 1 is 0x8001 in
        // the standard layout and 0x80000001 in the large one. Disk numbers must therefore leave
        // that bit free.
        count(f.disk | (f.member ? (large ? 0x80000000u : 0x8000u) : 0));
        count(f.parent);
        field(f.comment);
        field(f.category);
    }
    return s;
}

inline std::string read_file(const fs::path& p) {
    // Binary mode keeps each byte as it is. A file that can't be opened reads as an empty string,
    // so a comparison can't tell a missing file from an empty one.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// Reads a database with the main program's loader (either layout) and
// gives it back as a model; nullopt when the loader refused it.
inline std::optional<tdb> load_with_main_loader(const std::string& dos_path, bool* was_large = nullptr) {
    // These limits leave room for the largest sample loaded, 6000 disks with 42000 files and 6001
    // subdirectories. They are set in the global settings and stay there after the call.
    settings.max_files = 60000;
    settings.max_subdirs = 20000;
    settings.max_disks = 20000;
    release_tables();
    if (!allocate_catalogue()) return std::nullopt;
    make_root();
    free_catalogue();
    // The name goes through the platform layer, so a backend must be set and the drive letter
    // mapped before this is called.
    int handle = platform::dos().file_open(dos_path, platform::OpenMode::read);
    if (handle < 0) return std::nullopt;
    in_stream in;
    in.attach(handle);
    load_info info;
    int rc = read_catalogue(in, info);
    // Closed before the result is judged, so a refused database doesn't leave its handle open.
    platform::dos().file_close(handle);
    if (rc != LOAD_OK || !info.consistent) return std::nullopt;
    if (was_large) *was_large = info.large;
    const Catalogue& c = catalogue;
    tdb db;
    db.subdirs.clear();
    for (uint32_t i = 0; i < c.disk_total; ++i) {
        const disk_entry& e = c.disk_table[i];
        tdisk d;
        // The length is given, so exactly 11 characters are taken, padding included, without
        // looking for a closing zero.
        d.name = std::string(e.name, 11);
        d.total = e.total_bytes;
        d.free = e.free_bytes;
        d.files = e.file_count;
        d.subdirs = static_cast<uint16_t>(e.subdir_count);
        d.date = e.date_indexed;
        d.boot = e.bootable;
        db.disks.push_back(d);
    }
    for (uint32_t j = 0; j < c.subdir_total; ++j)
        db.subdirs.push_back({c.subdir_disks[j], c.subdir_names[j].value_or("")});
    for (uint32_t i = 0; i < c.file_total; ++i) {
        const file_entry& e = c.file_table[i];
        tfile f;
        f.name = e.name;
        f.ext = e.ext;
        // The loaded entry gives the disk number and the member mark separately, undoing the
        // single number that write_db packs them into.
        f.disk = e.disk_index();
        f.member = e.is_member();
        f.parent = e.parent;
        f.size = e.size;
        f.date = e.date;
        f.time = e.time;
        // Copied into the model's own string, so the result stays valid when the next load
        // releases the tables.
        if (e.comment.has_value()) f.comment = std::string(e.comment.view());
        if (e.category.has_value()) f.category = std::string(e.category.view());
        db.files.push_back(f);
    }
    return db;
}

// Disk names as the loader gives them back (padded).
inline tdb normalised(tdb db) {
    for (tdisk& d : db.disks) d.name = padded(d.name);
    return db;
}

// A split as whole catalogues: each output keeps its own disks in order and
// every reference is looked up in old-to-new maps.
inline std::pair<tdb, tdb> model_cut(const tdb& db, const std::vector<uint8_t>& dest) {
    // dest has one entry per disk, 0 or 1, which picks the output. With {0, 1, 0}, disks 0 and 2
    // become 0 and 1 of the first output, and disk 1 becomes 0 of the second.
    tdb out[2];
    std::map<uint32_t, uint32_t> disk_map, sub_map, file_map;
    for (uint32_t d = 0; d < db.disks.size(); ++d) {
        disk_map[d] = static_cast<uint32_t>(out[dest[d]].disks.size());
        out[dest[d]].disks.push_back(db.disks[d]);
    }
    // Starts at 1 because each output already has its own root. The size before the push is the
    // new index, so the first subdirectory of an output gets 1.
    for (uint32_t j = 1; j < db.subdirs.size(); ++j) {
        tdb& o = out[dest[db.subdirs[j].disk]];
        sub_map[j] = static_cast<uint32_t>(o.subdirs.size());
        o.subdirs.push_back({disk_map[db.subdirs[j].disk], db.subdirs[j].path});
    }
    for (uint32_t i = 0; i < db.files.size(); ++i) {
        tfile f = db.files[i];
        tdb& o = out[dest[f.disk]];
        // Entered before the parent is looked up, and an archive must come before its members:
        // at() throws for one not seen yet.
        file_map[i] = static_cast<uint32_t>(o.files.size());
        if (f.member)
            f.parent = file_map.at(f.parent);
        else if (f.parent != 0)
            f.parent = sub_map.at(f.parent);
        // Changed last, as the choice of output above needs the old disk number.
        f.disk = disk_map[f.disk];
        o.files.push_back(f);
    }
    return {normalised(out[0]), normalised(out[1])};
}

inline tdb model_join(const tdb& a, const tdb& b, const std::optional<std::string>& cat_a = std::nullopt,
                      const std::optional<std::string>& cat_b = std::nullopt) {
    tdb out = a;
    // The root of b is not carried over, so its subdirectories shift by one less than a has. If a
    // is two sample disks, with 3 subdirectories and 14 files, then b's subdirectory 1 becomes 3
    // and its file 2 becomes 16.
    const uint32_t disks = static_cast<uint32_t>(a.disks.size()), files = static_cast<uint32_t>(a.files.size()),
                   subs = static_cast<uint32_t>(a.subdirs.size()) - 1;
    for (tfile& f : out.files)
        if (!f.category && cat_a) f.category = cat_a;
    out.disks.insert(out.disks.end(), b.disks.begin(), b.disks.end());
    for (size_t j = 1; j < b.subdirs.size(); ++j) out.subdirs.push_back({b.subdirs[j].disk + disks, b.subdirs[j].path});
    for (tfile f : b.files) {
        f.disk += disks;
        // Members are tested first because their parent 0 means file 0, which must shift as well.
        // For other files 0 is the root, which stays 0.
        if (f.member)
            f.parent += files;
        else if (f.parent != 0)
            f.parent += subs;
        if (!f.category && cat_b) f.category = cat_b;
        out.files.push_back(f);
    }
    return normalised(out);
}

// A catalogue of `disks` disks: each with a subdirectory, a root file, a
// file in the subdirectory, an archive with two members; comments and
// categories on some.
inline tdb sample_db(uint32_t disks, const char* prefix = "DISK") {
    tdb db;
    for (uint32_t d = 0; d < disks; ++d) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%03u", prefix, d);
        tdisk disk;
        disk.name = name;
        // Counts README, PACK, its two members and MAIN. The two .ID records are left out, so each
        // disk adds seven records but claims five files.
        disk.files = 5;
        disk.subdirs = 1;
        disk.free = 1000 * (d % 7);
        // The day runs from 1 to 28, so it is valid in any month however many disks are made.
        disk.date = static_cast<uint16_t>((10 << 9) | (1 << 5) | (1 + d % 28));
        db.disks.push_back(disk);
        uint32_t sub = static_cast<uint32_t>(db.subdirs.size());
        db.subdirs.push_back({d, "\\DIR" + std::to_string(d)});
        db.files.push_back({"", "ID", d, false, 0, 0, 0, 0, "disk " + std::to_string(d), std::nullopt});
        db.files.push_back({"README", "TXT", d, false, 0, 120, 1, 2, std::nullopt, "docs"});
        // Taken just before the push, so it is the index PACK is about to get: 2 on the first
        // disk, 9 on the second.
        uint32_t archive = static_cast<uint32_t>(db.files.size());
        db.files.push_back({"PACK", "ZIP", d, false, 0, 5000, 0, 0, std::nullopt, std::nullopt});
        db.files.push_back({"A", "C", d, true, archive, 10, 0, 0, std::nullopt, std::nullopt});
        db.files.push_back({"B", "H", d, true, archive, 20, 1, 1, "member comment", std::nullopt});
        // With this record both the root and the subdirectory of each disk have their .ID entry,
        // so taltag finds none to add to a sample.
        db.files.push_back({"", "ID", d, false, sub, 0, 0, 0, std::nullopt, std::nullopt});
        db.files.push_back({"MAIN", "EXE", d, false, sub, 30000, 5, 6, std::nullopt, std::nullopt});
    }
    return db;
}

// Replaces the text of the line being edited and ends it with Enter.
inline void type_name(platform::FakeBackend& fake, const std::string& name) {
    fake.push_key_code(0x7500);  // Ctrl-End: the text goes from the cursor (its start) on
    fake.push_keys(name + "\r");
}

// The fake backend, able to fail the n-th call of one kind.
class CountingFake : public platform::FakeBackend {
public:
    void fail_nth(platform::fake_call call, int n) {
        target_ = call;
        fail_at_ = n;
        seen_ = 0;
    }

protected:
    int injected_fault(platform::fake_call call) override {
        // The count goes up only while a fault is armed and the kind matches. Exactly one call
        // fails: with n = 2 the first passes, the second returns the error, and the third passes
        // again.
        if (fail_at_ > 0 && call == target_ && ++seen_ == fail_at_) return 0x0A;  // write fault
        return FakeBackend::injected_fault(call);
    }

private:
    platform::fake_call target_ = platform::fake_call::any;
    int fail_at_ = 0, seen_ = 0;
};

class UtilityTest : public ::testing::Test {
public:
    CountingFake fake;
    fs::path dir;
    size_t unread_keys = 0;  // keys the last run left unread

    void SetUp() override {
        platform::set_backend(&fake);
        reset_program_state();
        reset_utility_startup();
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("tal_utilities_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
        // A configuration file, so start-up asks nothing.
        set_start_defaults();
        out_stream cnf;
        encode_config(cnf);
        write_file(dir / "TALLYVOL.CNF", cnf.buf);
        reset_program_state();
        // Mapped again after the reset, as run() also does after its own, so C: leads to the
        // folder whatever the reset did to the drives.
        ASSERT_EQ(platform::drives::map_drive('C', dir.string()), "");
    }
    void TearDown() override {
        reset_program_state();
        reset_utility_startup();
        // The backend is a member of this fixture, so it is detached before the object is
        // destroyed and no pointer to it stays behind.
        platform::set_backend(nullptr);
        fs::remove_all(dir);
    }

    // Runs a utility's main with arguments; the exit status.
    // The program starts from tallyvol's initial state; keys it leaves
    // unread are dropped.
    int run(int (*main_fn)(int, char**), std::vector<std::string> args) {
        reset_program_state();
        reset_utility_startup();
        EXPECT_EQ(platform::drives::map_drive('C', dir.string()), "");
        // Its destructor does the work, so the keys are counted and dropped on every way out,
        // including the return from the catch block and an exception not caught here.
        struct drain {
            platform::FakeBackend& f;
            size_t& unread;
            ~drain() {
                unread = f.keys_pending();
                while (f.keys_pending() > 0) f.con_in_nowait();
            }
        } leftover{fake, unread_keys};
        // The pointers lead into args, which is this function's own copy, so the program may write
        // to them. The closing null follows the convention for main and is not in the count.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        try {
            main_fn(static_cast<int>(args.size()), argv.data());
        } catch (const platform::FakeExit& e) {
            // The fake backend turns a program's exit into this exception, which makes it the
            // normal end of a run.
            return e.status;
        }
        ADD_FAILURE() << "the program returned without exiting";
        // Differs from both statuses the tests expect, 0 and 1, so the caller's check fails as
        // well.
        return -1;
    }

    // The names in the folder, sorted.
    std::vector<std::string> files_here() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before a test compares
        // them with its list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace tal::utility_test
