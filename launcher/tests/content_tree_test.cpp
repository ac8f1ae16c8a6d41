/*
 * Checks how a flat list of path entries becomes a tree and how paths are found in it. buildTree
 * links the entries, lookup walks from the root by exact names and gives null for a miss, and
 * subtree also demands a directory and reports its reason through the error string.
 */
#include <gtest/gtest.h>

#include "content_tree.hpp"

namespace blokkit {

TEST(ContentTree, OrdersEntriesByBytesAndLooksUpExactNames) {
    // web/b.txt comes before web itself, so a parent may follow its children in the list.
    const TreeEntry entries[] = {
        {"web/b.txt", false, "B"}, {"web", true, {}},          {"web/a", true, {}},
        {"web/Z.txt", false, "Z"}, {"web/a/1.txt", false, "1"}, {"web/_x", false, "_"},
    };
    TreeNode root = buildTree(entries);
    const TreeNode* web = lookup(root, "web");
    ASSERT_NE(web, nullptr);
    std::vector<std::string> names;
    for (const auto& c : web->children) names.push_back(c.name);
    // Byte values decide: Z is 0x5A, _ is 0x5F, a is 0x61 and b is 0x62.
    EXPECT_EQ(names, (std::vector<std::string>{"Z.txt", "_x", "a", "b.txt"}));

    EXPECT_EQ(lookup(root, "web/a/1.txt")->content, "1");
    EXPECT_EQ(lookup(root, ""), &root);
    EXPECT_EQ(lookup(root, "web/B.txt"), nullptr);       // case matters
    EXPECT_EQ(lookup(root, "web/b.txt/x"), nullptr);     // nothing below a file
    EXPECT_EQ(lookup(root, "web//a"), nullptr);
}

TEST(ContentTree, SubtreeNeedsADirectory) {
    const TreeEntry entries[] = {{"web", true, {}}, {"file", false, "x"}};
    TreeNode root = buildTree(entries);
    std::string error;
    EXPECT_EQ(subtree(root, "web", error), lookup(root, "web"));
    EXPECT_EQ(subtree(root, "file", error), nullptr);
    EXPECT_EQ(error, "sub file: not a directory");
    EXPECT_EQ(subtree(root, "missing", error), nullptr);
    EXPECT_EQ(error, "sub missing: file does not exist");
}

TEST(ContentTree, RefusesAnEntryWithoutItsParent) {
    // Neither web nor web/sounds is listed, and missing directories are not made up.
    const TreeEntry orphan[] = {{"web/sounds/x.wav", false, "x"}};
    EXPECT_THROW(buildTree(orphan), std::invalid_argument);
    const TreeEntry underFile[] = {{"a", false, "x"}, {"a/b", false, "y"}};
    EXPECT_THROW(buildTree(underFile), std::invalid_argument);
}

}  // namespace blokkit
