// GIF reader: the fixtures of tests/fixtures/archives/gif (ImageMagick,
// two re-laid out with giflib's gifbuild; identify and gifbuild -d in
// LISTING.txt) and damaged files.
#include <cstring>

#include "tests/readers/test_lzh_support.h"

namespace tal::test {
namespace {

class GifTest : public ArchiveReaderTest {
protected:
    std::string category() { return catalogue.file_table[archive].category.value_or("(none)"); }
};

// Width and height of the first image descriptor, the size of the last
// colour table read, "monochrome" when identify calls it Bilevel or
// Grayscale (every entry grey).
const std::pair<const char*, const char*> kCases[] = {
    {"MONO2.GIF", "40x30x2, monochrome"},
    {"C16.GIF", "64x48x16"},
    {"C256.GIF", "200x131x256"},
    {"GREY16.GIF", "16x64x16, monochrome"},
    {"SCREEN.GIF", "64x48x16"},             // logical screen 320x200
    {"EXT.GIF", "64x48x16"},                // comment, control and loop extensions first
    {"LOCAL.GIF", "16x64x16, monochrome"},  // grey local table over a 256-colour global one
    {"NOMAP.GIF", "16x64x0"},
};

TEST_F(GifTest, FixturesAreDescribed) {
    for (const auto& [file, text] : kCases) {
        SetUp();
        SCOPED_TRACE(file);
        EXPECT_EQ(run(gifadd, "T:\\GIF\\*.*", file), 0);
        EXPECT_EQ(category(), text);
        EXPECT_EQ(catalogue.file_total, archive + 1);  // no entries added
        EXPECT_FALSE(shown("corrupted")) << screen();
        TearDown();
    }
}

TEST_F(GifTest, DescriptionReplacesTheAutoCategory) {
    settings.auto_category = 1;
    std::strcpy(settings.auto_category_text, "PICTURES");
    EXPECT_EQ(run(gifadd, "T:\\GIF\\*.*", "C16.GIF"), 0);
    EXPECT_EQ(category(), "64x48x16");
}

TEST_F(GifTest, DamagedImagesGetNoCategory) {
    const std::vector<uint8_t> grey = fixture("gif/GREY16.GIF");
    const std::vector<uint8_t> local = fixture("gif/LOCAL.GIF");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut in the extension block", fixture("gif/CUTEXT.GIF")},
        {"not GIF",
         [&] {
             auto b = grey;
             b[0] = 'J';
             return b;
         }()},
        {"shorter than the screen descriptor", std::vector<uint8_t>(grey.begin(), grey.begin() + 12)},
        {"cut in the global table", std::vector<uint8_t>(grey.begin(), grey.begin() + 40)},
        {"trailer instead of an image",
         [&] {
             auto b = std::vector<uint8_t>(grey.begin(), grey.begin() + 61);
             b.push_back(0x3B);
             return b;
         }()},
        {"neither extension nor image",
         [&] {
             auto b = grey;
             b[13 + 48] = 0x00;
             return b;
         }()},
        {"cut in the local table", std::vector<uint8_t>(local.begin(), local.end() - 300)},
        {"cut inside a sub-block",
         [&] {
             auto b = std::vector<uint8_t>(grey.begin(), grey.begin() + 64);
             b.push_back(0xFF);
             return b;
         }()},
    };
    for (Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_bytes(gifadd, c.bytes, "BAD.GIF"), 0);
        EXPECT_EQ(category(), "(none)");
        EXPECT_TRUE(shown("U:\\BAD.GIF is corrupted or not a GIF image")) << screen();
        TearDown();
    }
}

TEST_F(GifTest, UnopenableFileAnswersOne) {
    EXPECT_EQ(run(gifadd, "T:\\GIF\\*.*", "NONE.GIF"), 1);
    EXPECT_TRUE(shown("Unable to open T:\\GIF\\NONE.GIF"));
    EXPECT_EQ(category(), "(none)");
}

TEST_F(GifTest, LowMemoryIsToldAfterStoring) {
    fake.set_free_memory(1000);
    fake.push_keys(" ");
    EXPECT_EQ(run(gifadd, "T:\\GIF\\*.*", "C16.GIF"), 0);
    EXPECT_EQ(category(), "64x48x16");
    EXPECT_TRUE(shown("Almost out of memory, directory partially processed"));
    EXPECT_FALSE(stop_flag);
}

TEST_F(GifTest, RandomDamageEndsQuickly) {
    for (const auto& [file, text] : kCases) corrupt_runs(gifadd, std::string("gif/") + file, 100);
}

}  // namespace
}  // namespace tal::test
