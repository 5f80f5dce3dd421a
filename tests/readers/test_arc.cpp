/*
 * Runs arcadd on stored, hand-made and damaged ARC archives and compares the member rows it leaves
 * with the expected ones. For archives on disk these come from saved lsar listings, read by
 * lsar_rows(); for the layouts made by ArcBuilder and passed through run_bytes() they stand in the
 * test. The catalogue, the stop flag and the screen are shared between runs, so tests with several
 * runs clear them in between, mostly by fresh(). A damaged archive must keep the members found
 * before the damage and show the kArcCorrupt message.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_lzh_support.h"
#include "tests/support/real_fixtures.h"

namespace tal::test {
namespace {

const char* const kArcCorrupt = " is corrupted or not an ARC archive";

// The members of an lsar -j listing, in order: name split 8.3 as stored,
// size, and the DOS date and time lsar shows (listed with TZ=UTC).
std::vector<MemberRow> lsar_rows(const std::filesystem::path& json) {
    // Goes line by line and is no general JSON parser: it relies on lsar's layout, where member
    // objects open and close at an indent of four blanks. A file that can't be opened gives no
    // rows, so the callers also check the count.
    std::ifstream in(json);
    std::vector<MemberRow> rows;
    std::string line;
    bool inside = false;
    MemberRow row{};
    // Text after the colon, without the closing comma and the quotes. The line must hold a quoted
    // key, a colon and a blank; the calls below pass only lines where a key was found.
    auto value = [](const std::string& l) {
        size_t colon = l.find("\": ");
        std::string v = l.substr(colon + 3);
        if (!v.empty() && v.back() == ',') v.pop_back();
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        return v;
    };
    while (std::getline(in, line)) {
        if (line.find("\"lsarContents\"") != std::string::npos) inside = true;
        if (!inside) continue;
        // Starts from an empty row, so that a key one member lacks does not keep the previous
        // member's value.
        if (line == "    {") row = MemberRow{};
        if (line.find("\"XADFileName\"") != std::string::npos) {
            char name[9], ext[4];
            split_name(value(line).c_str(), name, ext);
            row.name = name;
            row.ext = ext;
        }
        if (line.find("\"XADFileSize\"") != std::string::npos) {
            row.size = static_cast<uint32_t>(std::stoul(value(line)));
        }
        if (line.find("\"XADLastModificationDate\"") != std::string::npos) {
            std::sscanf(value(line).c_str(), "%d-%d-%d %d:%d:%d", &row.year, &row.month, &row.day, &row.hour,
                        &row.minute, &row.second);
        }
        if (line == "    }," || line == "    }") rows.push_back(row);
        if (line == "  ],") break;
    }
    return rows;
}

class ArcReader : public ArchiveReaderTest {
protected:
    // The screen is cleared too, or shown() could find a message of the run before. A failed
    // allocation ends only this helper and not the calling test, as ASSERT_TRUE returns from the
    // function it stands in.
    void fresh() {
        reset_catalogue();
        ASSERT_TRUE(allocate_catalogue());
        make_root();
        scr_clear(true);
        stop_flag = false;
    }
};

TEST_F(ArcReader, FixturesListLikeLsar) {
    struct Case {
        const char* file;
        size_t members;
        bool corrupt;
    };
    const Case cases[] = {
        {"METHODS.ARC", 5, false},
        {"SQUASH.ARC", 2, false},
        {"STORED.ARK", 2, false},
        {"NOEND.ARC", 2, true},  // no end marker: corrupt, the members stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fresh();
        settings.extract_comments = 1;
        EXPECT_EQ(run(arcadd, "T:\\ARC\\*.*", c.file), 0);
        std::vector<MemberRow> want =
            lsar_rows(std::filesystem::path(TAL_FIXTURES "/archives/arc") / (std::string(c.file) + ".lsar.json"));
        EXPECT_EQ(want.size(), c.members);
        EXPECT_EQ(members(), want);
        EXPECT_EQ(shown(std::string("T:\\ARC\\") + c.file + kArcCorrupt), c.corrupt) << screen();
    }
}

TEST_F(ArcReader, RealArchivesListLikeLsar) {
    const std::filesystem::path real = test::real_fixtures();
    if (const std::string missing = test::missing_real_fixture("listings"); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_EQ(platform::drives::map_drive('R', real.string()), "");
    for (const char* file : {"ARK11.ARC", "CP409DOC.ARK", "METHOD2.ARC", "METHOD3.ARC", "METHOD9.ARC"}) {
        SCOPED_TRACE(file);
        fresh();
        EXPECT_EQ(run(arcadd, "R:\\*.*", file), 0);
        std::vector<MemberRow> want = lsar_rows(real / "listings" / (std::string(file) + ".lsar.json"));
        // Two empty lists would compare equal, so a listing that could not be read has to fail
        // here.
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(members(), want);
        EXPECT_FALSE(shown(kArcCorrupt)) << screen();
    }
}

// Hand-made archives for what arc 5.21 does not write: old headers and
// the two comment layouts.
struct ArcBuilder {
    std::vector<uint8_t> out;
    void put16(uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void put32(uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    }
    // A header has 29 bytes: marker and method 2, name 13, packed size 4, date, time and checksum
    // 2 each, full size 4. Method 1 is the old form without the last field, 25 bytes. The filler
    // data has the stated length, so that the next header lies where a reader following the chain
    // looks for it.
    void member(int method, const char* name, uint32_t packed, uint32_t size) {
        out.push_back(0x1A);
        out.push_back(static_cast<uint8_t>(method));
        char n[13] = {};
        std::snprintf(n, sizeof n, "%s", name);
        out.insert(out.end(), n, n + 13);
        put32(packed);
        put16(packed_date(1987, 6, 5));
        put16(packed_time(4, 3, 2));
        put16(0);
        if (method != 1) put32(size);
        out.insert(out.end(), packed, 'd');
    }
    void end() {
        out.push_back(0x1A);
        out.push_back(0);
    }
    // Item 0 stands for the archive and 1 upwards for its members in order. Type 1 is a comment
    // and type 0 ends the records.
    void record(int type, int item, const std::string& data) {
        out.push_back(0xFE);
        out.push_back(static_cast<uint8_t>(type));
        put16(static_cast<uint32_t>(item));
        put32(static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    void block(const std::string& text) {
        std::string b = text;
        b.resize(32, ' ');
        out.insert(out.end(), b.begin(), b.end());
    }
    // As long as a block, 32 bytes: four of mark, four of position and 24 zeros.
    void signature(uint32_t position) {
        out.insert(out.end(), {'P', 'K', 0xAA, 0x55});
        put32(position);
        out.resize(out.size() + 24, 0);
    }
};

TEST_F(ArcReader, OldHeadersRecordTheCompressedSize) {
    ArcBuilder a;
    // The 999 is not written, as method 1 has no field for it, so the row must show the packed
    // 300. Method 2 has both sizes and shows 77, not 10.
    a.member(1, "OLD.COM", 300, 999);
    a.member(2, "new.txt", 10, 77);
    a.end();
    EXPECT_EQ(run_bytes(arcadd, a.out, "OLD.ARC"), 0);
    std::vector<MemberRow> want = {{"OLD", "COM", 300, 1987, 6, 5, 4, 3, 2, ""},
                                   {"new", "txt", 77, 1987, 6, 5, 4, 3, 2, ""}};
    EXPECT_EQ(members(), want);
    EXPECT_FALSE(shown(kArcCorrupt)) << screen();
}

TEST_F(ArcReader, ExtendedCommentRecords) {
    ArcBuilder a;
    a.member(2, "ONE.TXT", 5, 5);
    a.member(8, "TWO.TXT", 5, 50);
    a.end();
    a.record(1, 0, "Archive\r\ncomment");
    // Only type 1 counts, so this record leaves ONE.TXT without a comment; so does the last one,
    // as it follows the type 0 record.
    a.record(7, 1, "not a comment");
    a.record(1, 2, std::string(600, 'w'));  // read in part, cut to 64
    a.record(1, 9, "no such member");
    a.record(0, 0, "");
    a.record(1, 1, "after the end");
    for (int setting : {1, 2}) {
        SCOPED_TRACE(setting);
        fresh();
        settings.extract_comments = 1;
        EXPECT_EQ(run_bytes(arcadd, a.out, "EXT.ARC", setting), 0);
        EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "Archive  comment");
        std::vector<MemberRow> rows = members();
        // With this setting the archive's own comment is still read, but no members are listed.
        if (setting == 2) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].comment, "");
        EXPECT_EQ(rows[1].comment, std::string(64, 'w'));
        EXPECT_FALSE(shown(kArcCorrupt)) << screen();
    }
    // A comment record whose data runs past the end of the file.
    ArcBuilder b;
    b.member(2, "ONE.TXT", 5, 5);
    b.end();
    b.record(1, 1, "short");
    // The record states five bytes of data and two remain; ONE.TXT, read before it, must stay.
    b.out.resize(b.out.size() - 3);
    fresh();
    EXPECT_EQ(run_bytes(arcadd, b.out, "CUT.ARC"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown(kArcCorrupt)) << screen();
}

TEST_F(ArcReader, CommentBlocksClosedBySignature) {
    for (bool with_archive_comment : {true, false}) {
        SCOPED_TRACE(with_archive_comment);
        ArcBuilder a;
        a.member(2, "ONE.TXT", 5, 5);
        a.member(2, "TWO.TXT", 5, 5);
        a.member(2, "THREE.TXT", 5, 5);
        a.end();
        const uint32_t p = static_cast<uint32_t>(a.out.size());
        a.block(with_archive_comment ? "The archive" : "");
        a.block("skipped block");
        a.block("  first   member");
        a.block("second\r\nmember");
        // The blocks start at p. With p + 32 stored, the block at p is the archive comment, the
        // one at p + 32 is passed over and the members' comments start at p + 64. With 0 stored
        // there is no archive comment, and the blocks at p + 32, p + 64 and p + 96 go to the three
        // members.
        a.signature(with_archive_comment ? p + 32 : 0);
        fresh();
        settings.extract_comments = 1;
        EXPECT_EQ(run_bytes(arcadd, a.out, "BLK.ARC"), 0);
        std::vector<MemberRow> rows = members();
        ASSERT_EQ(rows.size(), 3u);
        if (with_archive_comment) {
            EXPECT_EQ(catalogue.file_table[archive].comment.value_or(""), "The archive");
            EXPECT_EQ(rows[0].comment, "first  member");
            EXPECT_EQ(rows[1].comment, "second  member");
        } else {
            EXPECT_FALSE(catalogue.file_table[archive].comment.has_value());
            EXPECT_EQ(rows[0].comment, "skipped block");
            EXPECT_EQ(rows[1].comment, "first  member");
            EXPECT_EQ(rows[2].comment, "second  member");
        }
        EXPECT_FALSE(shown(kArcCorrupt)) << screen();
    }
}

TEST_F(ArcReader, DamagedChainsAreCorrupt) {
    ArcBuilder good;
    good.member(2, "ONE.TXT", 5, 5);
    good.member(2, "TWO.TXT", 5, 5);
    good.end();
    // Offset of the second header: 29 bytes of header and 5 of data come before it, so 34.
    const size_t second = 2 + 27 + 5;
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        size_t rows;
    };
    // Offset 2 + 13 + 3 = 18 is the top byte of the first packed size, stored low byte first: 0x40
    // turns 5 into 0x40000005, and 0xFF makes it negative as a signed 32-bit number. The member is
    // listed all the same, since its header is whole; the chain breaks after it.
    const Case cases[] = {
        {"no marker", 0, 0x1B, 0},
        {"method with bit 7", second + 1, 0x82, 1},
        {"data beyond the end", 2 + 13 + 3, 0x40, 1},
        {"data length 0xFF.. ", 2 + 13 + 3, 0xFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        std::vector<uint8_t> bytes = good.out;
        bytes[c.offset] = c.value;
        EXPECT_EQ(run_bytes(arcadd, bytes, "BAD.ARC"), 0);
        EXPECT_EQ(members().size(), c.rows);
        EXPECT_TRUE(shown(std::string("U:\\BAD.ARC") + kArcCorrupt)) << screen();
    }
    fresh();
    std::vector<uint8_t> cut(good.out.begin(), good.out.begin() + static_cast<long>(second + 10));
    EXPECT_EQ(run_bytes(arcadd, cut, "CUT.ARC"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown(kArcCorrupt)) << screen();
}

TEST_F(ArcReader, LowMemoryAndFullTable) {
    fake.set_free_memory(0);
    fake.push_keys(" ");
    EXPECT_EQ(run(arcadd, "T:\\ARC\\*.*", "METHODS.ARC"), 0);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_TRUE(shown("Almost out of memory, directory partially processed")) << screen();
    fake.set_free_memory(0x7FFFFFFF);

    reset_catalogue();
    // The limit goes in before allocate_catalogue(), so the steps of fresh() are written out here.
    // METHODS.ARC has five members, and two of them are left out when the table is full.
    settings.max_files = 5;
    ASSERT_TRUE(allocate_catalogue());
    make_root();
    scr_clear(true);
    fake.push_keys(" ");
    EXPECT_EQ(run(arcadd, "T:\\ARC\\*.*", "METHODS.ARC"), 0);
    EXPECT_EQ(members().size(), 3u);
    EXPECT_TRUE(stop_flag);
    EXPECT_TRUE(shown("Reached limit of 5 files")) << screen();
}

TEST_F(ArcReader, CorruptedFixturesEndQuickly) {
    settings.extract_comments = 1;
    for (const char* f : {"METHODS.ARC", "SQUASH.ARC", "STORED.ARK", "NOEND.ARC"}) {
        corrupt_runs(arcadd, std::string("arc/") + f, 150);
    }
}

}  // namespace
}  // namespace tal::test
