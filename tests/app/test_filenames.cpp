/*
 * Table-driven checks of splitting DOS-style paths into drive, directory, name and extension, and
 * of building one path from several incomplete ones. The rows hold plain C strings so that nullptr
 * can stand beside the empty string as its own case, and SCOPED_TRACE names the row that failed.
 * The merge tests build on the split: a part absent from the first path comes from the second, and
 * for default_path a name or extension absent from both comes from the default name.
 */
#include <gtest/gtest.h>

#include "core/filenames.h"

namespace tal {
namespace {

TEST(PathSplit, Fields) {
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // A name is cut to 8 characters, an extension to 4 with its dot and a directory component to
    // 12. A leading dot starts an extension, not a name, which lets ".BAK" below replace the
    // extension alone.
    const Case cases[] = {
        {"C:\\TAL\\TALLYVOL.DIR", "C:", "\\TAL\\", "TALLYVOL", ".DIR"},
        {"B:", "B:", "", "", ""},
        {"name", "", "", "name", ""},
        {".BAK", "", "", "", ".BAK"},
        {"a/b\\c.txt", "", "a/b\\", "c", ".txt"},
        {"LONGFILENAME.EXTENSION", "", "", "LONGFILE", ".EXT"},
        {"\\ABCDEFGHIJKLMNOP\\X", "", "\\ABCDEFGHIJKL\\", "X", ""},
        {"", "", "", "", ""},
        {nullptr, "", "", "", ""},
    };
    for (const Case& c : cases) {
        path_parts p = path_split(c.path);
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.dir, c.dir);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.ext, c.ext);
    }
}

TEST(PathSplit, DirectoryStopsAt64) {
    std::string path;
    // Ten components of 11 characters and a backslash make 111, well past the limit of 64.
    for (int i = 0; i < 10; ++i) path += "\\ABCDEFGHIJ";
    path += "\\F.X";
    path_parts p = path_split(path.c_str());
    EXPECT_EQ(p.dir.size(), 64u);
    EXPECT_EQ(p.name, "F");
}

TEST(DefaultPath, MergesMissingParts) {
    struct Case {
        const char* override_path;
        const char* base;
        const char* default_name;
        const char* expected;
    };
    const Case cases[] = {
        {"B:", "C:\\DATA\\CAT.DIR", "TALLYVOL.DIR", "B:\\DATA\\CAT.DIR"},
        {"OTHER", "C:\\DATA\\CAT.DIR", "TALLYVOL.DIR", "C:\\DATA\\OTHER.DIR"},
        {nullptr, "C:\\HOME\\", "TALLYVOL.CNF", "C:\\HOME\\TALLYVOL.CNF"},
        {"D:\\X\\", "C:\\HOME\\", "TALLYVOL.CNF", "D:\\X\\TALLYVOL.CNF"},
        {"MY.CNF", nullptr, "TALLYVOL.CNF", "MY.CNF"},
        {nullptr, nullptr, "TALLYVOL.DIR", "TALLYVOL.DIR"},
        {".DIR", "C:\\HOME\\MY.CNF", "", "C:\\HOME\\MY.DIR"},
        {".BAK", "C:\\TALLYVOL.DIR", "", "C:\\TALLYVOL.BAK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(default_path(c.override_path, c.base, c.default_name), c.expected);
    }
}

TEST(DefaultPath, CutTo60) {
    std::string base = "C:";
    // The base alone is 2 + 6 * 10 + 1 = 63 characters, already over the limit of 60.
    for (int i = 0; i < 6; ++i) base += "\\DIRECTORY";
    base += "\\";
    std::string r = default_path(nullptr, base.c_str(), "TALLYVOL.DIR");
    EXPECT_EQ(r.size(), 60u);
    EXPECT_EQ(r.substr(0, 12), "C:\\DIRECTORY");
}

TEST(PathMerge, TakesEachPartFromFirstWhenPresent) {
    EXPECT_EQ(path_merge("A:", "C:\\X\\Y.Z"), "A:\\X\\Y.Z");
    EXPECT_EQ(path_merge("\\NEW\\", "C:\\X\\Y.Z"), "C:\\NEW\\Y.Z");
    EXPECT_EQ(path_merge("", "C:\\X\\Y.Z"), "C:\\X\\Y.Z");
}

}  // namespace
}  // namespace tal
