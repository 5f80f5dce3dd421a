// Printer definition files from outside. Any bytes must end in a reading
// or one of the reader's messages; a definition that reads keeps every code
// string within its room and geometry the reports can use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reports/printer_def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal;
    for (bool strip : {false, true}) {
        size_t at = 0;
        def_line_reader reader([&](char* buf, size_t n) -> long {
            // Small pieces, so lines cross the reader's refills.
            size_t take = std::min({n, size - at, size_t{97}});
            std::memcpy(buf, data + at, take);
            at += take;
            return static_cast<long>(take);
        });
        def_line_source source = [&reader](std::string& line, bool s) { return reader.next(line, s); };
        printer_def d;
        d.printer_name = "before";
        def_result r = parse_printer_def(source, strip, d, nullptr);
        if (r.rc != 0) {
            if (r.message.empty() || d.printer_name != "before") std::abort();
            continue;
        }
        const code_string* strings[] = {&d.init_multi,      &d.init_label,     &d.init_cover,     &d.deinit,
                                        &d.cover_advance,   &d.box_side,       &d.box_top,        &d.box_upper_left,
                                        &d.box_upper_right, &d.box_lower_left, &d.box_lower_right};
        for (const code_string* s : strings)
            if (s->length > code_string::ROOM) std::abort();
        if (d.label_columns == 0 || d.label_width == 0 || d.label_length < d.label_printable) std::abort();
        if (d.printer_name.size() > 254 || d.label_id.size() > 254) std::abort();
    }
    return 0;
}
