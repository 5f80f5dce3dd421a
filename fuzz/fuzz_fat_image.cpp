// The FAT image reader on arbitrary bytes: boot sector, FAT, directories,
// cluster chains and the label; also the user.DOSATTRIB value parser, which
// reads the same kind of outside bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fat_image.h"
#include "platform/host_dir.h"

using namespace tal::platform;

namespace {

// Depth first. ancestors holds the start clusters of the directories open above this one, so an
// entry that points back at a parent is skipped, while two siblings may share a cluster.
void walk(const fat::Volume& v, uint32_t cluster, std::vector<uint32_t>& ancestors, int depth) {
    fat::Listing l = fat::read_dir(v, cluster);
    const fat::Geometry& g = v.geo;
    std::vector<uint8_t> buf(g.cluster_bytes());
    for (const fat::Entry& e : l.entries) {
        if (e.name[0] == '.') continue;
        if (e.attr & 0x10) {
            bool loop = false;
            for (uint32_t a : ancestors) loop |= a == e.cluster;
            // The root is depth 0 and the deepest directory read is depth 16, which bounds the
            // recursion even when no cluster repeats.
            if (loop || depth >= 16) continue;
            ancestors.push_back(e.cluster);
            walk(v, e.cluster, ancestors, depth + 1);
            ancestors.pop_back();
        } else if (!(e.attr & 0x08) && e.size > 0) {
            // Rounds up to whole clusters: 4097 bytes in 2048-byte clusters need 3. A size near 4
            // GiB would wrap in a 32-bit sum.
            uint64_t need = (uint64_t{e.size} + g.cluster_bytes() - 1) / g.cluster_bytes();
            std::vector<uint32_t> clusters;
            fat::chain(v, e.cluster, static_cast<uint32_t>(need), clusters);
            for (uint32_t c : clusters)
                if (fat::read_at(v, fat::cluster_offset(g, c), buf.data(), buf.size()) != CRIT_NONE) break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t attr = 0;
    host_dir::parse_dosattrib(data, size, attr);
    std::shared_ptr<fat::Volume> v;
    if (fat::mount_memory(std::vector<uint8_t>(data, data + size), v) != CRIT_NONE) return 0;
    fat::free_clusters(*v);
    fat::find_label(fat::read_dir(*v, 0));
    std::vector<uint32_t> ancestors = {0};
    // The FAT32 root is itself a cluster chain, so an entry can reach it by this number as well as
    // by 0.
    if (v->geo.fat_bits == 32) ancestors.push_back(v->geo.root_cluster);
    walk(*v, 0, ancestors, 0);
    return 0;
}
