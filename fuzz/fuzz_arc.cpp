// Fuzz target of the ARC reader: any bytes as one ARC file.
#include "fuzz/fuzz_lzh_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks Only comments now and then.
    int setting = (size > 0 && (data[0] & 1)) ? 2 : 1;
    return tal::fuzz::run_reader(tal::arcadd, "F.ARC", setting, data, size);
}
