// The duplicate, unique and not-backed-up listings as the menu runs them:
// selection, analysis and the listing with its title; .ID entries stay out.
#include <gtest/gtest.h>

#include "reports/list_files.h"
#include "tests/reports/report_fixture.h"

namespace tal::test {
namespace {

class DuplicateListing : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        const uint32_t one = add_disk("ONE"), two = add_disk("TWO");
        add_id(one, 0, "first disk");
        add_file("A", "TXT", 10, one, 0);
        add_file("B", "TXT", 20, one, 0);
        add_id(two, 0, "second disk");
        add_file("A", "TXT", 10, two, 0);
        fake.hold_keys = true;
    }
    // The names at the start of the listing's rows.
    std::vector<std::string> rows(const std::string& screen) {
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = screen.find('\n', at)) != std::string::npos) {
            ++at;
            for (const char* n : {"A        TXT", "B        TXT", "Volume label"})
                if (screen.compare(at, std::strlen(n), n) == 0) out.emplace_back(n);
        }
        return out;
    }
};

TEST_F(DuplicateListing, EachModeListsItsEntriesUnderItsTitle) {
    struct Case {
        int mode;
        const char* keys;
        const char* title;
        std::vector<std::string> rows;
    } cases[] = {
        // Every file, date and size required, to the screen, a key at the end.
        {LIST_DUPLICATES, "\rYYS ", " Duplicate File Listing", {"A        TXT", "A        TXT"}},
        {LIST_UNIQUE, "\rYYS ", " Unique File Listing", {"B        TXT"}},
        {LIST_UNBACKED, "one\r\rS ", " Unbacked up files on ONE", {"B        TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fake.snaps.clear();
        fake.push_keys(c.keys);
        EXPECT_EQ(list_files(c.mode), 0);
        EXPECT_EQ(fake.keys_pending(), 0u);
        const std::string& screen = fake.snaps.back();
        EXPECT_NE(screen.find(c.title), std::string::npos) << screen;
        EXPECT_EQ(rows(screen), c.rows) << screen;
    }
}

TEST_F(DuplicateListing, NothingLeftEndsBeforeTheListing) {
    // B.TXT alone has no duplicate: the count, the return prompt, no listing.
    fake.push_keys("1\rB.TXT\r\rYY ");
    EXPECT_EQ(list_files(LIST_DUPLICATES), 1);
    EXPECT_EQ(fake.keys_pending(), 0u);
    EXPECT_NE(fake.screen_text().find("0 of these match dup/unique/backedup criteria"), std::string::npos)
        << fake.screen_text();
    EXPECT_EQ(fake.screen_text().find("Output to"), std::string::npos);
}

}  // namespace
}  // namespace tal::test
