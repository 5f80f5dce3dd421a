// Host-directory listings whose system calls run on several threads: the
// same entries, in the same order, with the same faults, as one thread gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host_dir.h"
#include "platform/stat_pool.h"

namespace fs = std::filesystem;
using namespace tal::platform;

namespace {

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct Listing {
    int rc = 0;
    int fault = 0;
    std::vector<host_dir::Entry> entries;
    std::shared_ptr<const host_dir::Names> names;  // the entries' host names point into them
};

std::string describe(const Listing& l) {
    std::string s = "rc " + std::to_string(l.rc) + " fault " + std::to_string(l.fault) + "\n";
    for (const host_dir::Entry& e : l.entries)
        s += std::string(e.host_name) + " " + e.name + " " + std::to_string(e.attr) + " " + std::to_string(e.date) + " " +
             std::to_string(e.time) + " " + std::to_string(e.size) + "\n";
    return s;
}

class HostListing : public ::testing::Test {
protected:
    void SetUp() override {
        saved_threads_ = stat_pool::set_threads(4);
        // One level down, so that ".." is ours and not changed by others.
        top_ = fs::temp_directory_path() / ("tal_listing_" + std::to_string(::getpid()));
        dir_ = top_ / "d";
        fs::remove_all(top_);
        fs::create_directories(dir_);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        host_dir::set_stat_call(nullptr);
        stat_pool::set_threads(saved_threads_);
        host_dir::forget_names();
        fs::remove_all(top_);
    }

    Listing list_with(size_t threads, const std::string& pattern = "*.*") {
        stat_pool::set_threads(threads);
        Listing l;
        int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        l.rc = host_dir::list(fd, dir_.string(), pattern, true, l.entries, l.fault, l.names);
        ::close(fd);
        return l;
    }

