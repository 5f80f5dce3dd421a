// The peer of the scanner benchmark: a plain readdir + fstatat walk of a
// host folder tree, the least work any scanner of that tree must do.
//   tool_plainwalk DIR [ROUNDS]
// Prints the entries seen and the best time of the rounds.
// bench_scan.cpp includes this file for the same walk in its own process.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plainwalk {

// Entries below the directory open as `dir_fd` (closed here); every entry is
// stat'ed, folders are entered.
inline long walk_fd(int dir_fd) {
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        close(dir_fd);
        return 0;
    }
    long count = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++count;
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) count += walk_fd(sub);
        }
    }
    closedir(dir);
    return count;
}

inline long walk(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : walk_fd(fd);
}

}  // namespace plainwalk

#ifndef PLAINWALK_NO_MAIN
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    if (rounds < 1) rounds = 1;
    long entries = 0;
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        entries = plainwalk::walk(argv[1]);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best) best = ms;
    }
    std::printf("%ld entries, best of %d: %.2f ms\n", entries, rounds, best);
    return 0;
}
#endif
