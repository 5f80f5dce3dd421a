// Names typed at a prompt or given on the command line: each is a DOS name
// or a host path, and a host path either becomes a DOS name of at most 60
// characters that the 60-character fields hold uncut, or is refused with a
// message. The drive C: is a small folder of its own, which is also the
// working and the home folder, so nothing outside it is looked at.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/filenames.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"

namespace {

namespace fs = std::filesystem;

fs::path root;

void remove_root() {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(root, ec);
}

tal::platform::FakeBackend* set_up() {
    static tal::platform::FakeBackend fake;
    root = fs::temp_directory_path() / ("tal_fuzz_host_path_" + std::to_string(::getpid()));
    std::atexit(remove_root);
    fs::create_directories(root / "catalogues-2026" / "My Folder");
    std::ofstream(root / "catalogues-2026" / "MY.CNF") << "x";
    std::ofstream(root / "catalogues-2026" / "a long file name.dir") << "x";
    fs::current_path(root);
    tal::platform::set_backend(&fake);
    tal::platform::drives::reset();
    if (!tal::platform::drives::map_drive('C', root.string()).empty()) std::abort();
    fake.set_env("HOME", root.string());
    return &fake;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tal;
    static platform::FakeBackend* fake = set_up();
    (void)fake;
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
    text = text.substr(0, text.find('\0'));
    if (!is_host_path(text)) return 0;
    std::string dos = "unchanged";
    const std::string refusal = host_path_to_dos(text, dos);
    if (!refusal.empty()) {
        if (dos != "unchanged") std::abort();
        return 0;
    }
    if (dos.size() > 60 || dos.size() < 3 || dos[1] != ':' || dos[2] != '\\') std::abort();
    const path_parts p = path_split(dos.c_str());
    if (p.drive + p.dir + p.name + p.ext != dos) std::abort();
    return 0;
}
