// The database layouts byte for byte, loading, merging and read errors.
#include <functional>

#include "tests/core/test_database_support.h"

namespace tal {
namespace {

using namespace testing_support;

// --- Expected bytes, written out field by field ---------------------------------

std::string header(uint16_t disks, uint16_t subdirs, uint16_t files, const char* version = "5.12") {
    // With version "5.12" this is 9 + 5 + 6 = 20 bytes, with the disk count at offset 14,
    // subdirectories at 16 and files at 18. The read error tests patch the counts at these
    // offsets.
    return std::string("TALLYVOL\n") + version + "\n" + w16(disks) + w16(subdirs) + w16(files);
}

// Gives 26 bytes: name 11, total and free bytes 4 each, file and subdirectory counts 2 each, date
// 2, boot flag 1. The name is read as exactly 11 characters, so it must be passed padded. The
// fixed values have to equal those add_disk() stores.
std::string disk_rec(const char* name11, uint16_t files, uint16_t subdirs = 0) {
    std::string r(name11, 11);
    return r + w32(362496) + w32(1024) + w16(files) + w16(subdirs) + w16(packed_date(1991, 4, 28)) + "N";
}

// The path has no length field and ends at its LF, so the "Root" record takes 2 + 4 + 1 = 7 bytes.
std::string subdir_rec(uint16_t disk, const char* path) { return w16(disk) + path + "\n"; }

// Gives 25 bytes: name at 0, extension at 9, date at 13, time at 15, size at 17, disk at 21,
// parent at 23. Name and extension are filled up with zeros because the comparison covers the
// bytes behind the terminator too. They are copied unchecked, so at most 8 and 3 characters may be
// passed.
std::string file_fixed(const char* name, const char* ext, uint16_t disk, uint16_t parent, uint32_t size = 1234) {
    std::string n(9, '\0'), e(4, '\0');
    std::memcpy(n.data(), name, std::strlen(name));
    std::memcpy(e.data(), ext, std::strlen(ext));
    return n + e + w16(packed_date(1990, 12, 24)) + w16(packed_time(13, 45, 30)) + w32(size) + w16(disk) + w16(parent);
}

// A catalogue to build and the bytes it must be written as. The build function expects allocated
// tables holding just Root, and the bytes are put together without the writer under test.
struct LayoutCase {
    const char* what;
    std::function<void()> build;
    std::string bytes;
};

// Each file record is followed by a comment field and then a category field. A missing text is a
// single blank; a present one is "C", the text and an LF. So "hello" without a category gives
// "Chello\n" and one blank.
std::vector<LayoutCase> layout_cases() {
    const std::string disk_a = disk_rec("DISK1      ", 1);
    return {
        {"one disk, no files", [] { add_disk("DISK1"); },
         header(1, 1, 0) + disk_rec("DISK1      ", 0) + subdir_rec(0, "Root")},
        {"comment only",
         [] {
             add_disk("DISK1");
             add_file("A", "TXT", 0, 0, false, "hello");
         },
         header(1, 1, 1) + disk_a + subdir_rec(0, "Root") + file_fixed("A", "TXT", 0, 0) + "Chello\n" + " "},
        {"category only",
         [] {
             add_disk("DISK1");
             add_file("A", "TXT", 0, 0, false, std::nullopt, "games");
         },
         header(1, 1, 1) + disk_a + subdir_rec(0, "Root") + file_fixed("A", "TXT", 0, 0) + " " + "Cgames\n"},
        {"comment and category",
         [] {
             add_disk("DISK1");
             add_file("A", "TXT", 0, 0, false, "hello", "games");
         },
         header(1, 1, 1) + disk_a + subdir_rec(0, "Root") + file_fixed("A", "TXT", 0, 0) + "Chello\nCgames\n"},
        {"neither",
         [] {
             add_disk("DISK1");
             add_file("A", "TXT", 0, 0);
         },
         header(1, 1, 1) + disk_a + subdir_rec(0, "Root") + file_fixed("A", "TXT", 0, 0) + "  "},
        {"empty comment text",
         [] {
             // An empty text is written as "C" and an LF, which keeps it apart from the blank of a
             // missing text when it is read back.
             add_disk("DISK1");
             add_file("A", "TXT", 0, 0, false, "");
         },
         header(1, 1, 1) + disk_a + subdir_rec(0, "Root") + file_fixed("A", "TXT", 0, 0) + "C\n "},
        {"subdirectory, .ID entries and archive members",
         [] {
             // The files get indices 0 to 3 on WORK and 4 on GAMES. README is a member of PACK,
             // index 2, so its disk word is 0x8000 and its parent 2. WORK's record counts one
             // file: the .ID entries and the member are left out. The header's 2 subdirectories
             // include Root.
             add_disk("WORK");
             add_disk("GAMES");
             add_file("", "ID", 0, 0, false, "the work disk");
             uint16_t docs = add_subdir(0, "\\DOCS");
             add_file("", "ID", 0, docs);
             uint16_t zip = add_file("PACK", "ZIP", 0, docs);
             add_file("README", "", 0, zip, true, std::nullopt, std::nullopt, 77);
             add_file("GAME", "EXE", 1, 0, false, std::nullopt, "games");
         },
         header(2, 2, 5) + disk_rec("WORK       ", 1) + disk_rec("GAMES      ", 1) + subdir_rec(0, "Root") +
             subdir_rec(0, "\\DOCS") + file_fixed("", "ID", 0, 0) + "Cthe work disk\n " + file_fixed("", "ID", 0, 1) +
             "  " + file_fixed("PACK", "ZIP", 0, 1) + "  " + file_fixed("README", "", 0x8000, 2, 77) + "  " +
             file_fixed("GAME", "EXE", 1, 0) + " Cgames\n"},
    };
}

class DatabaseLayout : public DbTest {};

TEST_F(DatabaseLayout, WrittenAndReadByteForByte) {
    for (const LayoutCase& c : layout_cases()) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so each starts from fresh tables; leftovers would shift the
        // indices and the counts.
        reset_catalogue();
        allocate(100, 20, 10);
        c.build();
        const std::string built = encoded();
        EXPECT_EQ(built, c.bytes);

        // The other way: the bytes load into a fresh catalogue that writes
        // them back unchanged, with every field in place.
        std::vector<file_entry> files(catalogue.file_table.begin(),
                                      catalogue.file_table.begin() + catalogue.file_total);
        // The built entries were copied out first, because the load fills the same table and would
        // otherwise be compared with itself.
        reset_catalogue();
        allocate(100, 20, 10);
        load_info info;
        ASSERT_EQ(load_bytes(c.bytes, info), LOAD_OK);
        // Each built case puts its files in Root or in a subdirectory of their own disk, so the
        // reader has no mismatch to report.
        EXPECT_TRUE(info.consistent);
        EXPECT_EQ(encoded(), c.bytes);
        ASSERT_EQ(catalogue.file_total, files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const file_entry& got = catalogue.file_table[i];
            EXPECT_STREQ(got.name, files[i].name);
            EXPECT_STREQ(got.ext, files[i].ext);
            EXPECT_EQ(got.disk, files[i].disk);
            EXPECT_EQ(got.parent, files[i].parent);
            EXPECT_EQ(got.size, files[i].size);
            EXPECT_EQ(got.comment, files[i].comment);
            EXPECT_EQ(got.category, files[i].category);
        }
    }
}

// With version "1.00" the next record starts right after the comment field. Read as the current
// layout, the "B" that begins the second name would be taken for a category marker and the rest of
// the file would be out of step.
TEST_F(DatabaseLayout, ReleaseOneFileHasNoCategoryFields) {
    allocate(100, 20, 10);
    const std::string old = header(1, 1, 2, "1.00") + disk_rec("OLDDISK    ", 2) + subdir_rec(0, "Root") +
                            file_fixed("A", "TXT", 0, 0) + "Cfirst\n" + file_fixed("B", "TXT", 0, 0) + " ";
    load_info info;
    ASSERT_EQ(load_bytes(old, info), LOAD_OK);
    EXPECT_TRUE(info.release1);
    ASSERT_EQ(catalogue.file_total, 2);
    EXPECT_EQ(catalogue.file_table[0].comment, std::optional<std::string>("first"));
    EXPECT_FALSE(catalogue.file_table[0].category);
    EXPECT_FALSE(catalogue.file_table[1].comment);
    EXPECT_FALSE(catalogue.file_table[1].category);
    // Saved back in the current layout: version 5.12 and a category field each.
    EXPECT_EQ(encoded(), header(1, 1, 2) + disk_rec("OLDDISK    ", 2) + subdir_rec(0, "Root") +
                             file_fixed("A", "TXT", 0, 0) + "Cfirst\n " + file_fixed("B", "TXT", 0, 0) + "  ");
}

TEST_F(DatabaseLayout, ReaderToleratesOtherWriters) {
    allocate(100, 20, 10);
    // Garbage after the name terminator, a comment marker other than "C",
    // and a 300-character comment (kept to its first 254 characters).
    std::string fixed = file_fixed("AB", "C", 0, 0);
    // "AB" ends at index 2 and the extension "C", which starts at 9, ends at 10. Indices 3 and 11
    // thus lie behind the terminators, and what stands there must not reach the strings.
    fixed[3] = 'x';
    fixed[11] = 'y';
    // The "X" shows that a marker other than a blank means a text follows. The 46 characters cut
    // from the long comment still have to be skipped up to the LF, or the category field would be
    // read from the middle of them.
    const std::string bytes = header(1, 1, 2) + disk_rec("D          ", 2) + subdir_rec(0, "Root") + fixed +
                              "Xtext\n " + file_fixed("L", "", 0, 0) + "C" + std::string(300, 'q') + "\n ";
    load_info info;
    ASSERT_EQ(load_bytes(bytes, info), LOAD_OK);
    EXPECT_STREQ(catalogue.file_table[0].name, "AB");
    EXPECT_STREQ(catalogue.file_table[0].ext, "C");
    EXPECT_EQ(catalogue.file_table[0].comment, std::optional<std::string>("text"));
    EXPECT_EQ(catalogue.file_table[1].comment->size(), DB_LINE_MAX);
}

// An LF ends a text field, so one inside a comment must not be written as it is. Otherwise the
// comment would end at "two", the "l" of "lines" would be read as the category marker, and entry B
// would be lost. The writer puts a blank in its place.
TEST_F(DatabaseLayout, CommentWithLineFeedCannotBreakTheFile) {
    allocate(100, 20, 10);
    add_disk("D");
    add_file("A", "TXT", 0, 0, false, "two\nlines", "cat");
    add_file("B", "TXT", 0, 0);
    std::string bytes = encoded();
    reset_catalogue();
    allocate(100, 20, 10);
    load_info info;
    ASSERT_EQ(load_bytes(bytes, info), LOAD_OK);
    EXPECT_EQ(catalogue.file_table[0].comment, std::optional<std::string>("two lines"));
    EXPECT_EQ(catalogue.file_table[0].category, std::optional<std::string>("cat"));
    EXPECT_STREQ(catalogue.file_table[1].name, "B");
}

TEST_F(DatabaseLayout, LargeLayoutRecords) {
    // The values are chosen to outgrow the standard layout: 70000 files and parent 123456 need
    // more than 16 bits, and disk 40000 already uses bit 15, which is the member flag there.
    db_disk d;
    std::memcpy(d.name, "BIGDISK    ", 12);
    d.total_bytes = 0x01020304;
    d.free_bytes = 5;
    d.file_count = 70000;
    d.subdir_count = 3;
    d.date_indexed = packed_date(1995, 1, 2);
    d.bootable = 'Y';
    db_file_fixed f;
    std::memcpy(f.name, "MEMBER", 7);
    std::memcpy(f.ext, "TXT", 4);
    f.size = 9;
    f.disk = DB_LARGE_MEMBER | 40000;
    f.parent = 123456;

    out_stream out;
    // The counts cover the references below, 40001 disks for disk 40000 and 123457 files for
    // parent 123456, although just one record of each kind follows.
    put_header(out, db_layout::large, "5.12", 40001, 2, 123457);
    put_disk(out, db_layout::large, d);
    put_subdir(out, db_layout::large, 40000, "\\X");
    put_file_fixed(out, db_layout::large, f);
    put_text_field(out, std::nullopt);
    put_text_field(out, std::string("c"));

    std::string n(9, '\0'), e(4, '\0');
    std::memcpy(n.data(), "MEMBER", 6);
    std::memcpy(e.data(), "TXT", 3);
    // Counts, disk indices, the file count and parents are 32 bits wide here, while the
    // subdirectory count in the disk record stays at 16. The member flag moves to bit 31. Date and
    // time were never set and are expected as 0.
    const std::string expected = std::string("TALLYBIG\n5.12\n") + w32(40001) + w32(2) + w32(123457) + "BIGDISK    " +
                                 w32(0x01020304) + w32(5) + w32(70000) + w16(3) + w16(packed_date(1995, 1, 2)) + "Y" +
                                 w32(40000) + "\\X\n" + n + e + w16(0) + w16(0) + w32(9) + w32(0x80000000u | 40000) +
                                 w32(123456) + " Cc\n";
    ASSERT_EQ(out.buf, expected);

    // The records carry no type or length, so they must be read in the order and layout in which
    // they were written.
    in_stream in;
    in.attach_memory(out.buf.data(), out.buf.size());
    db_header h;
    ASSERT_EQ(get_header(in, h), HEADER_OK);
    EXPECT_EQ(h.layout, db_layout::large);
    EXPECT_EQ(h.files, 123457u);
    db_disk d2;
    ASSERT_TRUE(get_disk(in, db_layout::large, d2));
    EXPECT_EQ(d2.file_count, 70000u);
    EXPECT_EQ(d2.bootable, 'Y');
    uint32_t disk = 0;
    std::string path;
    ASSERT_TRUE(get_subdir(in, db_layout::large, disk, path));
    EXPECT_EQ(disk, 40000u);
    EXPECT_EQ(path, "\\X");
    db_file_fixed f2;
    ASSERT_TRUE(get_file_fixed(in, db_layout::large, f2));
    EXPECT_EQ(f2.disk, DB_LARGE_MEMBER | 40000);
    EXPECT_EQ(f2.parent, 123456u);
    std::optional<std::string> comment, category;
    ASSERT_TRUE(get_text_field(in, comment));
    ASSERT_TRUE(get_text_field(in, category));
    EXPECT_FALSE(comment);
    EXPECT_EQ(category, std::optional<std::string>("c"));
    // No byte may be left: a reader that took too few would pass the checks above on the last
    // field and show up here.
    uint8_t extra;
    EXPECT_FALSE(in.byte(extra));

    // The standard layout carries the member flag in bit 15.
    out_stream small;
    f.disk = DB_LARGE_MEMBER | 3;
    f.parent = 7;
    put_file_fixed(small, db_layout::standard, f);
    // The disk word starts at 21, after name 9, extension 4, date 2, time 2 and size 4. Flag and
    // disk 3 together become 0x8003.
    EXPECT_EQ(small.buf.substr(21), w16(0x8003) + w16(7));
}

// --- Merging --------------------------------------------------------------------

class DatabaseMerge : public DbTest {};

TEST_F(DatabaseMerge, IncomingReferencesFollowTheCatalogue) {
    // The incoming file: one disk, Root and \SUB, a root file, a file in
    // \SUB, an archive at index 7 with a member.
    allocate(200, 40, 20);
    // The nine files get indices 0 to 8, with ARCH at 7 and its member at 8. The assertion on the
    // archive's index guards the numbers expected after the merge.
    add_disk("NEW");
    uint16_t sub = add_subdir(0, "\\SUB");
    add_file("ROOTFILE", "TXT", 0, 0);
    for (int i = 0; i < 5; ++i) add_file("F", "DAT", 0, sub);
    add_file("OTHER", "TXT", 0, sub);
    uint16_t archive = add_file("ARCH", "ZIP", 0, sub);
    ASSERT_EQ(archive, 7);
    add_file("MEMBER", "TXT", 0, archive, true);
    const std::string incoming = encoded();

    // In memory: 3 disks, Root and 9 subdirectories, 50 files.
    reset_catalogue();
    allocate(200, 40, 20);
    // Root and three paths on each of three disks give 10 subdirectories. The 50 files are spread
    // by i / 17, which keeps them grouped by disk: 0 to 16, 17 to 33 and 34 to 49.
    for (int d = 0; d < 3; ++d) {
        char name[12];
        std::snprintf(name, sizeof name, "OLD%d", d);
        add_disk(name);
        for (int s = 0; s < 3; ++s) add_subdir(static_cast<uint16_t>(d), "\\S");
    }
    for (int i = 0; i < 50; ++i) add_file("OLD", "DAT", static_cast<uint16_t>(i / 17), 0);
    ASSERT_EQ(catalogue.subdir_total, 10);
    const std::string before = encoded();

    load_info info;
    info.merge = true;
    ASSERT_EQ(load_bytes(incoming, info), LOAD_OK);
    const Catalogue& c = catalogue;
    // Disks add up to 3 + 1 and files to 50 + 9. Subdirectories give 10 + 2 - 1, as the incoming
    // Root is dropped in favour of the one in memory. Incoming references thus move by 3 for
    // disks, 9 for subdirectories and 50 for archives, while parent 0 stays 0.
    EXPECT_EQ(c.disk_total, 4);
    EXPECT_EQ(c.subdir_total, 11);
    EXPECT_EQ(c.file_total, 59);
    EXPECT_STREQ(c.disk_table[3].name, "NEW        ");
    EXPECT_EQ(c.subdir_names[10], std::optional<std::string>("\\SUB"));
    EXPECT_EQ(c.subdir_disks[10], 3);
    EXPECT_EQ(c.subdir_names[0], std::optional<std::string>("Root"));
    EXPECT_EQ(c.file_table[50].disk, 3);
    EXPECT_EQ(c.file_table[50].parent, 0);   // a root file stays in the root
    EXPECT_EQ(c.file_table[51].parent, 10);  // subdirectory 1 became 10
    EXPECT_EQ(c.file_table[58].disk, MEMBER_FLAG | 3);
    EXPECT_EQ(c.file_table[58].parent, 57);  // its archive, 7, became 57
    EXPECT_TRUE(info.consistent);
    // What was in memory is untouched: its disk records, and its entries.
    EXPECT_EQ(encoded().substr(20, 3 * 26), before.substr(20, 3 * 26));
    EXPECT_EQ(c.subdir_disks[9], 2);
    EXPECT_EQ(c.file_table[49].disk, 2);
    EXPECT_EQ(c.file_table[49].parent, 0);
}

// The file is merged into the very catalogue it was saved from. Names are not unique afterwards,
// and references must still go to the second copy: the \B subdirectory moves from disk 1 to 3, and
// the parent of the second Y from 1 to 2.
TEST_F(DatabaseMerge, FileWithItselfListsEveryDiskTwice) {
    TempDir dir;
    allocate(200, 40, 20);
    add_disk("ALPHA");
    add_disk("BETA");
    add_subdir(1, "\\B");
    add_file("X", "TXT", 0, 0, false, "x");
    add_file("Y", "TXT", 1, 1);
    ASSERT_EQ(save_catalogue_file(dir.dos("SELF.DIR"), false), SAVE_OK);
    const std::string single = encoded();

    // Static, because the hook below captures nothing and can reach no ordinary local. It outlives
    // the test, so it is cleared for a repeated run.
    static std::vector<std::string> listed;
    listed.clear();
    // Takes down the names at the moment of the call; finding all four shows that the hook runs
    // once the merged disks are counted.
    duplicate_volumes_hook = [] {
        for (uint16_t i = 0; i < catalogue.disk_total; ++i) listed.emplace_back(catalogue.disk_table[i].name);
    };
    db_name = dir.dos("SELF.DIR");
    skip_name = true;
    // Queued for the question gettal() asks before merging; no other key may be needed.
    fake.push_keys("Y");
    int zero = 0;
    ASSERT_EQ(gettal(&zero), 0);
    EXPECT_EQ(catalogue.disk_total, 4);
    EXPECT_EQ(catalogue.subdir_total, 3);
    EXPECT_EQ(catalogue.file_total, 4);
    EXPECT_EQ(catalogue.subdir_disks[2], 3);
    EXPECT_EQ(catalogue.file_table[3].parent, 2);
    EXPECT_TRUE(catalogue.unsaved_changes);
    EXPECT_EQ(listed, (std::vector<std::string>{"ALPHA      ", "BETA       ", "ALPHA      ", "BETA       "}));
    EXPECT_EQ(fake.keys_pending(), 0u);
    (void)single;
}

// --- Read errors ----------------------------------------------------------------

class DatabaseReadErrors : public DbTest {
protected:
    // Two disks, a subdirectory and three files; the bytes and the offsets
    // at which each section starts.
    std::string sample() {
        // Besides returning the bytes, this leaves fresh tables with just Root, and callers use it
        // as their reset. FIRST takes 25 + 9 + 10 = 44 bytes, SECOND 25 + 4 + 1 = 30 and THIRD 27,
        // so the whole is 187 bytes long.
        reset_catalogue();
        allocate(100, 20, 10);
        add_disk("ONE");
        add_disk("TWO");
        add_subdir(1, "\\DIR");
        add_file("FIRST", "TXT", 0, 0, false, "comment", "category");
        add_file("SECOND", "TXT", 1, 1, false, "c2");
        add_file("THIRD", "TXT", 1, 0);
        std::string bytes = encoded();
        reset_catalogue();
        allocate(100, 20, 10);
        return bytes;
    }
    // Expects the empty tables sample() leaves. One disk, one path beside Root and one file make
    // every index shift in a merge differ from zero.
    void in_memory_catalogue() {
        add_disk("KEEP");
        add_subdir(0, "\\KEPT");
        add_file("KEEP", "ME", 0, 1, false, "stays");
    }
};

TEST_F(DatabaseReadErrors, TruncationLeavesTheCatalogueAsBefore) {
    const std::string full = sample();
    const size_t head = 9 + 5 + 6;       // magic, version, counts
    const size_t disks = head + 2 * 26;  // after the disk records
    const size_t subs = disks + 7 + 7;   // "Root" and "\DIR" records
    // nv, ns and nf are the indices of the disk, subdirectory and file being read when the data
    // ended, or -1 for a section not reached. A finished section keeps its last index. last_good
    // tells whether a complete file was read before the cut.
    struct Cut {
        size_t at;
        int nv, ns, nf;
        bool last_good;
    };
    // For example, the cut at subs + 25 + 9 = 120 keeps FIRST's fixed part and its "Ccomment\n"
    // but no category, so file 0 is incomplete and there is no last good one. At subs + 44 + 10 =
    // 140 FIRST is whole and SECOND is broken, hence index 1.
    const Cut cuts[] = {
        {14, -1, -1, -1, false},             // inside the counts
        {head + 5, 0, -1, -1, false},        // inside the first disk name
        {head + 26 + 20, 1, -1, -1, false},  // inside the second disk's data
        {disks + 1, 1, 0, -1, false},        // inside Root's disk word
        {disks + 7 + 3, 1, 1, -1, false},    // a path without its LF
        {subs + 10, 1, 1, 0, false},         // inside the first file record
        {subs + 25 + 3, 1, 1, 0, false},     // inside its comment
        {subs + 25 + 9, 1, 1, 0, false},     // before its category field
        {subs + 44 + 10, 1, 1, 1, true},     // inside the second file record
        {full.size() - 1, 1, 1, 2, true},    // the last category field missing
    };
    for (bool merge : {false, true}) {
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(::testing::Message() << "merge " << merge << " cut at " << cut.at);
            // Called for its reset; the cut bytes come from the copy taken at the start.
            sample();
            if (merge) in_memory_catalogue();
            const std::string before = encoded();
            const uint16_t bd = catalogue.disk_total, bs = catalogue.subdir_total, bf = catalogue.file_total;
            load_info info;
            info.merge = merge;
            ASSERT_EQ(load_bytes(full.substr(0, cut.at), info), LOAD_READ_ERROR);
            // In a merge an index counts from the entries already in memory, but -1 must stay -1.
            // Subdirectories shift by one less because the incoming Root takes no slot: with 2 in
            // memory, incoming 1 lands in slot 2.
            auto shifted = [](int v, int base) { return v < 0 ? v : v + base; };
            EXPECT_EQ(info.nv, shifted(cut.nv, merge ? bd : 0));
            // A merge skips the incoming Root record without storing it.
            EXPECT_EQ(info.ns, merge && cut.ns == 0 ? -1 : shifted(cut.ns, merge ? bs - 1 : 0));
            EXPECT_EQ(info.nf, shifted(cut.nf, merge ? bf : 0));
            // In a merge the file already in memory counts as the last good one, so the flag holds
            // as soon as the file section is reached.
            EXPECT_EQ(info.have_last_good, cut.last_good || (merge && cut.nf >= 0));
            if (merge) {
                // A failed merge has to be undone completely, down to identical bytes when saved.
                // A failed plain load has nothing to go back to and ends with Root alone.
                EXPECT_EQ(encoded(), before);
            } else {
                EXPECT_EQ(catalogue.disk_total, 0);
                EXPECT_EQ(catalogue.file_total, 0);
                ASSERT_EQ(catalogue.subdir_total, 1);
                EXPECT_EQ(catalogue.subdir_names[0], std::optional<std::string>("Root"));
            }
            // Nothing of the failed load is left in the slots beyond the totals.
            for (size_t i = catalogue.file_total; i < catalogue.file_table.size(); ++i) {
                EXPECT_FALSE(catalogue.file_table[i].comment);
                EXPECT_FALSE(catalogue.file_table[i].category);
            }
            for (size_t j = catalogue.subdir_total; j < catalogue.subdir_names.size(); ++j)
                EXPECT_FALSE(catalogue.subdir_names[j]);
        }
    }
    // Whole, the same bytes load.
    sample();
    load_info info;
    EXPECT_EQ(load_bytes(full, info), LOAD_OK);
}

