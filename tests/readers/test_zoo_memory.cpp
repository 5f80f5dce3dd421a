// Out of memory while a reader stores a text: the ZOO member comment and
// the GIF description. The catalogue's text pool is limited, so only the
// text under test fails.
#include "tests/readers/test_lzh_support.h"

namespace tal::test {
namespace {

class ReaderMemoryTest : public ArchiveReaderTest {
protected:
    void TearDown() override {
        catalogue.texts.limit = std::numeric_limits<size_t>::max();
        ArchiveReaderTest::TearDown();
    }
};

// COMMENTS.ZOO: the archive comment (18 characters) and the first member's
// (32) are stored, 2 + 20 + 34 pool bytes; the third member's comment of 64
// characters does not fit below 100.
TEST_F(ReaderMemoryTest, ZooCommentCopyFailing) {
    settings.extract_comments = 1;
    fake.push_keys(" ");
    catalogue.texts.limit = 100;
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "COMMENTS.ZOO"), 0);
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].comment, "A member comment  with two lines");
    EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "Line one  Line two");
    EXPECT_TRUE(shown("Out of memory in zooadd"));
    EXPECT_FALSE(stop_flag);  // the scan goes on with the next file
}

// "16x64x16, monochrome" is 20 characters: 22 pool bytes.
TEST_F(ReaderMemoryTest, GifDescriptionCopyFailing) {
    fake.push_keys(" ");
    catalogue.texts.limit = 20;
    EXPECT_EQ(run(gifadd, "T:\\GIF\\*.*", "LOCAL.GIF"), 0);
    EXPECT_FALSE(catalogue.file_table[archive].category.has_value());
    EXPECT_TRUE(shown("Out of memory in gifadd"));
    EXPECT_FALSE(stop_flag);
}

}  // namespace
}  // namespace tal::test
