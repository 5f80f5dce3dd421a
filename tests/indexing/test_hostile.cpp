// Damaged images: the scanner must end on every one of them, without a
// crash, whatever the directory entries and chains say.
#include <random>

#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

TEST_F(IndexingTest, CorruptedImagesNeverHangOrCrash) {
    const std::string original = read_file(disks_dir() + "/tree.img");
    ASSERT_EQ(original.size(), 1474560u);
    settings.index_hidden = 1;
    std::mt19937 rng(12345);
    // Boot sector, both FATs, the root directory and the first clusters.
    std::uniform_int_distribution<size_t> where(0, 0x6000);
    std::uniform_int_distribution<int> byte(0, 255), count(1, 64);
    const std::string path = (scratch_dir / "bad.img").string();
    int faulted = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = original;
        for (int n = count(rng); n > 0; --n) bytes[where(rng)] = static_cast<char>(byte(rng));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        platform::drives::reset();
        if (!platform::drives::map_drive('A', path).empty()) continue;
        allocate(3000, 600, 10);
        fake.push_keys(std::string(4, 'k'));  // for any limit message
        list_lines = -100000;                 // no --More-- pauses
        stop_flag = false;
        current_subdir = 0;
        install_crit_handler();
        FILEDIRX("A:\\*.*", LABEL_MODE, false);
        talifl("A:\\", false, false);
        faulted += crit_error != 0;
        remove_crit_handler();
        ASSERT_LE(catalogue.file_total, 3000);
        for (uint16_t i = 1; i < catalogue.subdir_total; ++i)
            ASSERT_LE(catalogue.subdir_names[i]->size(), kMaxDirPath) << "round " << round;
    }
    RecordProperty("faulted", faulted);
}

}  // namespace
}  // namespace tal::test