TEST_F(DatabaseReadErrors, HostileFiles) {
    const std::string good = sample();
    const size_t head = 20, disks = head + 52, subs = disks + 14;
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    };
    // Overwrites bytes in place without changing the length, so the section offsets hold for every
    // patched copy.
    auto patch = [&](size_t at, const std::string& with) {
        std::string b = good;
        b.replace(at, with.size(), with);
        return b;
    };
    // Offsets 14, 16 and 18 are the counts, disks + 7 is the disk word of \DIR, and subs + 21 and
    // subs + 23 are the disk and parent words of FIRST. A count of 900 exceeds the capacity of 100
    // and is too large; 40 would fit but runs out of data. Until the magic line is recognised the
    // answer is "not a database", after it a read error.
    const Case cases[] = {
        {"empty file", "", LOAD_NOT_DATABASE},
        {"other magic", "TALLYVOX\n5.12\n", LOAD_NOT_DATABASE},
        {"large layout cut after its counts", "TALLYBIG\n5.12\n" + w32(1) + w32(1) + w32(0), LOAD_READ_ERROR},
        {"magic without LF", "TALLYVOL", LOAD_NOT_DATABASE},
        {"version without LF", "TALLYVOL\n5.12", LOAD_READ_ERROR},
        {"counts beyond the data", patch(14, w16(2) + w16(2) + w16(900)), LOAD_TOO_LARGE},
        {"more files than the data holds", patch(18, w16(40)), LOAD_READ_ERROR},
        {"no Root record", patch(16, w16(0)), LOAD_READ_ERROR},
        {"subdirectory on a disk not in the file", patch(disks + 7, w16(7)), LOAD_READ_ERROR},
        {"file on a disk not in the file", patch(subs + 21, w16(2)), LOAD_READ_ERROR},
        {"member whose archive comes later", patch(subs + 21, w16(0x8000) + w16(5)), LOAD_READ_ERROR},
        {"parent beyond the subdirectories", patch(subs + 23, w16(9)), LOAD_READ_ERROR},
        {"line without LF at the end", good.substr(0, good.size() - 1) + "X", LOAD_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sample();
        load_info info;
        EXPECT_EQ(load_bytes(c.bytes, info), c.result);
        // Wherever the load gave up, even before the first record, the tables must be usable again
        // with Root in place.
        EXPECT_EQ(catalogue.disk_total, 0);
        EXPECT_EQ(catalogue.subdir_total, 1);
        EXPECT_EQ(catalogue.file_total, 0);
    }
}

