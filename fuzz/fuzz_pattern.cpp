// A selection pattern taken apart once must match exactly what the wildcard
// test matches: the input is a pattern, a NUL, then a text (NULs in the
// text allowed, as the view test takes them), and both tests must agree on
// the text as a view and, up to its first NUL, as a NUL-ended field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/names.h"
#include "selection/text_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal;
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* split = std::memchr(bytes, 0, size);
    if (!split) return 0;
    const size_t cut = static_cast<size_t>(static_cast<const char*>(split) - bytes);
    const std::string pattern(bytes, std::min<size_t>(cut, 120));
    const std::string text(bytes + cut + 1, std::min<size_t>(size - cut - 1, 300));
    const compiled_pattern compiled(pattern.c_str());
    if (compiled.match(text) != text_match(pattern.c_str(), text)) std::abort();
    // As a name field of nine bytes: what lies after the NUL must not count.
    char field[9];
    std::memset(field, 'Q', sizeof field);
    const size_t n = std::min<size_t>(strnlen(text.c_str(), text.size()), 8);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
    if (compiled.match_field(field, sizeof field) != name_match(pattern.c_str(), field)) std::abort();
    return 0;
}
