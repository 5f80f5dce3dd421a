// 8.3 names: validity, the directory form, DOS wildcard matching and the
// VFAT-style aliases of host names.
#include <gtest/gtest.h>

#include "platform/short_names.h"

namespace sn = tal::platform::short_names;

// A dot needs one to eight characters before it and one to three after it, so "A." and ".A" both
// fail. "." and ".." fail here too, although matches() below takes them as names.
TEST(ShortNames, ValidNamesOnceUpperCased) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"README.TXT", true},  {"readme.txt", true}, {"A", true},       {"12345678.123", true}, {"$DOS~1.{}", true},
        {"x-y_z@!.#&(", true}, {"123456789", false}, {"A.1234", false}, {"A.", false},          {".A", false},
        {"A.B.C", false},      {"A B", false},       {"A+B", false},    {"A[1]", false},        {"caf\xc3\xa9", false},
        {".", false},          {"..", false},        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sn::is_valid_83(c.name), c.valid) << c.name;
}

// The basis stops at six characters, which leaves two of the eight for "~1": "Long File Name"
// loses its blanks and becomes LONGFI.
TEST(ShortNames, AliasPartsFollowVfatRules) {
    struct Case {
        const char* host;
        const char* basis;
        const char* ext;
    } cases[] = {
        {"Long File Name.text", "LONGFI", "TEX"},
        {".bashrc", "BASHRC", ""},             // leading dots go; no extension
        {"...hidden.tar.gz", "HIDDEN", "GZ"},  // the last dot starts the extension
        {"a+b=c[1].txt", "ABC1", "TXT"},       // invalid characters dropped
        {"archive.", "ARCHIV", ""},
        {"naïve.dat", "NAVE", "DAT"},  // bytes outside ASCII dropped
        {"+++.c", "_", "C"},           // nothing left: "_"
        {"x.t+x+t", "X", "TXT"},
    };
    for (const Case& c : cases) {
        std::string basis, ext;
        sn::alias_parts(c.host, basis, ext);
        EXPECT_EQ(basis, c.basis) << c.host;
        EXPECT_EQ(ext, c.ext) << c.host;
    }
    // The number takes its room from the basis, so that the name part stays within eight: five
    // letters are left beside ~10, and only the A of AB beside ~123456.
    EXPECT_EQ(sn::alias_name("LONGFI", "TEX", 1), "LONGFI~1.TEX");
    EXPECT_EQ(sn::alias_name("LONGFI", "", 10), "LONGF~10");
    EXPECT_EQ(sn::alias_name("AB", "C", 123456), "A~123456.C");
}

// The order of the hosts decides who gets the lowest number still free for a basis and extension.
// LONGFI with TEX finds 1 taken by a real name and hands out 2, 3 and 4. ReadMe.txt equals
// README.TXT once upper-cased, so it becomes README~1.TXT.
TEST(ShortNames, AssignGivesStableLowestFreeNumbers) {
    // Sorted by byte order, as the directory walk delivers them.
    std::vector<std::string> hosts = {
        "LONGFI~1.TEX",         // a real 8.3 name keeps its place ...
        "Long File Name.text",  // ... so the alias takes ~2
        "Long File Name2.text", "README.TXT", "ReadMe.txt", "longfile.textfile", "readme.txt",
    };
    std::vector<std::string> expected = {
        "LONGFI~1.TEX", "LONGFI~2.TEX", "LONGFI~3.TEX", "README.TXT", "README~1.TXT", "LONGFI~4.TEX", "README~2.TXT",
    };
    EXPECT_EQ(sn::assign(hosts), expected);
    EXPECT_EQ(sn::assign(hosts), expected);  // deterministic
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back("verylongname" + std::to_string(100 + i));
    auto out = sn::assign(many);
    EXPECT_EQ(out[0], "VERYLO~1");
    EXPECT_EQ(out[8], "VERYLO~9");
    EXPECT_EQ(out[9], "VERYL~10");
    EXPECT_EQ(out[11], "VERYL~12");
}

// The directory form has eleven characters, eight and three, padded with blanks and without the
// dot. A * fills the rest of its own field with ? and drops what follows it there: a*x.z* gives A
// and seven ?, then Z and two.
TEST(ShortNames, DirectoryFormAndWildcards) {
    EXPECT_EQ(sn::to_fcb("README.TXT"), "README  TXT");
    EXPECT_EQ(sn::to_fcb("A"), "A          ");
    EXPECT_EQ(sn::to_fcb(".."), "..         ");
    EXPECT_EQ(sn::pattern_to_fcb("*.*"), "???????????");
    EXPECT_EQ(sn::pattern_to_fcb("a*x.z*"), "A???????Z??");
    EXPECT_EQ(sn::pattern_to_fcb("longfilename.text"), "LONGFILETEX");
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"*.ZIP", "A.ZIP", true},
        {"*.zip", "A.ZIP", true},
        {"*.ZIP", "A.ZI", false},
        {"*.ZIP", "ZIP", false},
        {"A?C.*", "ABC.X", true},
        {"A?C.*", "AC", false},
        {"A??", "A", true},
        {"A??", "AB", true},
        {"A??", "ABCD", false},
        {"README.TXT", "README.TXT", true},
        {"README", "README.TXT", false},
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"?", "..", false},
        {"", "A", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sn::matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    // A label is split after its eighth character, FIXTURE1 and 2; MY DISK ends before that and
    // gets no dot.
    EXPECT_EQ(sn::label_to_name("MY DISK    "), "MY DISK");
    EXPECT_EQ(sn::label_to_name("FIXTURE12  "), "FIXTURE1.2");
}
