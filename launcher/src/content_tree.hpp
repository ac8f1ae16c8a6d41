#pragma once
// The read-only content tree: directories and files held in memory, looked up by
// slash-separated paths with case-sensitive names.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace blokkit {

// One entry as the build lays it down: a path such as "web/sounds/sfx/jump.wav"
// (no leading or trailing slash) and, for a file, its bytes.
struct TreeEntry {
    std::string_view path;
    bool isDir = false;
    std::string_view content;
};

struct TreeNode {
    std::string name;
    bool isDir = false;
    std::string_view content;         // a file's bytes
    std::vector<TreeNode> children;   // a directory's entries, in byte order of name
};

// Builds the tree from its entries in any order; parents must be listed too.
// Throws std::invalid_argument for an entry whose parent is missing or is a file.
TreeNode buildTree(std::span<const TreeEntry> entries);

// The node at `path` below `root` ("" names the root itself), or nullptr.
// Segments are separated by single slashes.
const TreeNode* lookup(const TreeNode& root, std::string_view path);

// The directory `dir` below `root` as a tree of its own. Returns nullptr and sets
// `error` when there is no such directory.
const TreeNode* subtree(const TreeNode& root, std::string_view dir, std::string& error);

}  // namespace blokkit
