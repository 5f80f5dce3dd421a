// The four readers reached through the directory scanner: each archive
// followed at once by its members, the GIF file carrying its description.
#include "indexing/scanner.h"
#include "tests/readers/test_lzh_support.h"

namespace tal::test {
namespace {

// Copies one fixture archive per format into the temporary folder behind U:, scans that drive and
// turns each catalogue entry into a text line. The fixture class adds nothing to
// ArchiveReaderTest, whose SetUp maps U: and builds the empty catalogue. The scan must put members
// straight behind their archive, so one comparison of lines checks order, parents, categories and
// comments.
class ScanReadersTest : public ArchiveReaderTest {};

TEST_F(ScanReadersTest, MembersFollowTheirArchives) {
    namespace fs = std::filesystem;
    const fs::path src = TAL_FIXTURES "/archives";
    for (const char* f : {"lzh/L1.LZH", "zoo/COMMENTS.ZOO", "lbr/BASIC.LBR", "gif/C16.GIF"})
        fs::copy_file(src / f, temp / fs::path(f).filename());
    // The flags are set before talifl runs.
    for (int r : {READER_LZH, READER_ZOO, READER_LBR, READER_GIF}) settings.reader_flags[r] = 1;
    settings.extract_comments = 1;
    reset_scanner();
    current_subdir = 0;
    talifl("U:\\", false, false);
    EXPECT_FALSE(stop_flag);

    // Host folders come in name order: BASIC.LBR, C16.GIF, COMMENTS.ZOO, L1.LZH.
    std::vector<std::string> rows;
    for (uint16_t i = 0; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        std::string row = std::string(e.is_member() ? "  " : "") + e.name + "." + e.ext;
        // The parent is a table index: BASIC.LBR is entry 0 with four members, C16.GIF is 5, so
        // the members of COMMENTS.ZOO carry 6.
        if (e.is_member()) row += " <" + std::to_string(e.parent) + ">";
        if (e.category) row += " [" + std::string(*e.category) + "]";
        if (e.comment) row += " {" + std::string(*e.comment) + "}";
        rows.push_back(row);
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"BASIC.LBR", "  README.TXT <0>", "  TOOL.COM <0>", "  lower.c <0>",
                                        "  NUMBERS. <0>", "C16.GIF [64x48x16]", "COMMENTS.ZOO {Line one  Line two}",
                                        "  FIRST.TXT <6> {A member comment  with two lines}",
                                        "  LONG.DOC <6> {" + std::string(64, 'C') + "}", "  LAST. <6>", "L1.LZH",
                                        "  README.TXT <10>", "  TOOL.EXE <10>", "  NUMBERS.DAT <10>"}));
}

}  // namespace
}  // namespace tal::test
