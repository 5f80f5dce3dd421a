// Configuration files from outside. A file that reads must save back to
// bytes that read into the same settings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/database.h"
#include "files/config_file.h"

namespace {

using namespace tal;

std::string encode() {
    out_stream out;
    encode_config(out);
    return out.buf;
}

int read(const void* data, size_t size) {
    in_stream in;
    in.attach_memory(data, size);
    config_progress progress;
    return read_config(in, progress);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_program_state();
    if (read(data, size) == CONFIG_OK) {
        const std::string once = encode();
        reset_program_state();
        if (read(once.data(), once.size()) != CONFIG_OK || encode() != once) std::abort();
    }
    reset_program_state();
    return 0;
}
