// Comment files from outside: the line reader and the column parser of the
// import over a small catalogue, with the columns taken from the first
// bytes. Every line is counted once whatever its length or line ends, and
// no stored text is longer than a field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program_state.h"
#include "comments/talimport.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "reports/line_source.h"

namespace {

using namespace tal;

void add(const char* name, const char* ext, uint32_t disk, uint32_t parent) {
    file_entry& f = catalogue.file_table[catalogue.file_total];
    f = file_entry{};
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.ext, sizeof f.ext, "%s", ext);
    f.disk = disk;
    f.parent = parent;
    ++catalogue.file_total;
}

void fresh_catalogue() {
    reset_program_state();
    settings.max_files = 32;
    settings.max_subdirs = 4;
    settings.max_disks = 4;
    if (!allocate_catalogue()) std::abort();
    make_root();
    std::snprintf(catalogue.disk_table[0].name, 12, "%-11s", "DISK");
    catalogue.disk_total = 1;
    add("", "ID", 0, 0);
    add("README", "TXT", 0, 0);
    add("README", "TXT", 0, 0);
    add("A", "", 0, 0);
    add("\xE9T\xC9", "DOC", 0, 0);
    add("LONGNAME", "ZIP", 0, 0);
    add("Z", "Z", 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    fresh_catalogue();
    import_layout layout;
    layout.dotted = data[0] & 1;
    const bool strip_high = data[0] & 2;
    layout.replace = data[0] & 4;
    if (data[0] & 8) layout.common_category = std::string(70, 'C');
    layout.name_col = data[1] % 20;
    layout.ext_col = data[2] % 20;
    layout.has_comment = data[3] != 0;
    layout.comment_col = data[3] - 1;
    layout.has_category = data[4] != 0;
    layout.category_col = data[4] - 1;
    finish_layout(layout);

    import_lookup lookup;
    if (!build_lookup(lookup)) std::abort();
    line_source src;
    memory_lines(src, reinterpret_cast<const char*>(data + 5), size - 5);
    import_counts counts;
    if (import_pass(src, strip_high, layout, lookup, counts) != 0) std::abort();

    // The lines as a line feed ends them (after stripping, as the reader
    // sees them); a last one without it counts too.
    uint64_t lines = 0;
    bool open_line = false;
    for (size_t i = 5; i < size; ++i) {
        const uint8_t b = strip_high ? data[i] & 0x7F : data[i];
        open_line = b != '\n';
        if (!open_line) ++lines;
    }
    if (open_line) ++lines;
    if (counts.lines != lines || counts.with_text > counts.lines) std::abort();
    if (counts.comments > counts.with_text * 2 || counts.categories > counts.with_text * 2) std::abort();
    for (uint32_t i = 0; i < catalogue.file_total; ++i) {
        const file_entry& e = catalogue.file_table[i];
        if (e.comment.view().size() > IMPORT_TEXT || e.category.view().size() > IMPORT_TEXT) std::abort();
        if (e.comment.has_value() && e.comment.view().empty()) std::abort();
    }

    // Read as the viewer reads it (screen lines of 79, no tab expansion),
    // every byte but the line ends arrives.
    line_source view;
    memory_lines(view, reinterpret_cast<const char*>(data + 5), size - 5);
    char row[80];
    size_t shown = 0, ends = 0;
    for (int n; (n = next_line(view, row, sizeof row, false, false)) >= 0;) {
        if (n > 79) std::abort();
        shown += static_cast<size_t>(n);
    }
    for (size_t i = 5; i < size; ++i)
        if (data[i] == '\n') ends += (i > 5 && data[i - 1] == '\r') ? 2 : 1;
    if (shown != size - 5 - ends) std::abort();
    return 0;
}
