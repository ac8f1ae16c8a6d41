#pragma once
// The content tree compiled into the executable. The build generates the
// definition from the tree that the content generator lays down.

#include <span>

#include "content_tree.hpp"

namespace blokkit {

std::span<const TreeEntry> embeddedEntries();

}  // namespace blokkit
