// Reads a ZIP into the catalogue the way an indexing run does (the archive
// recorded, then zipadd), as a whole program beside tool_zipwalk and
// unzip -Z1 (bench/readers.sh). Usage: tool_zipwalk_catalogue FILE [comments]
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program_state.h"
#include "config/settings.h"
#include "console/screen.h"
#include "core/catalogue.h"
#include "core/names.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "readers/readers.h"

int main(int argc, char** argv) {
    using namespace tal;
    if (argc < 2) return 2;
    std::filesystem::path file = std::filesystem::absolute(argv[1]);
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    reset_program_state();
    platform::drives::map_drive('B', file.parent_path().string());
    settings.max_files = 32767;
    settings.extract_comments = argc > 2;
    if (!allocate_catalogue()) return 1;
    make_root();
    std::string name = file.filename().string();
    file_entry& e = catalogue.file_table[catalogue.file_total];
    split_name(name.c_str(), e.name, e.ext);
    commit_file();
    int r = zipadd("B:\\*.*", name.c_str(), 1);
    std::printf("%d members\n", catalogue.file_total - 1);
    platform::set_backend(nullptr);
    return r;
}
