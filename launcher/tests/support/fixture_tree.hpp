#pragma once
// A small served root shaped like the real one, plus names that need escaping:
// for the serving rules' tests and the connection fuzzer.

#include "content_tree.hpp"

namespace blokkit::test {

inline const TreeNode& fixtureTree() {
    static const TreeEntry entries[] = {
        {"index.html", false, "<main page>"},
        {"sounds", true, {}},
        {"sounds/index.html", false, "<lite page>"},
        {"sounds/Music1.wav", false, "RIFF0123WAVEfmt 0123456789"},
        {"sounds/sfx", true, {}},
        {"sounds/sfx/jump.wav", false, "RIFFjump"},
        {"textures", true, {}},
        {"textures/stone.png", false, "\x89PNG stone"},
        {"odd", true, {}},
        {"odd/a b.txt", false, "1"},
        {"odd/<x>&'\".txt", false, "2"},
        {"odd/a:b", false, "3"},
        {"odd/100%.txt", false, "4"},
        {"odd/q?", true, {}},
        {"odd/data.bin", false, "5"},
    };
    static const TreeNode tree = buildTree(entries);
    return tree;
}

}  // namespace blokkit::test
