// Database files from outside through the record loops of talcut, taljoin
// and taltag. None may crash, read out of bounds or allocate beyond what the
// file holds; what a loop writes after a complete copy must be a database
// again: its header reads and its counts fit, and taltag's output run
// through taltag once more comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "files/utility_io.h"
#include "utilities/talcut/talcut.h"
#include "utilities/taljoin/taljoin.h"
#include "utilities/taltag/taltag.h"

namespace {

using namespace tal;

bool read_header(const std::string& bytes, block_reader& in, db_header& h) {
    in.attach_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return read_db_header(in, h) == HEADER_OK;
}

// A complete output reads back as a database holding what its header says.
void check_output(const std::string& bytes) {
    block_reader in;
    db_header h;
    if (!read_header(bytes, in, h) || !counts_fit(h, in.remaining())) std::abort();
}

void tag(const std::string& input) {
    block_reader in;
    db_header h;
    if (!read_header(input, in, h)) return;
    std::string out;
    block_writer w;
    w.attach_memory(&out);
    uint32_t added = 0;
    if (taltag_copy(in, h, w, added) != COPY_OK) return;
    check_output(out);
    // A second run finds every .ID entry in place.
    block_reader again;
    db_header h2;
    if (!read_header(out, again, h2)) std::abort();
    std::string out2;
    block_writer w2;
    w2.attach_memory(&out2);
    uint32_t added2 = 0;
    if (taltag_copy(again, h2, w2, added2) != COPY_OK || added2 != 0 || out2 != out) std::abort();
}

void cut(const std::string& input, int pattern) {
    block_reader in;
    db_header h;
    if (!read_header(input, in, h)) return;
    std::vector<cut_disk> disks;
    if (cut_input(in, h, disks) != COPY_OK) return;
    std::vector<uint8_t> dest(disks.size());
    for (size_t d = 0; d < dest.size(); ++d) dest[d] = static_cast<uint8_t>(pattern == 0 ? 0 : (d * 7 + 3) % 3 == 0);
    std::vector<uint32_t> display;
    sort_disks(disks, pattern % 4, display);
    std::string out[2];
    block_writer w[2];
    w[0].attach_memory(&out[0]);
    w[1].attach_memory(&out[1]);
    block_writer* writers[2] = {&w[0], &w[1]};
    if (cut_copy(in, h, disks, dest, writers) != COPY_OK) return;
    check_output(out[0]);
    check_output(out[1]);
}

void join(const std::string& input) {
    // The input with itself, and with a database holding nothing.
    static const std::string empty = std::string("TALLYVOL\n5.12\n") + std::string("\0\0\1\0\0\0\0\0Root\n", 13);
    for (const std::string* second : {&input, &empty}) {
        block_reader a, b;
        join_input ia, ib;
        if (!read_header(input, a, ia.h) || !read_header(*second, b, ib.h)) return;
        ia.in = &a;
        ib.in = &b;
        ib.category = "COMMON";
        db_layout layout = db_layout::standard;
        if (join_layout(ia.h, ib.h, layout) != COPY_OK) return;
        std::string out;
        block_writer w;
        w.attach_memory(&out);
        std::vector<char> names;
        if (join_copy(ia, ib, layout, w, &names) != COPY_OK) continue;
        check_output(out);
        duplicate_names(names);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        reset_program_state();
        ready = true;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    tag(input);
    cut(input, 0);
    cut(input, static_cast<int>(size % 4) + 1);
    join(input);
    return 0;
}
