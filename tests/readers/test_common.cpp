#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "readers/common.h"
#include "test_lzh_support.h"

namespace tal::test {
namespace {

TEST(TidyText, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Line one\r\nLine two", "Line one  Line two"},
        {"  \t\r\nlead", "lead"},
        {"a b", "a b"},
        {"a  b", "a  b"},
        {"a \x01\x7f\xff b", "a  b"},
        {"end \r\n", "end  "},
        {"end.", "end."},
        {"\x80\xe9\xfe", "\x80\xe9\xfe"},
        {" \r\n ", ""},
        {"", ""},
        {"x\ty", "x y"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        tidy_text(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(StoreComment, TidiesCutsAndDropsEmptyText) {
    struct Case {
        std::string in;
        int length;
        const char* out;  // nullptr: no comment
    };
    const std::string hundred(100, 'h');
    const Case cases[] = {
        {"Line one\r\nLine two", 18, "Line one  Line two"},
        {"Line one\r\nLine two", 8, "Line one"},
        {hundred, 100, nullptr},  // checked below
        {std::string(63, 'a') + "  b", 66, nullptr},
        {" \r\n\t ", 5, nullptr},
        {"", 0, nullptr},
        {"trailing   ", 11, "trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char buf[600];
        std::memset(buf, 'z', sizeof buf);
        std::memcpy(buf, c.in.data(), c.in.size());
        file_entry e;
        EXPECT_EQ(store_comment(buf, e, c.length), 0);
        if (c.in == hundred) {
            EXPECT_EQ(e.comment.value_or(""), std::string(64, 'h'));
        } else if (c.in.size() == 66) {
            EXPECT_EQ(e.comment.value_or(""), std::string(63, 'a'));  // cut at 64, blank dropped
        } else if (c.out == nullptr) {
            EXPECT_FALSE(e.comment.has_value());
        } else {
            EXPECT_EQ(e.comment.value_or(""), c.out);
        }
    }
}

class ReaderDispatch : public ArchiveReaderTest {};

TEST_F(ReaderDispatch, FirstActiveRowInTableOrder) {
    const char* patterns[] = {"ARC", "ARK", "LBR", "LZH", "LZS", "PAK", "PKA", "ZIP", "ZOO", "A??", "GIF"};
    for (int i = 0; i < READER_COUNT; ++i) {
        EXPECT_STREQ(reader_table[i].pattern, patterns[i]);
        EXPECT_EQ(reader_table[i].setting, &settings.reader_flags[i]);
    }
    // All rows NO: nothing is read.
    for (const char* ext : {"ARC", "ZIP", "ARJ", "GIF"}) EXPECT_EQ(find_reader(ext), nullptr) << ext;
    for (uint16_t& f : settings.reader_flags) f = 1;
    struct Case {
        const char* ext;
        reader_routine reader;
    };
    const Case cases[] = {
        {"ARC", arcadd}, {"ARK", arcadd}, {"PAK", arcadd}, {"PKA", arcadd},  {"ZIP", zipadd}, {"zip", zipadd},
        {"ARJ", arjadd}, {"A01", arjadd}, {"ASM", arjadd}, {"A", arjadd},    {"LZH", lzhadd}, {"LZS", lzhadd},
        {"ZOO", zooadd}, {"LBR", lbradd}, {"GIF", gifadd}, {"TXT", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const reader_entry* row = find_reader(c.ext);
        EXPECT_EQ(row ? row->reader : nullptr, c.reader) << c.ext;
    }
    // With the ARC row off, an .ARC file goes to the A?? row, which leaves it alone.
    settings.reader_flags[READER_ARC] = 0;
    const reader_entry* row = find_reader("ARC");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->reader, arjadd);
    EXPECT_EQ(run(row->reader, "T:\\ARC\\*.*", "METHODS.ARC"), 0);
    EXPECT_EQ(catalogue.file_total, archive + 1);
    EXPECT_FALSE(shown("corrupted")) << screen();
    // Only comments is a setting of its own, passed through.
    settings.reader_flags[READER_ZIP] = 2;
    EXPECT_EQ(*find_reader("ZIP")->setting, 2);
}

// The buffered input must give exactly the file's bytes for any pattern of
// positions: forward, backward, near and far, inside and across its window.
TEST_F(ReaderDispatch, InputReadsExactBytesAtAnyPosition) {
    std::vector<uint8_t> bytes(3 * ReaderInput::kWindow + 12345);
    std::mt19937 rng(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    std::ofstream(temp / "DATA.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ReaderInput in;
    ASSERT_FALSE(in.open("U:\\NONE.BIN"));
    ASSERT_TRUE(in.open("U:\\DATA.BIN"));
    ASSERT_EQ(in.length(), bytes.size());
    std::vector<uint8_t> got(ReaderInput::kWindow * 2);
    for (int i = 0; i < 3000; ++i) {
        uint64_t pos;
        size_t n;
        switch (i % 4) {
        case 0:
            pos = rng() % bytes.size();
            n = rng() % 64;
            break;
        case 1:
            pos = rng() % bytes.size();
            n = rng() % (ReaderInput::kWindow + 5000);
            break;
        case 2:
            pos = std::min<uint64_t>(bytes.size(), i * 997ull % bytes.size() + 20000);
            n = 46;
            break;
        default:
            pos = bytes.size() - rng() % 100;
            n = 200;
            break;
        }
        size_t want = pos >= bytes.size() ? 0 : std::min<size_t>(n, bytes.size() - pos);
        ASSERT_EQ(in.read_some(pos, got.data(), n), want) << pos << " " << n;
        ASSERT_TRUE(
            std::equal(got.begin(), got.begin() + static_cast<long>(want), bytes.begin() + static_cast<long>(pos)))
            << pos << " " << n;
        EXPECT_EQ(in.read(pos, got.data(), n), want == n);
    }
    // A span larger than the window comes back whole, in one piece.
    size_t n = 0;
    const uint8_t* p = in.fetch(1, bytes.size(), n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, bytes.size() - 1);
    EXPECT_TRUE(std::equal(p, p + n, bytes.begin() + 1));
    EXPECT_FALSE(in.failed());
}

TEST_F(ReaderDispatch, InputReadFaultFailsLikeTheEnd) {
    std::ofstream(temp / "F.BIN", std::ios::binary) << std::string(10000, 'f');
    ReaderInput in;
    ASSERT_TRUE(in.open("U:\\F.BIN"));
    fake.inject_crit(platform::fake_call::file_read, 0x0B, 1);
    uint8_t b[16];
    EXPECT_FALSE(in.read(0, b, sizeof b));
    EXPECT_TRUE(in.failed());
}

#if defined(__SANITIZE_ADDRESS__)
#define TAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAL_ASAN 1
#endif
#endif

// Lengths an archive declares are checked against the file before anything
// is allocated: headers that claim 0xFFFFFFFF bytes fail cleanly with only
// 1 MiB of address space to spare, in which a sound archive still reads.
TEST_F(ReaderDispatch, HugeDeclaredLengthsNeedNoMemory) {
#ifdef TAL_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#else
    // ZIP: end record whose directory is 0xFFFFFFF0 bytes and a comment
    // length of 0xFFFF with no comment there.
    std::vector<uint8_t> zip = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
    // ARC: a member claiming 0xFFFFFFFF bytes of data, then an archive with
    // an extended comment record of 0xFFFFFFFF bytes.
    std::vector<uint8_t> arc1 = {0x1A, 2,    'A',  0,    0, 0, 0, 0, 0, 0, 0,    0,    0,    0,   0,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> arc2 = {0x1A, 0, 0xFE, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    settings.extract_comments = 1;
    EXPECT_EXIT(
        {
            std::ifstream statm("/proc/self/statm");
            unsigned long pages = 0;
            statm >> pages;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = pages * 4096ul + (1ul << 20);
            setrlimit(RLIMIT_AS, &limit);
            // A sound archive still reads in that space.
            run(zipadd, "T:\\ZIP\\*.*", "PLAIN.ZIP");
            if (members().size() != 2) std::exit(4);
            run_bytes(zipadd, zip, "HUGE.ZIP");
            run_bytes(arcadd, arc1, "HUGE1.ARC");
            run_bytes(arcadd, arc2, "HUGE2.ARC");
            bool ok = members().empty() || members().size() == 1;
            std::exit(ok && shown(" is corrupted or not a ZIP archive") && shown(" is corrupted or not an ARC archive")
                          ? 0
                          : 3);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace tal::test
