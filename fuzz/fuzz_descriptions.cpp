// Fuzz target of the FILES.BBS and DESCRIPT.ION parsers: the first byte
// picks the parser. Every name is upper-cased and not empty, and no
// description, once tidied, is longer than a comment.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "indexing/descriptions.h"
#include "readers/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<tal::description> list =
        (data[0] & 1) ? tal::parse_descript_ion(text) : tal::parse_files_bbs(text);
    for (const tal::description& d : list) {
        if (d.name.empty()) __builtin_trap();
        for (char c : d.name)
            if (c >= 'a' && c <= 'z') __builtin_trap();
        char tidied[tal::kMaxComment + 1];
        const size_t n = tal::tidy_comment(d.text.data(), std::min(d.text.size(), tal::kMaxCommentRead), tidied);
        if (n > tal::kMaxComment || tidied[n] != 0) __builtin_trap();
    }
    return 0;
}