// A parent that exists but belongs to another disk is tolerated, unlike one beyond the
// subdirectories. The load succeeds, names the disk of the first such file and keeps the reference
// as it was read.
TEST_F(DatabaseReadErrors, SubdirectoryOfAnotherDiskIsReportedAndKept) {
    std::string bytes = sample();
    // FIRST (disk 0) claims \DIR, which belongs to disk 1.
    bytes.replace(20 + 52 + 14 + 23, 2, w16(1));
    load_info info;
    ASSERT_EQ(load_bytes(bytes, info), LOAD_OK);
    EXPECT_FALSE(info.consistent);
    EXPECT_EQ(info.first_bad_disk, 0);
    EXPECT_EQ(catalogue.file_total, 3);
    EXPECT_EQ(catalogue.file_table[0].parent, 1);
}

TEST_F(DatabaseReadErrors, FileCountAtTheCapacityIsTooLarge) {
    reset_catalogue();
    // Capacity 4 leaves room for 3 files, as one slot stays free for work. The fourth is made by
    // patching the count at offset 18 and appending a record with two blank text fields.
    allocate(4, 20, 10);
    add_disk("D");
    for (int i = 0; i < 3; ++i) add_file("F", "X", 0, 0);
    const std::string three = encoded();
    std::string four = three;
    four.replace(18, 2, w16(4));
    four += file_fixed("F", "X", 0, 0) + "  ";
    reset_catalogue();
    allocate(4, 20, 10);
    load_info info;
    EXPECT_EQ(load_bytes(four, info), LOAD_TOO_LARGE);
    // The refusal reports the count the file asks for, so a caller can tell what capacity is
    // missing.
    EXPECT_EQ(info.need_files, 4u);
    // Loading three right afterwards, with the same info, shows that the refusal left both the
    // tables and info fit for use.
    EXPECT_EQ(load_bytes(three, info), LOAD_OK);
}

}  // namespace
}  // namespace tal
