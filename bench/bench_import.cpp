// One comment import pass of a 1,000,000-line file over a catalogue of
// 1,000,000 file entries without comments (the lookup built, every line
// parsed, looked up and its comment stored), beside its peer: sorting the same names (copied
// out as 12-byte NAME.EXT keys) plus reading the file once. The two run
// alternately after a warm-up; the medians of wall time and processor time
// give the ratios.
//
//   build-*/bench_import [LINES]
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "comments/talimport.h"
#include "config/settings.h"
#include "core/catalogue.h"
#include "platform/platform.h"
#include "reports/line_source.h"

namespace {

using namespace tal;

// Times a comment import over a generated catalogue against a peer that sorts the same names and
// reads the same file once. main builds the catalogue, writes a list naming its entries, runs both
// sides once as a warm-up and a check, then alternates them five times and prints the ratios of
// the medians. Both sides work from the global catalogue; the import adds texts to it, so main
// clears them before each timed round.
struct times {
    double wall = 0, cpu = 0;
};

double now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads both clocks before and after the call. The processor clock covers the whole process, so it
// can exceed wall time if several threads run.
template <typename F>
times timed(F&& f) {
    const double w = now(CLOCK_MONOTONIC), c = now(CLOCK_PROCESS_CPUTIME_ID);
    f();
    return {now(CLOCK_MONOTONIC) - w, now(CLOCK_PROCESS_CPUTIME_ID) - c};
}

const char* kExts[] = {"TXT", "DOC", "ZIP", "EXE", "C", ""};

void build_catalogue(uint32_t files) {
    reset_program_state();
    settings.max_files = files + 1;
    settings.max_subdirs = 1000;
    settings.max_disks = 200;
    if (!allocate_catalogue()) std::abort();
    make_root();
    Catalogue& c = catalogue;
    // The 12 is three letters, five digits, three blanks and the terminator.
    for (uint32_t d = 0; d < 100; ++d) std::snprintf(c.disk_table[c.disk_total++].name, 12, "VOL%05u   ", d);
    for (uint32_t i = 0; i < files; ++i) {
        file_entry& f = c.file_table[c.file_total++];
        // The multiplication wraps at 32 bits and scatters the names, so table order is not name
        // order: entry 1 becomes F4435761 and entry 2 F3904226. The cut to seven digits does not
        // guarantee distinct names.
        std::snprintf(f.name, sizeof f.name, "F%07u", static_cast<unsigned>((i * 2654435761u) % 10000000u));
        std::snprintf(f.ext, sizeof f.ext, "%s", kExts[i % 6]);
        f.disk = i % 100;
    }
}

// Every entry named once, in an order unrelated to the catalogue's.
std::string write_list(const std::string& path, uint32_t lines) {
    std::string text;
    // For a million lines the longest is 45 bytes, so the text never has to grow.
    text.reserve(static_cast<size_t>(lines) * 48);
    char line[96];
    for (uint32_t k = 0; k < lines; ++k) {
        // Steps through the table by a prime, which visits each index once as long as lines is not
        // a multiple of 7919. With a million lines, k = 1 gives 7919 and k = 127 wraps to 5713.
        // The product is taken in 64 bits so it cannot overflow.
        const uint32_t i = static_cast<uint32_t>((uint64_t(k) * 7919u) % lines);
        const file_entry& f = catalogue.file_table[i];
        // The name and dot fill columns 1 to 9 and the padded extension 10 to 21, so the comment
        // text starts in column 23.
        std::snprintf(line, sizeof line, "%s.%-12s comment number %u\r\n", f.name, f.ext, k);
        text += line;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
    return text;
}

std::string dos_path(const std::string& host) {
    std::string p = "C:" + host;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

uint64_t import_once(const std::string& path) {
    import_layout layout;  // FILES.BBS columns: name 1, comment 14
    layout.replace = true;
    finish_layout(layout);
    // Built anew on each call, so its cost is part of every timed import.
    import_lookup lookup;
    if (!build_lookup(lookup)) std::abort();
    line_source src;
    if (!open_lines(src, path.c_str())) std::abort();
    import_counts counts;
    if (import_pass(src, false, layout, lookup, counts) != 0) std::abort();
    close_lines(src);
    return counts.comments;
}

uint64_t peer_once(const std::string& path) {
    std::vector<std::array<char, 12>> names(catalogue.file_total);
    for (uint32_t i = 0; i < catalogue.file_total; ++i) {
        const file_entry& f = catalogue.file_table[i];
        std::array<char, 12>& n = names[i];
        // Zero filling gives short and empty extensions defined bytes, which memcmp compares, and
        // sorts them before longer ones with the same start.
        n.fill(0);
        std::memcpy(n.data(), f.name, std::strlen(f.name));
        std::memcpy(n.data() + 8, f.ext, std::strlen(f.ext));
    }
    std::sort(names.begin(), names.end(),
              [](const std::array<char, 12>& a, const std::array<char, 12>& b) { return std::memcmp(&a, &b, 12) < 0; });
    auto& d = platform::dos();
    const int h = d.file_open(path, platform::OpenMode::read);
    if (h < 0) std::abort();
    // Static, so only the untimed first call in main pays for allocating it.
    static std::vector<char> block(1 << 20);
    uint64_t lines = 0;
    for (long got; (got = d.file_read(h, block.data(), block.size())) > 0;)
        lines += static_cast<uint64_t>(std::count(block.data(), block.data() + got, '\n'));
    d.file_close(h);
    // Adding a byte of the first sorted key makes the result depend on the sort. This needs at
    // least one entry.
    return lines + static_cast<uint64_t>(names[0][0]);
}

// Takes a copy, so the caller's order stays. Five values give the third smallest; an even count
// would give the upper of the middle two, and an empty vector is not allowed.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000u;
    build_catalogue(n);
    char tmpl[] = "/tmp/tal_bench_import_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string host = std::string(tmpl) + "/LIST.BBS";
    write_list(host, n);
    const std::string path = dos_path(host);

    // Serves as warm-up and check: the number of comments stored must equal the number of lines.
    if (import_once(path) != n) {
        std::fprintf(stderr, "bench_import: not every line found its entry\n");
        return 1;
    }
    peer_once(path);
    std::vector<double> ours_wall, ours_cpu, peer_wall, peer_cpu;
    for (int rep = 0; rep < 5; ++rep) {
        // Each pass imports into a catalogue without comments, as a first
        // import does (the texts of the last pass dropped, untimed).
        catalogue.texts.clear();
        // Running the two in turn spreads any drift in machine speed over both sides.
        times a = timed([&] { import_once(path); });
        times b = timed([&] { peer_once(path); });
        ours_wall.push_back(a.wall), ours_cpu.push_back(a.cpu);
        peer_wall.push_back(b.wall), peer_cpu.push_back(b.cpu);
    }
    const double ow = median(ours_wall), oc = median(ours_cpu), pw = median(peer_wall), pc = median(peer_cpu);
    std::printf(
        "import pass of %u lines over %u entries %.1f ms / sort of the names + one read %.1f ms = %.2f (wall)\n", n, n,
        ow * 1e3, pw * 1e3, ow / pw);
    std::printf("import pass of %u lines over %u entries %.1f ms / sort of the names + one read %.1f ms = %.2f (cpu)\n",
                n, n, oc * 1e3, pc * 1e3, oc / pc);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(host.c_str());
    rmdir(tmpl);
    return 0;
}
