// Common set-up of the comment tests: the report fixture (fake backend, VGA
// screen, a catalogue written straight into the tables, drive A: a fresh
// host folder) with the function keys numbered as they are pressed, and
// helpers for scripting the editor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comments/addcom.h"
#include "core/subset_store.h"
#include "tests/reports/report_fixture.h"

namespace tal::test {

class CommentsTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        settings.ibm_fkeys = 0;
    }
    void keys(std::initializer_list<uint16_t> codes) {
        for (uint16_t c : codes) fake.push_key_code(c);
    }
    void type(const std::string& text) { fake.push_keys(text); }
    // The auto-comment mode on the given entries, in order.
    int edit(std::vector<uint32_t> entries) {
        for (size_t i = 0; i < entries.size(); ++i) subset_index[i] = entries[i];
        return addcom(ADDCOM_AUTO, static_cast<uint32_t>(entries.size()));
    }
    static std::string text(const text_ref& t) { return t.has_value() ? std::string(t.view()) : "<none>"; }
    std::string comment(uint32_t i) { return text(catalogue.file_table[i].comment); }
    std::string category(uint32_t i) { return text(catalogue.file_table[i].category); }
};

}  // namespace tal::test