    fs::path top_, dir_;
    size_t saved_threads_ = 0;
};

// Every kind of entry the listing tells apart, many times over, so each
// thread gets some of each.
TEST_F(HostListing, ThreadsGiveTheSequentialResult) {
    bool xattrs = true;
    for (int i = 0; i < 60; ++i) {
        std::string n = std::to_string(i);
        put(dir_ / ("file" + n + ".txt"), std::string(static_cast<size_t>(i), 'x'));
        put(dir_ / ("A long name " + n + ".text"), n);
        put(dir_ / (".hidden" + n), n);
        put(dir_ / ("ro" + n), n);
        ::chmod((dir_ / ("ro" + n)).c_str(), 0444);
        struct timeval tv[2] = {{1000000000 + i * 86400, 0}, {1000000000 + i * 86400, 0}};
        ::utimes((dir_ / ("file" + n + ".txt")).c_str(), tv);
        fs::create_directory(dir_ / ("sub" + n));
        fs::create_symlink("file" + n + ".txt", dir_ / ("link" + n));
        fs::create_directory_symlink("sub" + n, dir_ / ("dirlink" + n));
        fs::create_symlink("nowhere", dir_ / ("broken" + n));
        ASSERT_EQ(::mkfifo((dir_ / ("pipe" + n)).c_str(), 0644), 0);
        put(dir_ / ("samba" + n), n);
        // Text form, Samba's newer form, and a value longer than any Samba
        // writes (read again at its full size).
        const std::string values[] = {"0x" + std::to_string(i % 8), std::string("0x22\0\0\0\4\0\4\0\0\0", 13),
                                      "0x21" + std::string(1000, '\0')};
        const std::string& v = values[i % 3];
        xattrs = xattrs && ::setxattr((dir_ / ("samba" + n)).c_str(), "user.DOSATTRIB", v.data(), v.size(), 0) == 0;
        if (i % 5 == 0)
            xattrs = xattrs && ::setxattr((dir_ / ("sub" + n)).c_str(), "user.DOSATTRIB", "0x12", 4, 0) == 0;
    }
    Listing one = list_with(0);
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(one.fault, -1);
    // ".", "..", and per number: long name, hidden, file, link, ro, samba, sub.
    ASSERT_EQ(one.entries.size(), 2u + 60 * 7);
    for (size_t threads : {1, 4}) {
        for (int round = 0; round < 20; ++round) ASSERT_EQ(describe(list_with(threads)), describe(one));
    }
    for (const host_dir::Entry& e : one.entries) {
        const std::string h(e.host_name);
        if (h.rfind("link", 0) == 0) {
            EXPECT_EQ(e.size, std::stoul(h.substr(4))) << h;  // the target's
        } else if (h.rfind("ro", 0) == 0) {
            EXPECT_EQ(e.attr, ATTR_READONLY | ATTR_ARCHIVE) << h;
        } else if (h.rfind(".hidden", 0) == 0) {
            EXPECT_EQ(e.attr, ATTR_HIDDEN | ATTR_ARCHIVE) << h;
        }
        if (!xattrs) continue;
        if (h.rfind("samba", 0) == 0) {
            int i = std::stoi(h.substr(5));
            uint8_t want[] = {static_cast<uint8_t>(i % 8), ATTR_HIDDEN | ATTR_ARCHIVE, ATTR_READONLY | ATTR_ARCHIVE};
            EXPECT_EQ(e.attr, want[i % 3]) << h;
        }
        if (h.rfind("sub", 0) == 0) {
            int i = std::stoi(h.substr(3));
            EXPECT_EQ(e.attr, i % 5 == 0 ? ATTR_DIRECTORY | ATTR_HIDDEN : ATTR_DIRECTORY | ATTR_ARCHIVE) << h;
        }
    }
    // A pattern picks the same entries whoever makes the calls.
    EXPECT_EQ(describe(list_with(4, "FILE1*.TXT")), describe(list_with(0, "FILE1*.TXT")));
    EXPECT_EQ(list_with(4, "FILE1*.TXT").entries.size(), 11u);
}

// Entries that carry other attributes besides, or instead of, the DOS one:
// the DOS one still rules wherever it is, also after many entries whose
// attributes are all others, and behind a list of names longer than a page.
TEST_F(HostListing, OtherAttributesNeitherHideNorFakeTheDosOne) {
    const std::string many_names(40, 'n');
    bool xattrs = true;
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        fs::path p = dir_ / name;
        put(p, name);
        const int kind = i % 4;
        xattrs = xattrs && ::setxattr(p.c_str(), "user.other", "0x27", 4, 0) == 0;
        if (kind == 1 || kind == 3)
            xattrs = xattrs && ::setxattr(p.c_str(), "user.DOSATTRIB", "0x23", 4, 0) == 0;
        if (kind >= 2) {
            for (int k = 0; k < 30; ++k) {
                std::string attr = "user." + many_names + std::to_string(k);
                xattrs = xattrs && ::setxattr(p.c_str(), attr.c_str(), "x", 1, 0) == 0;
            }
        }
    }
    if (!xattrs) GTEST_SKIP() << "no user attributes here";
    for (size_t threads : {0, 4}) {
        host_dir::forget_names();
        Listing l = list_with(threads);
        ASSERT_EQ(l.rc, 0);
        ASSERT_EQ(l.entries.size(), 32u);
        for (int i = 0; i < 30; ++i) {
            const host_dir::Entry& e = l.entries[static_cast<size_t>(i) + 2];
            const int kind = i % 4;
            uint8_t want = kind == 1 || kind == 3 ? ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE : ATTR_ARCHIVE;
            EXPECT_EQ(e.attr, want) << e.host_name << " with " << threads << " threads";
        }
    }
}

// Names come in byte order, however much of them is the same: equal first
// eight bytes, one name the start of another, bytes above 0x7F.
TEST_F(HostListing, NamesComeInByteOrder) {
    std::vector<std::string> names = {"filename.txt", "filename.tx", "filename", "filenam", "filename.txu",
                                      "f",            "F",           "\xc3\xa9t\xc3\xa9", "\xc3\xa9",  "zzzzzzzzz1",
                                      "zzzzzzzzz",    "zzzzzzzz",    "a b",      "a~b",     "a\x7f"};
    for (const std::string& n : names) put(dir_ / n, n);
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    host_dir::Names got;
    ASSERT_EQ(host_dir::read_names(fd, got), 0);
    // Read again on the same descriptor: the same.
    host_dir::Names again;
    ASSERT_EQ(host_dir::read_names(fd, again), 0);
    ::close(fd);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(got.host, names);
    EXPECT_EQ(again.host, names);
    EXPECT_EQ(again.short83, got.short83);
}

