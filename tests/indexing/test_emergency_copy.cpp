// The emergency copy taken at any moment of an indexing run: at every key
// the run waits for, a SIGTERM would write it, and it must load with every
// disk committed so far and nothing of the disk under way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/emergency.h"
#include "core/database.h"
#include "core/filenames.h"
#include "tests/core/test_database_support.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

struct snapshot {
    std::vector<std::string> committed;  // disk names at that moment
    int written = -1;                    // write_emergency_copy's result
    std::string bytes;
    std::string screen;
};

// Writes the emergency copy before each key the program waits for.
class SnapshotBackend : public platform::FakeBackend {
public:
    std::string host_copy;  // where the copy lands
    std::vector<snapshot> taken;

    uint8_t con_in_wait() override {
        take();
        return FakeBackend::con_in_wait();
    }
    uint16_t bios_read_key() override {
        take();
        return FakeBackend::bios_read_key();
    }

private:
    void take() {
        snapshot s;
        for (uint16_t i = 0; i < catalogue.disk_total; ++i) s.committed.emplace_back(catalogue.disk_table[i].name);
        s.written = write_emergency_copy();
        s.bytes = testing_support::read_host_file(host_copy);
        std::filesystem::remove(host_copy);
        s.screen = screen_text();
        taken.push_back(std::move(s));
    }
};

class EmergencyDuringIndexing : public IndexingTest {
protected:
    SnapshotBackend snap;

    void SetUp() override {
        IndexingTest::SetUp();
        platform::set_backend(&snap);
        int16_t method = METHOD_DOS;
        display_setup(&method);
        scr_clear(true);
        db_name = "C:" + scratch_dir.string() + "/T.DIR";
        snap.host_copy = (scratch_dir / "T.SAV").string();
    }
    void TearDown() override {
        platform::set_backend(&fake);
        IndexingTest::TearDown();
    }

    // Every copy loads into a fresh catalogue with exactly the disks that
    // were committed when it was written; none is written while nothing is.
    void expect_every_copy_loads() {
        ASSERT_FALSE(snap.taken.empty());
        for (const snapshot& s : snap.taken) {
            SCOPED_TRACE(s.screen.substr(s.screen.size() > 300 ? s.screen.size() - 300 : 0));
            if (s.committed.empty()) {
                EXPECT_EQ(s.written, 1);
                EXPECT_TRUE(s.bytes.empty());
                continue;
            }
            ASSERT_EQ(s.written, 0);
            allocate(3000, 600, 100);
            load_info info;
            ASSERT_EQ(testing_support::load_bytes(s.bytes, info), LOAD_OK)
                << "nv, ns, nf = " << info.nv << ", " << info.ns << ", " << info.nf;
            std::vector<std::string> names;
            for (uint16_t i = 0; i < catalogue.disk_total; ++i) names.emplace_back(catalogue.disk_table[i].name);
            EXPECT_EQ(names, s.committed);
            // Every row belongs to a disk in the file.
            for (uint16_t i = 0; i < catalogue.file_total; ++i)
                EXPECT_LT(catalogue.file_table[i].disk_index(), catalogue.disk_total);
        }
    }
    bool seen(const char* text) const {
        for (const snapshot& s : snap.taken)
            if (s.screen.find(text) != std::string::npos && !s.committed.empty()) return true;
        return false;
    }
};

TEST_F(EmergencyDuringIndexing, BetweenDisksAtTheNameQuestionAndTheDiskErrorQuestion) {
    map('A', std::string(TAL_SOURCE_DIR) + "/samples/disk*.img");
    // Three disks through the changer, the third named by hand; then the
    // empty drive's retry question.
    snap.push_keys(
        " "
        " "
        " E"
        "letters\r"
        " n");
    EXPECT_EQ(diskadd(DISKADD_INDEX), 1);
    EXPECT_EQ(catalogue.disk_total, 3);
    EXPECT_EQ(snap.keys_pending(), 0u);
    EXPECT_TRUE(seen("Enter option L,E,D,ENTER:"));
    EXPECT_TRUE(seen("Hit Y to retry, N to cancel operation:"));
    expect_every_copy_loads();
}

TEST_F(EmergencyDuringIndexing, AtTheLimitMessageInTheMiddleOfADisk) {
    // Room for the first disk and part of the second.
    platform::set_backend(&fake);
    map_image('A', "tree.img");
    index_one();
    const uint16_t first_disk_rows = catalogue.file_total;
    platform::set_backend(&snap);
    allocate(first_disk_rows + 4, 600, 10);
    snap.taken.clear();
    map_image('A', "tree.img");
    map_image('B', "deep.img");
    settings.index_drive_2 = drive_setting{};
    settings.index_drive_2.root[0] = settings.index_drive_2.pattern[0] = 'B';
    // The limit ends the second disk where it is, and it is committed so.
    snap.push_keys(
        " "
        " "
        "k"
        "k");
    diskadd(DISKADD_INDEX);
    EXPECT_EQ(catalogue.disk_total, 2);
    EXPECT_EQ(snap.keys_pending(), 0u) << snap.screen_text();
    EXPECT_TRUE(seen("Reached limit of")) << snap.screen_text();
    expect_every_copy_loads();
}

}  // namespace
}  // namespace tal::test
