// Fuzz target of the ZIP reader: any bytes as one ZIP file.
#include "fuzz/fuzz_lzh_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks Only comments now and then.
    int setting = (size > 0 && (data[0] & 1)) ? 2 : 1;
    return tal::fuzz::run_reader(tal::zipadd, "F.ZIP", setting, data, size);
}
