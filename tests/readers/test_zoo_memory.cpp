// Out of memory while a reader copies a text: the ZOO member comment and
// the GIF description. Allocations of one chosen size fail while armed, so
// only the copy under test fails.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/readers/test_lzh_support.h"

namespace {
std::atomic<size_t> failing_size{0};
}

// The replacement pair is malloc and free on both sides; GCC cannot see
// that once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t n) {
    if (n != 0 && n == failing_size.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace tal::test {
namespace {

class ReaderMemoryTest : public ArchiveReaderTest {
protected:
    void TearDown() override {
        failing_size = 0;
        ArchiveReaderTest::TearDown();
    }
};

// COMMENTS.ZOO: the archive comment (18 characters) and the first member's
// are stored; the third member's comment of 64 characters needs 65 bytes.
TEST_F(ReaderMemoryTest, ZooCommentCopyFailing) {
    settings.extract_comments = 1;
    fake.push_keys(" ");
    failing_size = 65;
    EXPECT_EQ(run(zooadd, "T:\\ZOO\\*.*", "COMMENTS.ZOO"), 0);
    failing_size = 0;
    std::vector<MemberRow> rows = members();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].comment, "A member comment  with two lines");
    EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "Line one  Line two");
    EXPECT_TRUE(shown("Out of memory in zooadd"));
    EXPECT_FALSE(stop_flag);  // the scan goes on with the next file
}

// "16x64x16, monochrome" is 20 characters: a copy of 21 bytes.
TEST_F(ReaderMemoryTest, GifDescriptionCopyFailing) {
    fake.push_keys(" ");
    failing_size = 21;
    EXPECT_EQ(run(gifadd, "T:\\GIF\\*.*", "LOCAL.GIF"), 0);
    failing_size = 0;
    EXPECT_FALSE(catalogue.file_table[archive].category.has_value());
    EXPECT_TRUE(shown("Out of memory in gifadd"));
    EXPECT_FALSE(stop_flag);
}

}  // namespace
}  // namespace tal::test
