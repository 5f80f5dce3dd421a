// Common set-up of the indexing tests: the fake backend with the DOS screen
// method (so every character written is kept in order), fresh catalogue
// tables, settings and scanner state, images copied to a scratch folder, and
// readers for the mdir and minfo listings committed beside the images.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/subset_store.h"
#include "indexing/crit_error.h"
#include "indexing/diskadd.h"
#include "indexing/scanner.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "tests/support/fresh_state.h"

namespace tal::test {

namespace fs = std::filesystem;

// TAL_FIXTURES has to be a string literal from the build. The images and the listings made from
// them lie side by side in this folder, so a test can pair an image with its listing by name.
inline std::string disks_dir() { return std::string(TAL_FIXTURES) + "/disks"; }

// Reads in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives an
// empty string and no error: read_mdir then returns an empty listing, and minfo_value an empty
// value.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One file line of an mdir listing, in listing order.
struct mdir_file {
    // The same form that IndexingTest::subdir returns, so the two can be compared directly.
    std::string dir;  // catalogue form: "Root", "\UTIL\DOC"
    std::string name, ext;
    uint32_t size = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

struct mdir_listing {
    std::vector<std::string> dirs;  // every directory in listing order, Root first
    std::vector<mdir_file> files;
    std::string label;
    uint32_t free_bytes = 0;
};

// Reads `mdir -/ -a` output: fixed 8+1+3 name columns, then size or <DIR>,
// date, time and an optional long name.
inline mdir_listing read_mdir(const std::string& path) {
    // `dir` is carried from one directory heading to the file lines below it, so the order of the
    // listing decides which folder a file belongs to.
    mdir_listing out;
    std::istringstream in(read_file(path));
    std::string line, dir;
    while (std::getline(in, line)) {
        if (line.rfind(" Volume in drive : is ", 0) == 0) {
            // The searched text is 22 characters long, so the label is all that follows it.
            out.label = line.substr(22);
        } else if (line.rfind("Directory for ::/", 0) == 0) {
            // Cutting at 16 and not 17 keeps the leading slash: "::/UTIL/DOC" becomes "\UTIL\DOC".
            // For the root only "\" is left, which the length test below protects from being
            // popped, so that it can turn into "Root".
            std::string p = line.substr(16);
            dir.clear();
            for (char ch : p) dir += ch == '/' ? '\\' : ch;
            if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
            if (dir == "\\") dir = "Root";
            out.dirs.push_back(dir);
        } else if (line.find(" bytes free") != std::string::npos) {
            std::string digits;
            // Collecting the digits joins a number printed in groups: "1 213 952 bytes free" gives
            // 1213952.
            for (char ch : line)
                if (ch >= '0' && ch <= '9') digits += ch;
            out.free_bytes = static_cast<uint32_t>(std::stoul(digits));
        } else if (line.size() > 23 && line[0] != ' ' && line.rfind("Total", 0) != 0) {
            // Column 8 only separates name and extension. The length test above makes sure that
            // both cuts lie within the line, and the test for a leading blank drops the indented
            // headings and totals.
            std::string name = line.substr(0, 8), ext = line.substr(9, 3);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            while (!ext.empty() && ext.back() == ' ') ext.pop_back();
            // From column 12 on the fields are split at blanks, so the width of the size does not
            // matter. A long name after the time is never read.
            std::istringstream rest(line.substr(12));
            std::string size, date, time;
            rest >> size >> date >> time;
            // This has to come before the size is converted, since std::stoul throws on "<DIR>".
            // Subdirectories are already recorded from their own headings.
            if (size == "<DIR>" || name == "." || name == "..") continue;
            mdir_file f;
            f.dir = dir;
            f.name = name;
            f.ext = ext;
            f.size = static_cast<uint32_t>(std::stoul(size));
            std::sscanf(date.c_str(), "%d-%d-%d", &f.year, &f.month, &f.day);
            std::sscanf(time.c_str(), "%d:%d", &f.hour, &f.minute);
            out.files.push_back(f);
        }
    }
    return out;
}

// Value of "key: number" or key="text" in minfo output.
inline std::string minfo_value(const std::string& path, const std::string& key) {
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        // The key must stand at the start of the line, and the first line that matches wins. A key
        // which begins another, longer key can therefore pick up the wrong line.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (!v.empty() && (v[0] == ':' || v[0] == '=')) v.erase(0, 1);
        while (!v.empty() && v[0] == ' ') v.erase(0, 1);
        // Takes the text between the quotes and keeps blanks inside them, so a padded label stays
        // padded.
        if (!v.empty() && v[0] == '"') v = v.substr(1, v.find('"', 1) - 1);
        return v;
    }
    // Empty also stands for a key that is not there; minfo_total_bytes uses this to choose between
    // the two size fields.
    return {};
}

// Total bytes of a FAT disk as DOS computes them from the boot sector.
inline uint32_t minfo_total_bytes(const std::string& path) {
    // std::stoul reads the leading number and ignores words after it, but throws if the key is
    // absent, which ends the test with an error.
    auto num = [&](const char* key) { return std::stoul(minfo_value(path, key)); };
    unsigned long bps = num("sector size"), spc = num("cluster size"), reserved = num("reserved (boot) sectors");
    unsigned long fats = num("fats"), spf = num("sectors per fat");
    unsigned long roots = num("max available root directory slots");
    std::string small = minfo_value(path, "small size");
    unsigned long sectors = small.empty() ? num("big size") : std::stoul(small);
    // Root slots take 32 bytes each and are rounded up to whole sectors. With 512-byte sectors and
    // 224 slots that is (7168 + 511) / 512 = 14, so 2880 sectors with 1 reserved and 2 FATs of 9
    // leave 2880 - 1 - 18 - 14 = 2847.
    unsigned long data = sectors - reserved - fats * spf - (roots * 32 + bps - 1) / bps;
    // Dividing and multiplying by the cluster size drops sectors at the end that do not fill a
    // cluster. With one sector per cluster, 2847 sectors give 1457664 bytes.
    return static_cast<uint32_t>(data / spc * spc * bps);
}

// Asks the shell, so the answer follows the PATH of the test run. Tests use it to leave out checks
// by outside programs on machines without them.
inline bool have_tool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The exit status is not handed back; a caller who needs it lets the command print it, as with ";
// echo status $?". The result is empty if the command could not be started.
inline std::string run_tool(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The catalogue, the settings and the date are global, so each test relies on SetUp to begin clean
// and on TearDown to leave nothing behind. A typical test maps an image, pushes all keys in
// advance, runs diskadd, and then looks at transcript() and the tables.
class IndexingTest : public ::testing::Test {
protected:
    platform::FakeBackend fake;
    fs::path scratch_dir;

    void SetUp() override {
        test::fresh_state(fake);
        int16_t method = METHOD_DOS;
        display_setup(&method);
        scr_clear(true);
        // A fixed date, year first, so that results do not change with the day of the run.
        today[0] = 94;
        today[1] = 6;
        today[2] = 15;
        allocate(3000, 600, 100);
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tal_indexing_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch_dir = tmpl;
        transcript_start = 0;
    }
    void TearDown() override {
        reset_program_state();
        // The fake is a member of the fixture and goes away with it, so the program must not keep
        // pointing to it.
        platform::set_backend(nullptr);
        // With an error code remove_all does not throw; a folder that cannot be removed does not
        // fail the test.
        std::error_code ec;
        fs::remove_all(scratch_dir, ec);
    }

    // The limits must be in the settings before the tables are allocated, and the root entry needs
    // the tables. Tests call this again halfway to start from an empty catalogue or with small
    // limits; drive mappings are not touched here.
    void allocate(uint32_t files, uint32_t subdirs, uint32_t disks) {
        reset_catalogue();
        settings.max_files = files;
        settings.max_subdirs = subdirs;
        settings.max_disks = disks;
        ASSERT_TRUE(allocate_catalogue());
        make_root();
    }

    // map_drive returns the text of an error, empty on success. The function is void because
    // ASSERT_EQ leaves it with a plain return.
    void map(char letter, const std::string& path) { ASSERT_EQ(platform::drives::map_drive(letter, path), ""); }
    // A writable copy of a committed image.
    std::string copy_image(const std::string& name) {
        fs::path to = scratch_dir / name;
        // Overwriting lets a test copy the same image twice; the second copy is as committed,
        // without labels written to the first.
        fs::copy_file(disks_dir() + "/" + name, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    void map_image(char letter, const std::string& name) { map(letter, copy_image(name)); }

    // Everything written to the console since the last call, without the
    // escape sequences of the colour changes.
    std::string transcript() {
        const std::string& all = fake.con_output();
        std::string out;
        for (size_t i = transcript_start; i < all.size(); ++i) {
            // For "\033[1;31m" the inner loop stops at the "m" and the outer one goes on behind
            // it. A lone escape character is kept.
            if (all[i] == '\033' && i + 1 < all.size() && all[i + 1] == '[') {
                size_t j = i + 2;
                while (j < all.size() && !std::isalpha(static_cast<unsigned char>(all[j]))) ++j;
                i = j;
                continue;
            }
            out += all[i];
        }
        // Moving the mark makes each call use up the text: a test that needs it for several checks
        // must store the result.
        transcript_start = all.size();
        return out;
    }

    // One text per file entry from `first` on: "DIR|NAME.EXT", "DIR|.ID"
    // for .ID entries, "  ARCHIVE>NAME.EXT" for archive members.
    std::vector<std::string> file_rows(uint16_t first = 0) const {
        std::vector<std::string> rows;
        const Catalogue& c = catalogue;
        for (uint16_t i = first; i < c.file_total; ++i) {
            const file_entry& e = c.file_table[i];
            std::string n = std::string(e.name) + (e.ext[0] ? std::string(".") + e.ext : "");
            if (e.is_member()) {
                // The parent of a member is the row of its archive, while the parent of other rows
                // is a subdirectory number. The kind must be tested before `parent` is used.
                const file_entry& a = c.file_table[e.parent];
                rows.push_back("  " + std::string(a.name) + "." + a.ext + ">" + n);
            } else if (e.is_id_entry()) {
                rows.push_back(subdir(e.parent) + "|.ID");
            } else {
                rows.push_back(subdir(e.parent) + "|" + n);
            }
        }
        return rows;
    }
    std::vector<std::string> subdir_rows(uint16_t first = 1) const {
        // Rows start at 1 by default because 0 is the root, which is there before any disk is
        // read.
        std::vector<std::string> rows;
        for (uint16_t i = first; i < catalogue.subdir_total; ++i) rows.push_back(subdir(i));
        return rows;
    }
    std::string subdir(uint16_t i) const {
        // A wrong parent number shows up as "?" in the compared rows instead of reading outside
        // the table.
        if (i >= catalogue.subdir_total || !catalogue.subdir_names[i]) return "?";
        return *catalogue.subdir_names[i];
    }
    int find_file(const std::string& dir, const char* name, const char* ext, bool member = false) const {
        for (uint16_t i = 0; i < catalogue.file_total; ++i) {
            const file_entry& e = catalogue.file_table[i];
            if (e.is_member() != member || std::string(e.name) != name || std::string(e.ext) != ext) continue;
            // For a member the folder is that of its archive, so `dir` means the place of the
            // archive on the disk. An .ID entry is found with an empty name and the extension
            // "ID".
            uint16_t p = member ? catalogue.file_table[e.parent].parent : e.parent;
            if (subdir(p) == dir) return i;
        }
        // An int, so that "not found" differs from every row number. Check it before using it as
        // an index.
        return -1;
    }

    // Indexes the disk in drive A with one press of the space bar.
    int index_one(const std::string& extra_keys = "") {
        // `extra_keys` answer what the disk itself asks, such as "Eone\r" for one without a label.
        // The final "x" declines the next disk, which ends the run with 0.
        fake.push_keys(" " + extra_keys + "x");
        return diskadd(DISKADD_INDEX);
    }

private:
    // Offset into the output of `fake` up to which transcript() has already returned it.
    size_t transcript_start = 0;
};

}  // namespace tal::test
