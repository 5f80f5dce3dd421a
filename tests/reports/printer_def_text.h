// Printer definition texts for the report tests: a complete file whose
// value lines can be replaced one by one, and the parser run over it.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "reports/printer_def.h"

namespace tal::test {

// The value lines in file order: printer name, label id, then the 20 coded
// fields from "printer 1,2,... init" to "box lower right".
inline const char* const kDefaultValues[22] = {
    "Test printer", "",   "27,64", "",    "",    "27 64", "0",   "3",   "34",  "2", "6", "5", "0",
    "80",           "20", "\\F",   "186", "205", "201",   "187", "200", "188",
};

// A whole file; `values` replaces value lines by their number (0 = printer
// name), `end_after` ends the file after that many fields.
inline std::string def_text(const std::map<int, std::string>& values = {}, int end_after = 22) {
    std::string text = "A comment line\nand another\n---- end of comments\n";
    for (int i = 0; i < end_after; ++i) {
        text += "description " + std::to_string(i) + "\n";
        auto it = values.find(i);
        text += (it != values.end() ? it->second : std::string(kDefaultValues[i])) + "\n";
    }
    return text;
}

// Parses `text` as a definition file.
inline def_result parse_text(const std::string& text, printer_def& out, bool strip_high = false,
                             std::string* configured = nullptr) {
    size_t at = 0;
    def_line_reader reader([&text, &at](char* buf, size_t n) -> long {
        size_t take = std::min(n, text.size() - at);
        std::memcpy(buf, text.data() + at, take);
        at += take;
        return static_cast<long>(take);
    });
    def_line_source source = [&reader](std::string& line, bool strip) { return reader.next(line, strip); };
    return parse_printer_def(source, strip_high, out, [configured](const std::string& name) {
        if (configured) *configured = name;
    });
}

}  // namespace tal::test
