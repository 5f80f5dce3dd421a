/*
 * Exercises the linked list of name and extension pairs by building lists, changing them and
 * reading them back as vectors of string pairs. list_append and list_free update the head variable
 * they are given, while list_purge and compact_list return the head to use from then on.
 */
#include "core/list_node.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tal;

namespace {

using specs = std::vector<std::pair<std::string, std::string>>;

// The append sits inside EXPECT_NE, so a failed one is reported and the loop goes on. No entries
// give nullptr, which is the empty list.
list_node* build(const specs& entries) {
    list_node* list = nullptr;
    for (const auto& [name, ext] : entries) EXPECT_NE(list_append(list, name.c_str(), ext.c_str()), nullptr);
    return list;
}

specs contents(const list_node* list) {
    specs out;
    for (; list; list = list->next) out.emplace_back(list->name, list->ext);
    return out;
}

}  // namespace

TEST(ListNode, AppendKeepsOrderAndCutsPartsToEightDotThree) {
    list_node* list = nullptr;
    EXPECT_EQ(list_count(list), 0);
    list_node* first = list_append(list, "COMMAND", "COM");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list, first);
    // Twelve characters are cut to the first eight, "VERYLONG", and "TEXT" to "TEX".
    list_append(list, "VERYLONGNAME", "TEXT");
    list_append(list, "", "TMP");
    EXPECT_EQ(list_count(list), 3);
    EXPECT_EQ(contents(list), (specs{{"COMMAND", "COM"}, {"VERYLONG", "TEX"}, {"", "TMP"}}));
    list_free(list);
    EXPECT_EQ(list, nullptr);
}

TEST(ListNode, PurgeDropsOnlyEntriesWithBothPartsEmpty) {
    struct Case {
        const char* what;
        specs in, out;
    } cases[] = {
        {"none deleted", {{"A", "B"}, {"C", ""}}, {{"A", "B"}, {"C", ""}}},
        {"at the front", {{"", ""}, {"", ""}, {"A", "B"}}, {{"A", "B"}}},
        {"inside and at the end", {{"A", ""}, {"", ""}, {"", "X"}, {"", ""}}, {{"A", ""}, {"", "X"}}},
        {"all deleted", {{"", ""}, {"", ""}}, {}},
        {"empty list", {}, {}},
    };
    for (const Case& c : cases) {
        // The purge may drop the first node, so only the returned head is used and freed.
        list_node* list = list_purge(build(c.in));
        EXPECT_EQ(contents(list), c.out) << c.what;
        EXPECT_EQ(list_count(list), static_cast<int>(c.out.size())) << c.what;
        list_free(list);
    }
}

TEST(ListNode, CompactListCopiesIntoFreshNodes) {
    list_node* list = build({{"*", "*"}, {"", ""}, {"README", ""}});
    // Addresses are collected before the call and afterwards only compared, never followed.
    std::vector<const list_node*> old_nodes;
    for (const list_node* n = list; n; n = n->next) old_nodes.push_back(n);

    list_node* copy = compact_list(list);
    EXPECT_EQ(contents(copy), (specs{{"*", "*"}, {"", ""}, {"README", ""}}));
    // The copies were all made while the old nodes were still alive.
    for (const list_node* n = copy; n; n = n->next)
        for (const list_node* old : old_nodes) EXPECT_NE(n, old);
    list_free(copy);

    EXPECT_EQ(compact_list(nullptr), nullptr);
}
