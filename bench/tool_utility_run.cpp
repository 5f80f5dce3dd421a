// The utilities' benchmark driver.
//   tool_utility_run make DIR NAME FILES [PREFIX]
//       writes DIR/NAME, a large-layout database of FILES file records
//       (1,000 a disk, ten subdirectories each, an archive with five members
//       in every fifty records, comments on one in ten) without .ID entries,
//       and DIR/TALLYVOL.CNF with the start defaults.
//   tool_utility_run talcut|taljoin|taltag DIR ARGS...
//       runs that program's main in this process with drive C: on DIR and
//       the keys a user would type (talcut marks every other disk), on the
//       fake backend: its virtual clock makes the banner pause free, its
//       files are the real ones. Exit status: the program's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "config/settings.h"
#include "core/database.h"
#include "core/db_stream.h"
#include "files/config_file.h"
#include "files/limits.h"
#include "platform/drives.h"
#include "platform/fake_backend.h"
#include "utilities/talcut/talcut.h"
#include "utilities/taljoin/taljoin.h"
#include "utilities/taltag/taltag.h"

using namespace tal;

namespace {

int write_all(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

int make(const std::string& dir, const std::string& name, uint32_t files, const std::string& prefix) {
    constexpr uint32_t kPerDisk = 1000, kSubdirs = 10;
    const uint32_t disks = (files + kPerDisk - 1) / kPerDisk;
    out_stream out;
    put_header(out, db_layout::large, DB_VERSION, disks, 1 + disks * kSubdirs, files);
    for (uint32_t d = 0; d < disks; ++d) {
        db_disk disk;
        std::snprintf(disk.name, sizeof disk.name, "%-4.4s%07u", prefix.c_str(), d);
        disk.total_bytes = 1457664;
        disk.free_bytes = d * 17;
        disk.file_count = kPerDisk;
        disk.subdir_count = kSubdirs;
        disk.date_indexed = static_cast<uint16_t>((14 << 9) | (6 << 5) | 15);
        put_disk(out, db_layout::large, disk);
    }
    put_subdir(out, db_layout::large, 0, "Root");
    for (uint32_t d = 0; d < disks; ++d)
        for (uint32_t s = 0; s < kSubdirs; ++s)
            put_subdir(out, db_layout::large, d, "\\DIR" + std::to_string(s) + "\\SUB" + std::to_string(d));
    uint32_t archive = 0;
    for (uint32_t i = 0; i < files; ++i) {
        const uint32_t d = i / kPerDisk, k = i % kPerDisk, in_block = i % 50;
        db_file_fixed f;
        std::snprintf(f.name, sizeof f.name, "F%07u", i % 10000000);
        std::memcpy(f.ext, in_block == 0 ? "ZIP" : "TXT", 4);
        f.date = static_cast<uint16_t>((11 << 9) | (1 + i % 12) << 5 | (1 + i % 28));
        f.time = static_cast<uint16_t>(i & 0xffff);
        f.size = i * 13;
        f.disk = d;
        if (in_block == 0) archive = i;
        if (in_block >= 1 && in_block <= 5) {
            f.disk |= DB_LARGE_MEMBER;
            f.parent = archive;
        } else {
            f.parent = k < 100 ? 0 : 1 + d * kSubdirs + (k / 100) % kSubdirs;
        }
        put_file_fixed(out, db_layout::large, f);
        std::optional<std::string> comment;
        if (i % 10 == 0) comment = "a comment on file " + std::to_string(i) + " of the benchmark";
        put_text_field(out, comment);
        put_text_field(out, std::optional<std::string>());
    }
    if (write_all(dir + "/" + name, out.buf)) return 1;
    reset_program_state();
    set_start_defaults();
    out_stream cnf;
    encode_config(cnf);
    return write_all(dir + "/TALLYVOL.CNF", cnf.buf);
}

}  // namespace

int main(int argc, char** argv) {
    platform::FakeBackend fake;
    platform::set_backend(&fake);
    if (argc >= 5 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                    argc >= 6 ? argv[5] : "DISK");
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make DIR NAME FILES [PREFIX] | talcut|taljoin|taltag DIR ARGS...\n", argv[0]);
        return 2;
    }
    reset_program_state();
    if (!platform::drives::map_drive('C', argv[2]).empty()) return 2;
    const std::string program = argv[1];
    int (*run)(int, char**) = nullptr;
    if (program == "talcut") {
        run = talcut_main;
        fake.push_keys("\r\r\r");
        // Every other disk to the second output, then write.
        for (int i = 0; i < 144; ++i) {
            if (i % 2)
                fake.push_keys(" ");
            else
                fake.push_key_code(0x5000);  // Down
        }
        fake.push_keys("W");
    } else if (program == "taljoin") {
        run = taljoin_main;
    } else if (program == "taltag") {
        run = taltag_main;
        fake.push_keys("\r");
    } else {
        return 2;
    }
    std::vector<char*> args{argv[1]};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    try {
        run(static_cast<int>(args.size() - 1), args.data());
    } catch (const platform::FakeExit& e) {
        return e.status;
    }
    return 3;
}
