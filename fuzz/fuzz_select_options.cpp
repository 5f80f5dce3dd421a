// The typed lists of the selection and sort dialogues take any text: the
// parsers never store more options or keys than allowed, report a bad piece
// exactly as typed, and agree with the legality check on what they stored.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "selection/select_files.h"
#include "selection/sort_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal;
    if (size < 1) return 0;
    // The first byte drives three choices: the limit, 1 to MAX_SELECT_OPTIONS, prev_valid from its
    // top bit, and the number of preset sort keys.
    const int limit = 1 + data[0] % MAX_SELECT_OPTIONS;
    const bool prev_valid = (data[0] & 0x80) != 0;
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    // Cut at the first NUL, where c_str() ends for the parsers; without one, find gives npos and
    // min takes 200.
    line = line.substr(0, std::min<size_t>(line.find('\0'), 200));

    int32_t options[MAX_SELECT_OPTIONS + 1];
    // A sentinel just past the allowed options; the array has one spare element, so this slot
    // exists even at the highest limit.
    options[limit] = 0x5A5A5A5A;
    int count = -1;
    std::string bad;
    const int result = parse_option_list(line.c_str(), limit, options, &count, &bad);
    if (count < 0 || count > limit || options[limit] != 0x5A5A5A5A) std::abort();
    if (result == OPTIONS_BAD_PIECE && (bad.empty() || line.find(bad) == std::string::npos)) std::abort();
    if (result == OPTIONS_OK) {
        const std::string error = check_options(options, count, prev_valid);
        // Legality worked out independently of check_options: every option in range, none twice,
        // and 12 only with prev_valid.
        bool legal = true;
        for (int i = 0; i < count; ++i) {
            if (options[i] < MIN_SELECT_OPTION || options[i] > MAX_SELECT_OPTION) legal = false;
            if (options[i] == 12 && !prev_valid) legal = false;
            for (int j = 0; j < i; ++j) legal = legal && options[j] != options[i];
        }
        if (legal != error.empty()) std::abort();
    }

    sort_key keys[MAX_SORT_KEYS];
    const int preset = data[0] % 4;
    // Zero to three keys are in place before parsing; a preset of 2 gives keys 1 and 2, both with
    // direction 1.
    for (int i = 0; i < preset; ++i) keys[i] = sort_key{static_cast<uint16_t>(i + 1), 1};
    int key_total = -1;
    std::string error;
    if (parse_sort_keys(line.c_str(), keys, preset, &key_total, &error) == 0) {
        if (key_total < 1 || key_total > MAX_SORT_KEYS) std::abort();
        for (int i = 0; i < key_total; ++i) {
            if (keys[i].key > 11 || (keys[i].direction != 1 && keys[i].direction != -1)) std::abort();
            for (int j = 0; j < i; ++j) {
                if (keys[j].key == keys[i].key) std::abort();
            }
        }
    } else if (error.empty()) {
        // A refusal must come with an error text.
        std::abort();
    }
    return 0;
}
