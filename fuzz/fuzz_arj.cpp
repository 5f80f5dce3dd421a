// Fuzz target of the ARJ reader: any bytes as one ARJ file.
#include "fuzz/fuzz_lzh_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks Only comments now and then.
    int setting = (size > 0 && (data[0] & 1)) ? 2 : 1;
    return tal::fuzz::run_reader(tal::arjadd, "F.ARJ", setting, data, size);
}
