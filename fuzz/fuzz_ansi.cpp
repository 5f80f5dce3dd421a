// The console driver takes whatever bytes a program writes, text from disks
// and archives included: no input may move the cursor or a write off the grid.
#include <cstdint>
#include <cstdlib>

#include "platform/ansi_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal::platform;
    if (size < 2) return 0;
    VideoGrid grid;
    grid.resize(1 + data[0] % 60, 1 + data[1] % 140);
    AnsiDriver ansi;
    for (size_t i = 2; i < size; ++i) {
        ansi.put(grid, data[i]);
        if (grid.cur_row < 0 || grid.cur_row >= grid.rows || grid.cur_col < 0 || grid.cur_col >= grid.cols) {
            std::abort();
        }
    }
    if (grid.cells.size() != static_cast<size_t>(grid.rows) * grid.cols) std::abort();
    return 0;
}
