// taltag on the fake backend: where .ID records go, DUMMY_EN.TRY, raised
// member parents, a second run that adds nothing, the 16-bit limit.
#include <gtest/gtest.h>

#include "tests/utilities/utility_fixture.h"
#include "utilities/taltag/taltag.h"

namespace tal::utility_test {
namespace {

class TaltagTest : public UtilityTest {
protected:
    // taltag IN.DIR to the default output (ID-ADDED.DIR).
    int tag(const char* input = "IN.DIR") {
        fake.push_keys("\r");
        return run(taltag_main, {"taltag", "*", input});
    }
};

tfile id(uint32_t disk, uint32_t parent) {
    return {"", "ID", disk, false, parent, 0, 0, 0, std::nullopt, std::nullopt};
}
tfile file(const char* name, uint32_t disk, uint32_t parent, bool member = false) {
    return {name, "DAT", disk, member, parent, 7, 9, 11, std::string("c ") + name, std::nullopt};
}

TEST_F(TaltagTest, AddsIdEntriesWhereTheyBelong) {
    tdb in;
    for (const char* n : {"ONE", "TWO", "THREE"}) {
        tdisk d;
        d.name = n;
        in.disks.push_back(d);
    }
    in.subdirs = {{0, "Root"}, {0, "\\A"}, {0, "\\B"}, {1, "\\C"}};
    tfile dummy{"DUMMY_EN", "TRY", 1, false, 0, 0, 1, 2, "the disk", "cat"};
    tfile late_dummy{"DUMMY_EN", "TRY", 2, false, 0, 0, 0, 0, std::nullopt, std::nullopt};
    in.files = {
        file("F1", 0, 0),
        file("ARC", 0, 0),
        file("M1", 0, 1, true),
        file("ARC2", 0, 1),
        file("M2", 0, 3, true),
        file("F3", 0, 1),
        file("F4", 0, 2),
        dummy,
        file("F5", 1, 3),
        file("F6", 2, 0),
        late_dummy,
    };
    tdb want = in;
    tfile dummy_id = dummy;
    dummy_id.name = "";
    dummy_id.ext = "ID";
    tfile m1 = file("M1", 0, 2, true), m2 = file("M2", 0, 5, true);  // raised by 1 and by 2
    want.files = {
        id(0, 0),         file("F1", 0, 0), file("ARC", 0, 0), m1,       id(0, 1), file("ARC2", 0, 1), m2,
        file("F3", 0, 1), id(0, 2),         file("F4", 0, 2),  dummy_id, id(1, 3), file("F5", 1, 3),   id(2, 0),
        file("F6", 2, 0), late_dummy};

    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "standard");
        write_file(dir / "IN.DIR", write_db(in, large));
        fs::remove(dir / "ID-ADDED.DIR");
        ASSERT_EQ(tag(), 0);
        EXPECT_EQ(last_words(), "5 .ID entries made\n** Done **");
        EXPECT_NE(fake.find_row("5 .ID entries made"), -1);
        bool was_large = !large;
        std::optional<tdb> got = load_with_main_loader("C:\\ID-ADDED.DIR", &was_large);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(was_large, large);
        EXPECT_EQ(*got, normalised(want));

        // Run again on the output: nothing added, the file copied unchanged.
        fs::rename(dir / "ID-ADDED.DIR", dir / "TAGGED.DIR");
        ASSERT_EQ(tag("TAGGED.DIR"), 0);
        EXPECT_EQ(fake.find_row(".ID entries made"), -1);
        EXPECT_EQ(read_file(dir / "ID-ADDED.DIR"), read_file(dir / "TAGGED.DIR"));
        fs::remove(dir / "TAGGED.DIR");
    }
}

TEST_F(TaltagTest, LongTextsAndInputsBeyondOneWindow) {
    // A catalogue with its .ID entries, larger than the reading window, with
    // texts longer than the 254 characters a database holds: copied as the
    // main program would read it, each text cut to 254.
    tdb in = sample_db(6000);
    for (size_t i = 0; i < in.files.size(); i += 97) in.files[i].comment = std::string(300 + i % 50, 'L');
    for (size_t i = 3; i < in.files.size(); i += 89) in.files[i].category = std::string(254, 'k');
    write_file(dir / "IN.DIR", write_db(in, false));
    ASSERT_GT(fs::file_size(dir / "IN.DIR"), 1u << 20);
    ASSERT_EQ(tag(), 0);
    EXPECT_EQ(fake.find_row(".ID entries made"), -1);
    std::optional<tdb> want = load_with_main_loader("C:\\IN.DIR");
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(want->files[0].comment->size(), 254u);
    EXPECT_EQ(load_with_main_loader("C:\\ID-ADDED.DIR"), want);
}

TEST_F(TaltagTest, FileCountBeyondSixteenBitsIsRefused) {
    // 65535 files, the most a standard file counts, each in a subdirectory
    // of its own after the first: the .ID records cannot be counted.
    tdb in;
    tdisk d;
    d.name = "FULL";
    in.disks.push_back(d);
    for (uint32_t j = 1; j < 40000; ++j) in.subdirs.push_back({0, "\\S" + std::to_string(j)});
    for (uint32_t i = 0; i < 65535; ++i)
        in.files.push_back({"F", "X", 0, false, i < 40000 ? i : 0, 0, 0, 0, std::nullopt, std::nullopt});
    write_file(dir / "IN.DIR", write_db(in, false));
    const std::string before = read_file(dir / "IN.DIR");
    fake.push_keys("\r ");  // the output name; a key for the message
    EXPECT_EQ(run(taltag_main, {"taltag", "*", "IN.DIR"}), 1);
    EXPECT_EQ(last_words(), "taltag: Too many entries for a standard database, output not written");
    EXPECT_EQ(files_here(), (std::vector<std::string>{"IN.DIR", "TALLYVOL.CNF"}));
    EXPECT_EQ(read_file(dir / "IN.DIR"), before);
}

}  // namespace
}  // namespace tal::utility_test
