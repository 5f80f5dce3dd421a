/*
 * Reads a printer's definition from a text file into the shared printer object and sends its
 * control strings out. read_printer_def asks for the file name, opens the file and wraps it in a
 * def_line_reader, whose lines parse_printer_def takes in a fixed order. Each coded field goes
 * through read_code_field, which feeds its value lines to a code_scanner that turns numbers,
 * escapes and plain characters into bytes. Parsing fills a local definition and moves it to the
 * caller's after the last check, so a failure part way leaves the earlier one in place.
 */
#include "reports/printer_def.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "console/keyboard.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "core/filenames.h"
#include "platform/platform.h"

namespace tal {

printer_def printer;
bool printer_loaded = false;
std::string printer_def_name;

namespace {

using platform::dos;

constexpr size_t kMaxLine = 254;
// The length without the terminator; the edit buffer is one larger.
constexpr size_t kMaxName = 60;

// The coded fields in file order; byte fields point at their byte.
struct code_field {
    // One of string and byte is set and the other is null. The name is used in error messages
    // only; the description line in the file is not compared with it.
    const char* name;
    code_string printer_def::*string;
    uint8_t printer_def::*byte;
};

// The order is the file format: fields are found by position, so moving, adding or removing a row
// changes which lines are read for the rows after it.
constexpr code_field kFields[20] = {
    {"printer 1,2,... init", &printer_def::init_multi, nullptr},
    {"printer label init", &printer_def::init_label, nullptr},
    {"printer cover init", &printer_def::init_cover, nullptr},
    {"printer deinit", &printer_def::deinit, nullptr},
    {"label margin", nullptr, &printer_def::label_margin},
    {"label columns", nullptr, &printer_def::label_columns},
    {"label width", nullptr, &printer_def::label_width},
    {"label separation", nullptr, &printer_def::label_separation},
    {"label length", nullptr, &printer_def::label_length},
    {"label printable length", nullptr, &printer_def::label_printable},
    {"cover margin", nullptr, &printer_def::cover_margin},
    {"cover width", nullptr, &printer_def::cover_width},
    {"cover length", nullptr, &printer_def::cover_length},
    {"cover page advance", &printer_def::cover_advance, nullptr},
    {"box side", &printer_def::box_side, nullptr},
    {"box top", &printer_def::box_top, nullptr},
    {"box upper left", &printer_def::box_upper_left, nullptr},
    {"box upper right", &printer_def::box_upper_right, nullptr},
    {"box lower left", &printer_def::box_lower_left, nullptr},
    {"box lower right", &printer_def::box_lower_right, nullptr},
};

// The format must hold exactly one %s. A result longer than 159 characters is cut.
std::string format1(const char* format, const char* text) {
    char out[160];
    std::snprintf(out, sizeof out, format, text);
    return out;
}

bool is_sep(char c) { return c == ' ' || c == ','; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_af(char c) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u >= 'A' && u <= 'F';
}
// Expects a character that is_hex accepts; 'b' and 'B' both give 11.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

enum class scan_end { item_done, line_done, more_lines, syntax, too_long };

// Scans value lines of one coded field item by item. A byte field stops at
// its first item.
class code_scanner {
public:
    code_scanner(code_string* dest, uint8_t* byte) : dest_(dest), byte_(byte) {}

