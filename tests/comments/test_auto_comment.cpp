// The auto-comment step: indexing a demo disk with "Auto-Comment" on opens
// the editor on that disk's entries, and what is typed there is in the
// database saved afterwards.
#include <gtest/gtest.h>

#include "core/database.h"
#include "core/db_stream.h"
#include "tests/indexing/indexing_fixture.h"

namespace tal::test {
namespace {

class AutoCommentTest : public IndexingTest {};

TEST_F(AutoCommentTest, TextsTypedAfterIndexingReachTheSavedDatabase) {
    settings.auto_comment = 1;
    settings.ibm_fkeys = 0;
    const fs::path img = scratch_dir / "disk1.img";
    fs::copy_file(std::string(TAL_SOURCE_DIR) + "/samples/disk1.img", img);
    map('A', img.string());

    fake.push_keys(" ");  // the disk is in the drive
    // The disk's own .ID entry comes first, then COMMAND.COM.
    fake.push_keys("the system disk\rBOOT");
    fake.push_key_code(KEY_F5);
    fake.push_keys("command interpreter");
    fake.push_key_code(KEY_F5);
    fake.push_key_code(KEY_F10);
    fake.push_keys("x");  // no next disk
    ASSERT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_TRUE(catalogue.unsaved_changes);

    const std::string path = (scratch_dir / "CAT.DIR").string();
    ASSERT_EQ(save_catalogue_file(path, false), 0);
    const std::string bytes = read_file(path);
    in_stream in;
    in.attach_memory(bytes.data(), bytes.size());
    free_catalogue();
    load_info info;
    ASSERT_EQ(read_catalogue(in, info), LOAD_OK);
    ASSERT_EQ(catalogue.disk_total, 1u);
    EXPECT_EQ(std::string(catalogue.disk_table[0].name), "SYSTEM DISK");
    const int id = find_file("Root", "", "ID"), command = find_file("Root", "COMMAND", "COM");
    ASSERT_GE(id, 0);
    ASSERT_GE(command, 0);
    EXPECT_EQ(catalogue.file_table[id].comment, "the system disk");
    EXPECT_EQ(catalogue.file_table[id].category, "BOOT");
    EXPECT_EQ(catalogue.file_table[command].comment, "command interpreter");
    EXPECT_EQ(catalogue.file_table[command].category, std::nullopt);  // the copy buffer is only offered
}

// With a disk changer the disk just indexed is still in the drive while its
// entries are commented, so the viewer finds it.
TEST_F(AutoCommentTest, TheViewerReadsTheDiskJustIndexed) {
    settings.auto_comment = 1;
    settings.ibm_fkeys = 0;
    const fs::path changer = scratch_dir / "changer";
    fs::create_directory(changer);
    for (const char* leaf : {"disk1.img", "disk2.img"})
        fs::copy_file(std::string(TAL_SOURCE_DIR) + "/samples/" + leaf, changer / leaf);
    map('A', (changer / "*.img").string());

    fake.push_keys(" ");
    // .ID entry, COMMAND.COM, then AUTOEXEC.BAT is viewed.
    for (uint16_t key : {KEY_F4, KEY_F4, KEY_F9, KEY_F10, KEY_F10}) fake.push_key_code(key);
    fake.push_keys("x");
    ASSERT_EQ(diskadd(DISKADD_INDEX), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
    const std::string shown = transcript();
    EXPECT_NE(shown.find("PROMPT $P$G"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Wrong disk"), std::string::npos);
}

}  // namespace
}  // namespace tal::test
