// Fuzz target of the ZOO reader: any bytes as one ZOO file.
#include "fuzz/fuzz_lzh_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the setting where the reader has Only comments.
    int setting = (size > 0 && (data[0] & 1)) ? 2 : 1;
    return tal::fuzz::run_reader(tal::zooadd, "F.ZOO", setting, data, size);
}