    // One line; its result, with error_at just past the character where a
    // syntax error was found.
    scan_end line(const std::string& text, size_t& error_at) {
        enum { idle, decimal, zero, octal, hex, escape } state = idle;
        int value = 0;
        // One extra pass runs past the last character, with c as NUL, so that a number at the end
        // of the line is stored too.
        for (size_t i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            const char c = end ? '\0' : text[i];
            error_at = i + 1;
            switch (state) {
            case idle: break;
            case decimal:
            case octal:
            case hex:
            case zero: {
                const int base = state == decimal ? 10 : state == hex ? 16 : 8;
                // A leading 0 may open an octal or a hex number; the x decides. The value is still
                // 0 here, so nothing has to be reset.
                if (state == zero && (c == 'x' || c == 'X')) {
                    state = hex;
                    continue;
                }
                if (!end && (c == 'x' || c == 'X')) return scan_end::syntax;
                bool digit = base == 16 ? is_hex(c) : (c >= '0' && c <= '9');
                // A letter A to F right after a decimal or octal number is refused, as it may be a
                // hex number without its 0x. Another letter ends the number: 12G gives the byte 12
                // and then G.
                if (!end && base != 16 && is_af(c)) return scan_end::syntax;
                if (digit) {
                    // The digits 8 and 9 are refused after a leading 0, so 09 is an error and does
                    // not become 9.
                    if (base == 8 && c > '7') return scan_end::syntax;
                    if (state == zero) state = octal;
                    value = value * base + hex_value(c);
                    // Checked digit by digit, so no width of number can wrap.
                    if (value > 255) return scan_end::syntax;
                    continue;
                }
                // The first character that is not a digit ends the number. line_done from put
                // means that the byte was stored and scanning goes on; another result ends the
                // line.
                if (scan_end r = put(static_cast<uint8_t>(value)); r != scan_end::line_done) return r;
                state = idle;
                break;  // c starts the next item
            }
            case escape: {
                // A backslash at the end of a line asks for another value line. The state is local
                // to the call, so that line starts afresh, and its bytes are added behind those
                // already stored.
                if (end) return scan_end::more_lines;
                uint8_t b = 0;
                switch (std::toupper(static_cast<unsigned char>(c))) {
                case 'N': b = 10; break;
                case 'R': b = 13; break;
                case 'S': b = 32; break;
                case 'T': b = 9; break;
                case 'B': b = 8; break;
                case 'C': b = 44; break;
                case 'E': b = 27; break;
                case 'F': b = 12; break;
                default:
                    // Unknown letters are refused, so a mistyped escape is reported and not stored
                    // as a letter.
                    if (std::isalpha(static_cast<unsigned char>(c))) return scan_end::syntax;
                    b = static_cast<uint8_t>(c);  // "\\", a digit, any other sign: itself
                }
                if (scan_end r = put(b); r != scan_end::line_done) return r;
                state = idle;
                continue;
            }
            }
            // idle
            if (end) return scan_end::line_done;
            if (is_sep(c)) continue;
            value = 0;
            if (c >= '1' && c <= '9') {
                state = decimal;
                value = c - '0';
            } else if (c == '0') {
                state = zero;
            } else if (c == '\\') {
                state = escape;
            } else if (scan_end r = put(static_cast<uint8_t>(c)); r != scan_end::line_done) {
                return r;
            }
        }
        return scan_end::line_done;
    }

private:
    // line_done: go on scanning.
    scan_end put(uint8_t b) {
        if (byte_) {
            *byte_ = b;
            return scan_end::item_done;
        }
        // The test comes before the write: the 50th byte is stored and the 51st ends the reading.
        if (dest_->length >= code_string::ROOM) return scan_end::too_long;
        dest_->bytes[dest_->length++] = b;
        return scan_end::line_done;
    }

