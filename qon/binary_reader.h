#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "qon/QonNode.h"
#include "qon/binary_layout.h"
#include "qon/node_access.h"
#include "qon/qon_error.h"
#include "qon/qon_string.h"

namespace qon::detail {

enum class field_kind { bounded, growing };

// A count field as the standard library's atol reads it; a negative count
// wraps to a huge one, which then runs into the end of the data.
inline unsigned long parse_count(const char* s) {
    // Plain short digit strings are by far the most common; anything else
    // (signs, spaces, overflow) goes the standard way.
    unsigned long n = 0;
    int i = 0;
    for (; i < 9 && static_cast<unsigned>(s[i] - '0') < 10u; ++i) n = n * 10 + static_cast<unsigned>(s[i] - '0');
    if (i > 0 && s[i] == '\0') return n;
    return static_cast<unsigned long>(std::strtol(s, nullptr, 10));
}

// Reads one document from a field source into root. The source provides
//   check_header()                      throws on a bad header
//   const char* field(field_kind)       next zero-terminated field, or throws
//   std::pair<const char*, const char*> attribute()  name and value fields
//   std::size_t affordable(count, minBytes)  how many of count records could
//                                       still follow, for reserving lists
//   const char* where()                 place named in its errors
template <class Source>
void read_document(Source& src, QonNode& root, qon_string* encoding, bool clear) {
    if (clear) root.clear();
    src.check_header();
    const char* enc = src.field(field_kind::bounded);
    if (encoding) *encoding = enc;

    struct entry {
        QonNode* node;
        unsigned long remaining;
    };
    std::vector<entry> stack;
    stack.push_back({&root, 0});
    for (;;) {
        QonNode& node = *stack.back().node;
        node.name(src.field(field_kind::bounded));
        const unsigned long attrs = parse_count(src.field(field_kind::bounded));
        node_access::reserveAttributes(node, src.affordable(attrs, 2));
        for (unsigned long i = 0; i < attrs; ++i) {
            auto [name, value] = src.attribute();
            node.setAttr(name, value);
        }
        node.text(src.field(field_kind::growing));
        const unsigned long children = parse_count(src.field(field_kind::bounded));
        node_access::reserveChildren(node, src.affordable(children, 6));
        stack.back().remaining = children;

        while (stack.back().remaining == 0) {
            stack.pop_back();
            if (stack.empty()) return;
        }
        entry& top = stack.back();
        --top.remaining;
        QonNode* child = node_access::newNode(*top.node, kPlaceholderName, top.node);
        if (!child) throw qon_error(src.where(), "Out of memory.");
        try {
            top.node->addChildNode(child);
        } catch (const std::bad_alloc&) {
            node_access::deleteNode(*top.node, child);
            throw qon_error(src.where(), "Out of memory.");
        }
        stack.push_back({child, 0});
    }
}

} // namespace qon::detail