// A disk fault on one entry ends the listing there: the entries before it
// are kept, none after it, and the fault is 0x0B; an entry gone since the
// directory was read is left out. The faulty names are set per test.
std::vector<std::string> g_faulty, g_gone;

int failing_stat(int dir_fd, const char* name, struct stat* st, int flags) {
    for (const std::string& f : g_faulty)
        if (f == name) {
            errno = EIO;
            return -1;
        }
    for (const std::string& g : g_gone)
        if (g == name) {
            errno = ENOENT;
            return -1;
        }
    return ::fstatat(dir_fd, name, st, flags);
}

TEST_F(HostListing, AFaultEndsTheListingAtTheSameEntry) {
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        put(dir_ / name, name);
    }
    host_dir::set_stat_call(failing_stat);
    struct Case {
        std::vector<std::string> faulty, gone;
        int fault;
    } cases[] = {
        {{}, {}, -1},         {{}, {"f000", "f100", "f199"}, -1},
        {{"f150"}, {}, 0x0B}, {{"f150", "f020", "f180"}, {"f010"}, 0x0B},  // the first fault in order counts
        {{"f000"}, {}, 0x0B}, {{"f199"}, {"f198"}, 0x0B},
    };
    for (const Case& c : cases) {
        g_faulty = c.faulty;
        g_gone = c.gone;
        std::string want = ". .. ";
        for (int i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d", i);
            if (std::find(c.faulty.begin(), c.faulty.end(), name) != c.faulty.end()) break;
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) want += std::string(name) + " ";
        }
        Listing one = list_with(0);
        std::string got;
        for (const host_dir::Entry& e : one.entries) got += std::string(e.host_name) + " ";
        EXPECT_EQ(got, want);
        EXPECT_EQ(one.rc, 0);
        EXPECT_EQ(one.fault, c.fault);
        for (int round = 0; round < 20; ++round) ASSERT_EQ(describe(list_with(4)), describe(one));
    }
    g_faulty.clear();
    g_gone.clear();
}

}  // namespace

namespace {

// What dos_datetime must give: localtime_r itself, packed and clamped.
void reference_datetime(time_t t, uint16_t& date, uint16_t& time) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        date = (1 << 5) | 1;
        time = 0;
    } else if (year > 2107) {
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
        date = static_cast<uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
        time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2);
    }
}

}  // namespace

// Dates are worked out per hour, not per file: every zone, offsets of
// quarter and half hours, summer time switched by half an hour, leap
// seconds, and the clamps must still give what localtime gives.
TEST(HostDates, EveryZoneGivesWhatLocaltimeGives) {
    const char* saved = std::getenv("TZ");
    std::string saved_tz = saved ? saved : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu", "Australia/Lord_Howe",
                             "right/Europe/London", "America/Sao_Paulo"}) {
        if (!fs::exists(std::string("/usr/share/zoneinfo/") + zone)) continue;
        setenv("TZ", zone, 1);
        tzset();
        std::vector<time_t> times;
        // 1975 to 2115 in steps that drift 15 minutes a day through the day.
        for (int64_t t = 157766400; t < 4607280000; t += 86400 + 937) times.push_back(static_cast<time_t>(t));
        // Minute by minute around the 2021 spring and autumn changes in Europe.
        for (int64_t base : {int64_t{1616893200}, int64_t{1635642000}})
            for (int64_t d = -4 * 3600; d <= 4 * 3600; d += 60) times.push_back(static_cast<time_t>(base + d));
        int wrong = 0;
        for (time_t t : times) {
            uint16_t want_date, want_time, date, time;
            reference_datetime(t, want_date, want_time);
            host_dir::dos_datetime(t, date, time);
            if ((date != want_date || time != want_time) && ++wrong <= 3)
                ADD_FAILURE() << zone << " at " << t << ": " << date << " " << time << " instead of " << want_date
                              << " " << want_time;
        }
        EXPECT_EQ(wrong, 0) << zone;
    }
    if (saved)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
