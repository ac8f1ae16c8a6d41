#include "content_tree.hpp"

#include <algorithm>
#include <stdexcept>

namespace blokkit {
namespace {

bool byName(const TreeNode& a, const TreeNode& b) { return a.name < b.name; }

const TreeNode* child(const TreeNode& dir, std::string_view name) {
    auto it = std::lower_bound(dir.children.begin(), dir.children.end(), name,
                               [](const TreeNode& n, std::string_view key) { return n.name < key; });
    return it != dir.children.end() && it->name == name ? &*it : nullptr;
}

void sortAll(TreeNode& dir) {
    std::sort(dir.children.begin(), dir.children.end(), byName);
    for (auto& c : dir.children) sortAll(c);
}

std::string_view parentOf(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view nameOf(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Mutable lookup for building only; children are unsorted until sortAll.
TreeNode* findBuilding(TreeNode& root, std::string_view path) {
    TreeNode* node = &root;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto name = path.substr(0, slash);
        auto it = std::find_if(node->children.begin(), node->children.end(),
                               [&](const TreeNode& n) { return n.name == name; });
        if (it == node->children.end()) return nullptr;
        node = &*it;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return node;
}

}  // namespace

TreeNode buildTree(std::span<const TreeEntry> entries) {
    std::vector<TreeEntry> ordered(entries.begin(), entries.end());
    // Shorter paths first, so every parent exists before its children arrive.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TreeEntry& a, const TreeEntry& b) { return a.path.size() < b.path.size(); });
    TreeNode root{"", true, {}, {}};
    for (const auto& e : ordered) {
        TreeNode* parent = findBuilding(root, parentOf(e.path));
        if (parent == nullptr || !parent->isDir)
            throw std::invalid_argument("content tree entry without a parent directory: " + std::string(e.path));
        parent->children.push_back(TreeNode{std::string(nameOf(e.path)), e.isDir, e.content, {}});
    }
    sortAll(root);
    return root;
}

const TreeNode* lookup(const TreeNode& root, std::string_view path) {
    const TreeNode* node = &root;
    while (node != nullptr && !path.empty()) {
        if (!node->isDir) return nullptr;
        auto slash = path.find('/');
        node = child(*node, path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return node;
}

const TreeNode* subtree(const TreeNode& root, std::string_view dir, std::string& error) {
    const TreeNode* node = lookup(root, dir);
    if (node == nullptr) {
        error = "sub " + std::string(dir) + ": file does not exist";
    } else if (!node->isDir) {
        error = "sub " + std::string(dir) + ": not a directory";
        node = nullptr;
    }
    return node;
}

}  // namespace blokkit
