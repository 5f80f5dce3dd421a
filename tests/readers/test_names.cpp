/*
 * Runs name_match and split_name over tables of inputs and expected answers. name_match is checked
 * for its wildcard rules, its handling of case and null arguments, and for leaving both strings
 * unchanged. split_name is checked for cutting a file name into two fixed buffers, name and
 * extension.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/names.h"

namespace tal {
namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool match;
};

TEST(NameMatch, Table) {
    const MatchCase cases[] = {
        {"A??", "ZIP", false},   {"A??", "A", true},   {"A??", "AB", true},  {"A??", "ARJ", true},
        {"A??", "ARJX", false},  {"*", "", true},      {"*", "ANY", true},   {"*ZIP", "XZIPY", true},
        {"*ZIP", "XZIY", false}, {"*IP", "zip", true}, {"*?", "A?B", true},  {"*?", "AB", false},
        {"COM", "COMX", false},  {"COM", "COM", true}, {"COM", "com", true}, {"com", "COM", false},
        {"", "", true},          {"", "A", false},     {"ZIP", "", false},   {"Z*", "ZOO", true},
        {"?IP", "ZIP", true},    {"??", "", true},     {"AB", "A", false},   {"A", "AB", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(name_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
    }
    EXPECT_FALSE(name_match(nullptr, "A"));
    EXPECT_FALSE(name_match("A", nullptr));
}

TEST(NameMatch, LeavesBothStringsAlone) {
    char pattern[] = "*ZIP";
    char text[] = "xzipy";
    EXPECT_TRUE(name_match(pattern, text));
    EXPECT_STREQ(pattern, "*ZIP");
    EXPECT_STREQ(text, "xzipy");
}

struct SplitCase {
    const char* text;
    const char* name;
    const char* ext;
};

TEST(SplitName, Table) {
    const SplitCase cases[] = {
        {"README", "README", ""},
        {"LONGFILENAME.TEXT", "LONGFILE", "TEX"},
        {"*", "*", "*"},
        {"*.*", "*", "*"},
        {"*.", "*", ""},
        {"A*", "A*", "*"},
        {"COMMAND.COM", "COMMAND", "COM"},
        {".HIDDEN", "", "HID"},
        {"", "", ""},
        {"NAME.", "NAME", ""},
        {"A.B.C", "A", "B.C"},
        {"ABCDEFGHIJ", "ABCDEFGH", ""},
        {"\xc3\xa9t\xc3\xa9.TXT", "\xc3\xa9t\xc3\xa9", "TXT"},
    };
    for (const SplitCase& c : cases) {
        char name[9];
        char ext[4];
        // Filled with x so that a missing terminator, or an empty result left unwritten, shows in
        // the comparison.
        std::memset(name, 'x', sizeof name);
        std::memset(ext, 'x', sizeof ext);
        split_name(c.text, name, ext);
        EXPECT_STREQ(name, c.name) << c.text;
        EXPECT_STREQ(ext, c.ext) << c.text;
    }
}

}  // namespace
}  // namespace tal