    code_string* dest_;
    uint8_t* byte_;
};

// 0, or the message that ends the reading.
std::string read_code_field(const def_line_source& lines, bool strip_high, printer_def& def, const code_field& f) {
    std::string line;
    lines(line, false);  // the description; a missing one shows as the missing value
    code_string* dest = f.string ? &(def.*f.string) : nullptr;
    uint8_t* byte = f.byte ? &(def.*f.byte) : nullptr;
    if (dest) *dest = code_string{};
    if (byte) *byte = 0;
    code_scanner scanner(dest, byte);
    for (;;) {
        if (!lines(line, strip_high)) return format1("Error reading %s field from printer config file", f.name);
        size_t error_at = 0;
        switch (scanner.line(line, error_at)) {
        case scan_end::item_done:
        case scan_end::line_done: return "";
        case scan_end::more_lines: continue;
        case scan_end::too_long: return format1("Field %s in printer configuration file is too long", f.name);
        case scan_end::syntax:
            // Shows the line up to and including the offending character, which is why error_at
            // counts from 1.
            return line.substr(0, std::min(error_at, line.size())) +
                   format1("\nError interpreting %s field from printer config file", f.name) +
                   "\nError detected after scanning characters shown above";
        }
    }
}

// Geometry the reports cannot work with; the field it names, or null.
const char* unusable_geometry(const printer_def& d) {
    if (d.label_columns == 0) return "label columns";
    if (d.label_width == 0) return "label width";
    if (d.label_length < d.label_printable) return "label length";
    if (d.cover_width == 0) return "cover width";
    return nullptr;
}

}  // namespace

// Takes bytes from a buffer that is refilled when used up; at_ and end_ keep the position between
// calls. The flag any tells an empty line, which returns true, from the end of the source. A last
// line without a line feed is still returned.
bool def_line_reader::next(std::string& line, bool strip_high) {
    line.clear();
    bool any = false;
    for (;;) {
        if (at_ == end_) {
            if (done_) break;
            long got = fill_(buf_, sizeof buf_);
            // A negative result is treated as the end, like 0. done_ keeps fill_ from being called
            // again afterwards.
            if (got <= 0) {
                done_ = true;
                break;
            }
            at_ = 0;
            end_ = static_cast<size_t>(got);
        }
        any = true;
        char c = buf_[at_++];
        if (c == '\n') break;
        line += c;
        if (line.size() == kMaxLine) break;  // the rest comes as the next line
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The top bit is cleared after the line has been split, so a byte 0x8A becomes 0x0A inside the
    // line and does not end it.
    if (strip_high)
        for (char& c : line) c = static_cast<char>(c & 0x7F);
    return true;
}

def_result parse_printer_def(const def_line_source& lines, bool strip_high, printer_def& out,
                             const std::function<void(const std::string&)>& configured) {
    printer_def def;
    std::string line;
    for (;;) {
        // Everything before the first line starting with four dashes is comment; the rest of that
        // line is ignored.
        if (!lines(line, false)) return {1, "Unable to find string ---- marking end of comments"};
        if (line.compare(0, 4, "----") == 0) break;
    }
    // A description line stands before each value and is read past. Its result is not tested,
    // because at the end of the file the next read fails and gives the message.
    lines(line, false);
    if (!lines(def.printer_name, false)) return {1, "Error reading printer name field"};
    // Called before the remaining fields are read, so the name may be announced for a definition
    // that is then refused.
    if (configured) configured(def.printer_name);
    lines(line, false);
    if (!lines(def.label_id, false)) return {1, "Error reading label id field"};
    for (const code_field& f : kFields) {
        std::string message = read_code_field(lines, strip_high, def, f);
        if (!message.empty()) return {1, message};
    }
    if (const char* field = unusable_geometry(def))
        return {1, format1("Field %s in printer configuration file is out of range", field)};
    out = std::move(def);
    return {0, ""};
}

int read_printer_def(int param) {
    if (param == 0 && printer_loaded) return 0;
    if (printer_def_name.empty()) {
        std::string env = dos().get_env("TALPRINT").value_or("");
        printer_def_name = path_merge(env.c_str(), "TALPRINT.DEF");
        if (printer_def_name.size() > kMaxName) printer_def_name.resize(kMaxName);
    }
    scr_line("Enter/edit printer configuration file name:", true);
    char name[kMaxName + 1] = {};
    std::snprintf(name, sizeof name, "%s", printer_def_name.c_str());
    edit_line(static_cast<int>(kMaxName), -1, 0, name, EDIT_MACROS | EDIT_UPPER | EDIT_IGNORE_UNUSED);
    if (escape_flag) return 1;
    // Kept before the file is opened, so a name that failed is offered again for correction.
    // Leaving with Esc keeps the former name.
    printer_def_name = name;
    scr_newline(true);
    if (check_drive(name) != 0) return 1;
    int handle = dos().file_open(name, platform::OpenMode::read);
    if (handle < 0) {
        show_msg(format1("File %s not found", name).c_str(), MSG_NO_WAIT);
        return 1;
    }
    def_line_reader reader([handle](char* buf, size_t n) { return dos().file_read(handle, buf, n); });
    def_line_source source = [&reader](std::string& line, bool strip) { return reader.next(line, strip); };
    def_result r;
    try {
        // printer can be passed directly, as it is assigned after a complete parse. Running out of
        // memory is caught here so that the file is closed on that path too.
        r = parse_printer_def(source, settings.strip_high != 0, printer, [](const std::string& name_text) {
            scr_puts("Configured for ", true);
            scr_puts(name_text.c_str(), true);
            scr_newline(true);
        });
    } catch (const std::bad_alloc&) {
        r = {1, "Out of memory reading printer configuration"};
    }
    dos().file_close(handle);
    // Returns 1 although a definition loaded earlier, with printer_loaded, may still be in force.
    if (r.rc != 0) {
        show_msg(r.message.c_str(), MSG_NO_WAIT);
        return 1;
    }
    printer_loaded = true;
    return 0;
}

void put_codes(const code_string& codes, bool to_screen) {
    // Goes by the length and not by a terminator, since a control string may contain bytes of 0.
    for (int i = 0; i < codes.length; ++i) scr_putc(static_cast<char>(codes.bytes[i]), to_screen);
}

void reset_printer_def() {
    printer = printer_def{};
    printer_loaded = false;
    printer_def_name.clear();
}

}  // namespace tal
