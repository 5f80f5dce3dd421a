// The printer definition file: the code syntax of its value lines, the
// errors it can hold, and the reading command with its messages.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printer_def_text.h"
#include "report_fixture.h"

namespace tal::test {
namespace {

// Feeds generated definition texts to parse_text and runs read_printer_def on files, checking
// values, messages and what survives a failure. def_text supplies a complete valid definition in
// which a test replaces single value lines by number, so one fault can be tried at a time. coded
// and byte_of map the same numbers back to the members of printer_def. The command tests work on
// the loaded definition and its file name, which the command keeps between calls, so their order
// within a test matters.
struct CodeCase {
    const char* name;
    int field;          // value line number (2 = "printer 1,2,... init")
    std::string value;  // the value line(s)
    // Clears the top bit of characters written literally but not of codes given as numbers: the
    // character 0xCD becomes 205 - 128 = 77, while the number 205 stays 205.
    bool strip_high;
    std::vector<int> bytes;  // expected, when the file reads
    std::string message;     // expected message, when it does not
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

// The table is indexed by value line number. The null places are lines that hold plain text or a
// single byte, so only 2 to 5 and 15 to 21 may be passed; any other number would dereference null
// or read past the table.
const code_string& coded(const printer_def& d, int field) {
    const code_string* strings[22] = {nullptr,           nullptr,           &d.init_multi,     &d.init_label,
                                      &d.init_cover,     &d.deinit,         nullptr,           nullptr,
                                      nullptr,           nullptr,           nullptr,           nullptr,
                                      nullptr,           nullptr,           nullptr,           &d.cover_advance,
                                      &d.box_side,       &d.box_top,        &d.box_upper_left, &d.box_upper_right,
                                      &d.box_lower_left, &d.box_lower_right};
    return *strings[field];
}

int byte_of(const printer_def& d, int field) {
    const uint8_t bytes[22] = {0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               d.label_margin,
                               d.label_columns,
                               d.label_width,
                               d.label_separation,
                               d.label_length,
                               d.label_printable,
                               d.cover_margin,
                               d.cover_width,
                               d.cover_length};
    return bytes[field];
}

// The message starts with the text scanned so far, up to and including the character that failed.
// kCodes builds its messages from this string during initialization, so it must stay defined above
// the table.
const std::string kSyntax =
    "\nError interpreting printer label init field from printer config file"
    "\nError detected after scanning characters shown above";

const CodeCase kCodes[] = {
    {"decimal_with_comma", 3, "27,69", false, {27, 69}, ""},
    {"escape_and_letter_give_the_same", 3, "\\E E", false, {27, 69}, ""},
    {"hexadecimal", 3, "0x1b,0x40", false, {27, 64}, ""},
    {"octal_then_a_sign", 3, "033@", false, {27, 64}, ""},
    {"escape_then_a_sign", 3, "\\E@", false, {27, 64}, ""},
    {"escapes_ignore_case", 3, "\\e\\n\\R\\s\\T\\b\\C\\f", false, {27, 10, 13, 32, 9, 8, 44, 12}, ""},
    {"backslash_digit_and_backslash", 3, "\\1 \\\\", false, {49, 92}, ""},
    {"letters_keep_their_case", 3, "aZ", false, {97, 90}, ""},
    {"zero_alone", 3, "0, 0", false, {0, 0}, ""},
    {"highest_value", 3, "255 0377 0xff", false, {255, 255, 255}, ""},
    {"empty_line_is_an_empty_string", 3, "", false, {}, ""},
    {"continued_on_the_next_line", 3, "27, \\\n64", false, {27, 64}, ""},
    {"continued_twice", 3, "1 \\\n2,\\\n3", false, {1, 2, 3}, ""},
    {"hex_above_255", 3, "0x1B0", false, {}, "0x1B0" + kSyntax},
    {"eight_is_not_octal", 3, "08", false, {}, "08" + kSyntax},
    {"nine_is_not_octal", 3, "27 0129", false, {}, "27 0129" + kSyntax},
    {"wide_number_is_refused_not_wrapped", 3, "65563", false, {}, "655" + kSyntax},
    {"decimal_above_255", 3, "27 256", false, {}, "27 256" + kSyntax},
    {"x_inside_a_decimal", 3, "1x", false, {}, "1x" + kSyntax},
    {"x_after_a_backslash", 3, "\\x1b", false, {}, "\\x" + kSyntax},
    {"a_to_f_inside_a_decimal", 3, "12A", false, {}, "12A" + kSyntax},
    {"unknown_escape_letter", 3, "27 \\Q", false, {}, "27 \\Q" + kSyntax},
    {"fifty_bytes_fit", 5, std::string(50, 'A'), false, std::vector<int>(50, 65), ""},
    {"fifty_one_bytes_too_long",
     5,
     std::string(51, 'A'),
     false,
     {},
     "Field printer deinit in printer configuration file is too long"},
    {"number_205_with_strip_high", 17, "205", true, {205}, ""},
    {"literal_205_with_strip_high", 17, "\xCD", true, {77}, ""},
    {"literal_205_without_strip_high", 17, "\xCD", false, {205}, ""},
    {"byte_field_takes_the_first_item", 7, "3 labels across, \\Q ignored", false, {3}, ""},
    {"byte_field_in_hex", 8, "0x22", false, {34}, ""},
    {"zero_label_columns_refused",
     7,
     "",
     false,
     {},
     "Field label columns in printer configuration file is out of range"},
    {"zero_label_width_refused", 8, "0", false, {}, "Field label width in printer configuration file is out of range"},
    {"label_shorter_than_its_text_refused",
     10,
     "4",
     false,
     {},
     "Field label length in printer configuration file is out of range"},
    {"zero_cover_width_refused", 13, "0", false, {}, "Field cover width in printer configuration file is out of range"},
};

class CodeSyntax : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeSyntax, GivesTheBytesOrTheMessage) {
    const CodeCase& c = GetParam();
    printer_def d;
    // Only this line differs from the valid default, so an error can come from nowhere else. A
    // value with line ends in it spreads over several lines, which is how the continuation cases
    // are made.
    def_result r = parse_text(def_text({{c.field, c.value}}), d, c.strip_high);
    if (c.message.empty()) {
        ASSERT_EQ(r.rc, 0) << r.message;
        std::vector<int> got;
        // These lines fill one byte each; the rest of the cases fill a code string. The test keeps
        // coded away from its null places.
        if (c.field >= 6 && c.field <= 14) {
            got.push_back(byte_of(d, c.field));
        } else {
            const code_string& s = coded(d, c.field);
            for (int i = 0; i < s.length; ++i) got.push_back(s.bytes[i]);
        }
        EXPECT_EQ(got, c.bytes);
    } else {
        EXPECT_EQ(r.rc, 1);
        // Compares the whole message, so the point where scanning stopped is checked too.
        EXPECT_EQ(r.message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CodeSyntax, ::testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterDefFile, AWholeFileReadsIntoEveryField) {
    printer_def d;
    std::string configured;
    def_result r = parse_text(def_text({{1, "My labels"}}), d, false, &configured);
    ASSERT_EQ(r.rc, 0) << r.message;
    // The optional last argument receives the printer name, the text that the command shows after
    // "Configured for".
    EXPECT_EQ(configured, "Test printer");
    EXPECT_EQ(d.printer_name, "Test printer");
    EXPECT_EQ(d.label_id, "My labels");
    EXPECT_EQ(d.init_multi.text(), "\x1b@");
    EXPECT_EQ(d.deinit.text(), "\x1b@");
    // An empty value line is valid and gives a string of length 0, not an error.
    EXPECT_EQ(d.init_label.length, 0);
    EXPECT_EQ(d.label_columns, 3);
    EXPECT_EQ(d.label_width, 34);
    EXPECT_EQ(d.cover_length, 20);
    EXPECT_EQ(d.cover_advance.text(), "\f");
    EXPECT_EQ(d.box_lower_right.text(), "\xbc");
}

TEST(PrinterDefFile, DosLineEndsReadTheSame) {
    std::string text = def_text(), dos;
    // Turns each line end into CR LF. A CR left over by the reader would show as an extra
    // character in the printer name or as an extra code in the strings compared below.
    for (char ch : text) dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    printer_def a, b;
    ASSERT_EQ(parse_text(text, a).rc, 0);
    ASSERT_EQ(parse_text(dos, b).rc, 0);
    EXPECT_EQ(a.printer_name, b.printer_name);
    EXPECT_EQ(a.init_multi, b.init_multi);
    EXPECT_EQ(a.box_top, b.box_top);
}

struct EndCase {
    const char* name;
    // The number of value lines kept. Since they count from 0, it is also the number of the first
    // missing one: 2 keeps the printer name and label id and lacks the first code string.
    int end_after;
    std::string message;
};

TEST(PrinterDefFile, AFileEndingEarlyNamesWhatIsMissing) {
    const EndCase cases[] = {
        {"printer name", 0, "Error reading printer name field"},
        {"label id", 1, "Error reading label id field"},
        {"first code", 2, "Error reading printer 1,2,... init field from printer config file"},
        {"after box lower left", 21, "Error reading box lower right field from printer config file"},
    };
    for (const EndCase& c : cases) {
        printer_def d;
        def_result r = parse_text(def_text({}, c.end_after), d);
        EXPECT_EQ(r.rc, 1) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    printer_def d;
    // Three dashes are not enough; the comments end only at a line that starts with four.
    EXPECT_EQ(parse_text("no dashes here\n--- three\n", d).message,
              "Unable to find string ---- marking end of comments");
    // A continuation at the very end of the file.
    std::string text = def_text({}, 21) + "description 21\n188 \\\n";
    // The last value line is present, but its backslash promises another line that never comes. It
    // must be reported like a missing field and not accepted as 188.
    EXPECT_EQ(parse_text(text, d).message, "Error reading box lower right field from printer config file");
}

TEST(PrinterDefFile, AFailedReadingLeavesTheDefinitionAsItWas) {
    printer_def d;
    ASSERT_EQ(parse_text(def_text(), d).rc, 0);
    // A copy to compare with, since the next call gets the same object.
    const printer_def before = d;
    // Good up to the label geometry, then a bad field.
    EXPECT_EQ(parse_text(def_text({{0, "Other"}, {3, "1 2 3"}, {7, "5"}, {17, "08"}}), d).rc, 1);
    EXPECT_EQ(d.printer_name, before.printer_name);
    EXPECT_EQ(d.init_label, before.init_label);
    EXPECT_EQ(d.label_columns, before.label_columns);
    EXPECT_EQ(d.box_top, before.box_top);
}

TEST(PrinterDefFile, LongLinesComeInPiecesAndNothingReadsOutOfBounds) {
    // A 300-character comment line is two lines; a value line of 254
    // characters is cut by the line limit and its rest is the next line.
    std::string text = std::string(300, 'x') + "\n" + def_text();
    printer_def d;
    EXPECT_EQ(parse_text(text, d).rc, 0);
    // The 254 characters fill the first piece exactly, which puts the four dashes at the start of
    // the second.
    std::string dashes = std::string(254, 'y') + "----\n" + def_text();
    // The dashes begin the second piece of the long line, so they end the comments there.
    EXPECT_EQ(parse_text(dashes, d).rc, 0);
}

// The reading command on the fake backend.
class ReadDefTest : public ReportTest {
protected:
    void write_def(const std::string& leaf, const std::string& text) {
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
        // statement, so the file is complete before the command opens it; a directory in the name
        // must already exist.
        std::ofstream(dir / leaf, std::ios::binary) << text;
    }
    std::string screen() { return fake.screen_text(); }
};

TEST_F(ReadDefTest, ReadsTheFileTalprintNamesAndSaysWhatItIsConfiguredFor) {
    std::filesystem::create_directory(dir / "DEFS");
    write_def("DEFS/TALPRINT.DEF", def_text());
    // TALPRINT gives only the directory, with its closing backslash; the name TALPRINT.DEF is
    // added to it. The single Enter below accepts the name offered.
    fake.set_env("TALPRINT", "A:\\DEFS\\");
    fake.push_keys("\r");
    EXPECT_EQ(read_printer_def(1), 0);
    EXPECT_TRUE(printer_loaded);
    EXPECT_EQ(printer_def_name, "A:\\DEFS\\TALPRINT.DEF");
    EXPECT_NE(screen().find("Enter/edit printer configuration file name:"), std::string::npos);
    EXPECT_NE(screen().find("Configured for Test printer"), std::string::npos);
    // Loaded: the reports do not ask again.
    EXPECT_EQ(read_printer_def(0), 0);
    EXPECT_EQ(fake.keys_pending(), 0u);
}

TEST_F(ReadDefTest, AFailedReReadKeepsTheLoadedDefinition) {
    write_def("GOOD.DEF", def_text());
    // 0x100 is 256, one too many for a byte, and it stands on the last value line. The other name
    // and column count have been read by then and still must not reach the loaded definition.
    write_def("BAD.DEF", def_text({{0, "Bad printer"}, {7, "1"}, {21, "0x100"}}));
    printer_def_name = "A:\\GOOD.DEF";
    fake.push_keys("\r");
    ASSERT_EQ(read_printer_def(1), 0);
    // Ctrl-End clears the field; then the other name.
    fake.push_keys(std::string("\0u", 2) + "A:\\BAD.DEF\r");
    EXPECT_EQ(read_printer_def(1), 1);
    EXPECT_TRUE(printer_loaded);
    EXPECT_EQ(printer.printer_name, "Test printer");
    EXPECT_EQ(printer.label_columns, 3);
    EXPECT_NE(screen().find("Error interpreting box lower right field"), std::string::npos);
    // The length 2 is needed because the literal starts with a zero byte; without it the string
    // would be empty and the field would not be cleared.
    fake.push_keys(std::string("\0u", 2) + "A:\\NONE.DEF\r");
    EXPECT_EQ(read_printer_def(1), 1);
    EXPECT_NE(screen().find("File A:\\NONE.DEF not found"), std::string::npos);
    EXPECT_TRUE(printer_loaded);
}

TEST_F(ReadDefTest, EscapeAtTheNameReadsNothing) {
    fake.push_keys("\x1b");
    // With 0 and nothing loaded the command does ask, and Escape ends it with the same result as a
    // failed reading.
    EXPECT_EQ(read_printer_def(0), 1);
    EXPECT_FALSE(printer_loaded);
}

TEST_F(ReadDefTest, TheShippedSampleReads) {
    printer_def_name = std::string("C:") + TAL_SOURCE_DIR + "/samples/PLAIN.DEF";
    // The name field takes at most 60 characters, so a deeper source directory can't be entered
    // and the test is skipped instead of failing.
    if (printer_def_name.size() > 60) GTEST_SKIP() << "source path too long for the name field";
    fake.push_keys("\r");
    ASSERT_EQ(read_printer_def(1), 0);
    EXPECT_EQ(printer.label_columns, 3);
    EXPECT_EQ(printer.box_side.text(), "\xba");
    EXPECT_EQ(printer.cover_advance.text(), "\f");
    // One sum covers all four strings: the sample must send no codes at the start or the end of a
    // report.
    EXPECT_EQ(printer.init_multi.length + printer.init_label.length + printer.init_cover.length + printer.deinit.length,
              0);
}

}  // namespace
}  // namespace tal::test
