// Indexes a folder the way an indexing run does (the scanner, the readers
// and the descriptions of the folder), as a whole program beside
// `unzip -p` (bench/diz.sh). Usage: tool_dizindex DIR [on]; "on" switches
// the three description settings on. Prints the files and the comments.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "indexing/descriptions.h"
#include "indexing/scanner.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"

int main(int argc, char** argv) {
    using namespace tal;
    if (argc < 2) return 2;
    const bool on = argc > 2 && std::string(argv[2]) == "on";
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    reset_program_state();
    platform::drives::map_drive('B', std::filesystem::absolute(argv[1]).string());
    settings.max_files = 32767;
    settings.reader_flags[READER_ZIP] = 1;
    settings.comments_from_diz = settings.comments_from_bbs = settings.comments_from_ion = on ? 1 : 0;
    if (!allocate_catalogue()) return 1;
    make_root();
    current_subdir = 0;
    talifl("B:\\", false, false);
    apply_descriptions(0, 'B');
    unsigned comments = 0;
    for (uint32_t i = 0; i < catalogue.file_total; ++i) comments += catalogue.file_table[i].comment ? 1 : 0;
    std::printf("%u files, %u comments\n", catalogue.file_total, comments);
    platform::set_backend(nullptr);
    return 0;
}
