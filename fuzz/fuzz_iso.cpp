// The ISO 9660 drive on arbitrary bytes: volume descriptors, the directory
// tree (plain, Joliet, Rock Ridge), names, the label, and file reads across
// extents. The bytes are an image file in memory (the library opens images
// by name).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drive_iso.h"

using namespace tal::platform;
using namespace tal::platform::drives;

namespace {

void walk(Drive& d, Path& dir, int depth) {
    Search s;
    int crit = CRIT_NONE;
    if (d.find(dir, "*.*", ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM, s, crit) != 0) return;
    for (const Found& f : s.items) {
        if (f.name[0] == '.') continue;
        dir.push_back(f.name);
        if (f.attr & ATTR_DIRECTORY) {
            if (depth < 24) walk(d, dir, depth + 1);
        } else {
            std::unique_ptr<OpenFile> file;
            uint64_t pos = 0;
            crit = CRIT_NONE;
            if (d.open(dir, OpenMode::read, file, pos, crit) == 0) {
                uint8_t buf[4096];
                file->read_at(0, buf, sizeof buf, crit);
                int64_t size = file->size();
                if (size > 4096) file->read_at(static_cast<uint64_t>(size) - 100, buf, 200, crit);
            }
            d.exists(dir);
        }
        dir.pop_back();
        d.idle();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz_iso", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0) return 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    std::unique_ptr<Drive> d = make_iso_drive("/proc/self/fd/" + std::to_string(fd));
    int crit = CRIT_NONE;
    d->disk_free(crit);
    char label[12];
    d->label_find(label, crit);
    Search s;
    d->find({}, "*.*", ATTR_VOLUME, s, crit);
    Path root;
    walk(*d, root, 0);
    return 0;
}
