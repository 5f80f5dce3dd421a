/*
 * Runs a command as a child process and feeds it, through a pipe on its standard input, the bytes
 * the caller writes. open starts the command and returns a handle, which is an index into the
 * shared jobs table; write sends bytes down that job's pipe; close ends the input, waits a bounded
 * time for the command and turns its exit status into a result. A second pipe lets open tell a
 * command that started from one that could not be executed.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace tal::platform::printer {

namespace {

// A negative fd marks a free slot.
struct job {
    int fd = -1;
    pid_t pid = -1;
};
// Slots are reused but never erased, so closing one job leaves the other handles valid. A pointer
// from job_of lasts only until open grows the vector.
std::vector<job> jobs;

job* job_of(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= jobs.size() || jobs[handle].fd < 0) return nullptr;
    return &jobs[static_cast<size_t>(handle)];
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void run_child(int in_fd, int report_fd, char** argv) {
    // Ignored signals and the blocked mask survive exec, and open has set SIGPIPE to ignored, so
    // the command would inherit both.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (dup2(in_fd, 0) < 0) _exit(127);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
    }
#ifdef SYS_close_range
    // Marks descriptors from 3 up instead of closing them, since report_fd must still work if the
    // exec fails.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
#endif
    // The report pipe closes on exec; everything else of ours was opened
    // close-on-exec or is marked so above.
    execvp(argv[0], argv);
    int err = errno;
    ssize_t ignored = ::write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

}  // namespace

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// An empty PATH element means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
// /usr/bin.
bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string::npos) return false;
    std::string dirs = path;
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir = ".";
        std::string file = dir + "/" + program;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

int open(const std::vector<std::string>& argv) {
    if (argv.empty()) return -DOSERR_FILE_NOT_FOUND;
    signal(SIGPIPE, SIG_IGN);
    // args points into these strings; both are built before the fork because the child must not
    // allocate.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    int data[2], report[2];
    if (pipe2(data, O_CLOEXEC) != 0) return -DOSERR_ACCESS_DENIED;
    if (pipe2(report, O_CLOEXEC) != 0) {
        ::close(data[0]);
        ::close(data[1]);
        return -DOSERR_ACCESS_DENIED;
    }
    pid_t pid = fork();
    if (pid == 0) run_child(data[0], report[1], args.data());
    ::close(data[0]);
    ::close(report[1]);
    int err = 0;
    ssize_t n = -1;
    if (pid > 0) {
        // A successful exec closes the last write end, so the read gives 0; a failed one delivers
        // a whole errno.
        do {
            n = ::read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
    }
    ::close(report[0]);
    if (pid < 0 || n == static_cast<ssize_t>(sizeof err)) {
        ::close(data[1]);
        if (pid > 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        return -DOSERR_FILE_NOT_FOUND;
    }
    // Takes the lowest free slot: with 0 and 1 open, closing 0 makes the next handle 0 again.
    size_t slot = 0;
    while (slot < jobs.size() && jobs[slot].fd >= 0) ++slot;
    if (slot == jobs.size()) jobs.emplace_back();
    jobs[slot] = job{data[1], pid};
    return static_cast<int>(slot);
}

long write(int handle, const void* buf, size_t n) {
    job* j = job_of(handle);
    if (!j) return -DOSERR_INVALID_HANDLE;
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(j->fd, p + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            break;  // EPIPE: the command has gone
        }
        done += static_cast<size_t>(put);
    }
    return static_cast<long>(done);
}

int close(int handle) {
    job* j = job_of(handle);
    if (!j) return DOSERR_INVALID_HANDLE;
    ::close(j->fd);
    pid_t pid = j->pid;
    *j = job{};
    int status = 0;
    // Polls every 10 ms; a limit of 50 would give six polls and five sleeps.
    for (int waited = 0;; waited += 10) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        // With no status to be had, the job counts as done.
        if (got < 0 && errno != EINTR) return 0;
        // A spooler that does not end keeps its job; the report does not wait for ever.
        if (waited >= CLOSE_WAIT_MS) return 0;
        struct timespec tick = {0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : DOSERR_ACCESS_DENIED;
}

}  // namespace tal::platform::printer
