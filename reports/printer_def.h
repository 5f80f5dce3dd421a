// The printer definition: control strings, box characters and the label and
// cover geometry that labels, covers and multi-column listings need, read
// from a definition file the user writes for a printer and its stock.
//
// Contract:
// - One instance, printer, with printer_loaded telling whether it holds a
//   definition that was read whole. A reading that fails leaves both as they
//   were: the file is parsed into a new definition, kept only when good.
// - parse_printer_def reads a definition from any line source without the
//   screen, so tests and the fuzz target drive it directly; read_printer_def
//   is the command around it (the name question, the file, the messages).
// - Every geometry value a report divides or subtracts with is checked when
//   the file is read, so the reports can use them as they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tal {

// A control string: at most 50 bytes.
struct code_string {
    static constexpr int ROOM = 50;
    uint8_t length = 0;
    uint8_t bytes[ROOM] = {};
    bool operator==(const code_string& o) const {
        return length == o.length && std::equal(bytes, bytes + length, o.bytes);
    }
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes), length); }
};

struct printer_def {
    std::string printer_name;
    std::string label_id;    // empty: no label id line
    code_string init_multi;  // "printer 1,2,... init"
    code_string init_label;  // "printer label init"
    code_string init_cover;  // "printer cover init"
    code_string deinit;      // "printer deinit"
    uint8_t label_margin = 0, label_columns = 0, label_width = 0, label_separation = 0;
    uint8_t label_length = 0, label_printable = 0;
    uint8_t cover_margin = 0, cover_width = 0, cover_length = 0;
    code_string cover_advance;  // a single byte 0: send nothing
    code_string box_side, box_top;
    code_string box_upper_left, box_upper_right, box_lower_left, box_lower_right;
};

extern printer_def printer;
extern bool printer_loaded;
// The name last read (at most 60 characters); empty until the first reading
// builds it from TALPRINT merged over TALPRINT.DEF.
extern std::string printer_def_name;

// One line of the file: false at its end. The line has no line end; lines
// longer than 254 characters come in pieces. strip_high asks for the top bit
// of every byte cleared.
using def_line_source = std::function<bool(std::string& line, bool strip_high)>;

// Splits a byte source into lines as the definition file is read: a line
// feed ends a line, a carriage return before it is dropped, at most 254
// characters a line.
class def_line_reader {
public:
    // fill(buf, n): up to n bytes into buf; 0 at the end.
    explicit def_line_reader(std::function<long(char*, size_t)> fill) : fill_(std::move(fill)) {}
    bool next(std::string& line, bool strip_high);

private:
    std::function<long(char*, size_t)> fill_;
    char buf_[4096];
    size_t at_ = 0, end_ = 0;
    bool done_ = false;
};

struct def_result {
    int rc = 0;           // 0 read whole, 1 failed
    std::string message;  // the message to show on failure
};

// Parses a whole definition into out. `configured` (may be null) hears the
// printer name as soon as it is read. strip_high clears the top bit of the
// coded fields' value lines.
def_result parse_printer_def(const def_line_source& lines, bool strip_high, printer_def& out,
                             const std::function<void(const std::string&)>& configured);

// The menu item (param 1) always reads; the reports (param 0) read only
// when nothing is loaded yet. 0 when a definition is loaded, 1 when not.
int read_printer_def(int param);
// The bytes of a control string to the report stream (to_screen false) or
// the screen.
void put_codes(const code_string& codes, bool to_screen);

void reset_printer_def();  // initial state (tests)

}  // namespace tal
