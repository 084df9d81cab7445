#pragma once

#include <utility>
#include <vector>

#include "qon/node/QonNode.h"

namespace qon::detail {

enum class walk_start { with_root, below_root };

// Visits a subtree depth-first, each node before its children, with an
// explicit stack so that the depth of a tree does not use the call stack.
template <class Visit>
void walk_preorder(const QonNode& root, walk_start start, Visit&& visit) {
    if (start == walk_start::with_root) visit(root);
    std::vector<std::pair<const QonNode*, unsigned>> stack;
    stack.emplace_back(&root, 0u);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->nodeCount()) {
            stack.pop_back();
            continue;
        }
        const QonNode* child = top.first->getChildNode(top.second++);
        visit(*child);
        stack.emplace_back(child, 0u);
    }
}

} // namespace qon::detail
