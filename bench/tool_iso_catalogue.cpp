// Indexes the CD-ROM image FILE into the catalogue as "Start Indexing" does
// (one disk, the space bar, then done), as a whole program beside
// isoinfo -l and xorriso -find on the same image (bench/bench_iso.sh).
// Usage: tool_iso_catalogue FILE; prints the number of file entries.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "indexing/diskadd.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"

int main(int argc, char** argv) {
    using namespace tal;
    if (argc < 2) return 2;
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    reset_program_state();
    int16_t method = METHOD_VGA;
    display_setup(&method);
    if (!platform::drives::map_drive('A', std::filesystem::absolute(argv[1]).string()).empty()) return 1;
    settings.max_files = 40000;  // the tables a 30,000-file disc needs
    settings.max_subdirs = 1000;
    settings.index_hidden = 1;
    if (!allocate_catalogue()) return 1;
    make_root();
    // The space bar for the disk; any key for each "--More--" that the
    // "No files found in" lines of folders without files bring, and to end.
    fake.push_keys(" " + std::string(4000, 'x'));
    int r = diskadd(DISKADD_INDEX);
    std::printf("%u file entries, %u disks\n", catalogue.file_total, catalogue.disk_total);
    platform::set_backend(nullptr);
    return r == 0 && catalogue.disk_total == 1 ? 0 : 1;
}
