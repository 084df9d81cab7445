#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qon/binary/binary_layout.h"
#include "qon/memory/growing_stack.h"
#include "qon/node/QonNode.h"
#include "qon/node/node_access.h"
#include "qon/node/qon_error.h"
#include "qon/node/qon_string.h"

namespace qon::detail {

enum class field_kind { bounded, growing };

// One field as read: its bytes and their number, the zero byte not counted.
struct field_text {
    const char* data;
    std::size_t size;
};

// A count field as the standard library's atol reads it; a negative count
// wraps to a huge one, which then runs into the end of the data.
inline unsigned long parse_count(field_text f) {
    // Plain short digit strings are by far the most common; anything else
    // (signs, spaces, overflow) goes the standard way.
    if (f.size > 0 && f.size < 10) {
        unsigned long n = 0;
        std::size_t i = 0;
        for (; i < f.size && static_cast<unsigned>(f.data[i] - '0') < 10u; ++i)
            n = n * 10 + static_cast<unsigned>(f.data[i] - '0');
        if (i == f.size) return n;
    }
    return static_cast<unsigned long>(std::strtol(f.data, nullptr, 10));
}

// Reads one document from a field source into root. The source provides
//   check_header()                      throws on a bad header
//   field_text field(field_kind)        next zero-terminated field, or throws
//   std::pair<field_text, field_text> attribute()  name and value fields
//   std::size_t affordable(count, minBytes)  how many of count records could
//                                       still follow, for reserving lists
//   const char* where()                 place named in its errors
template <class Source>
void read_document(Source& src, QonNode& root, qon_string* encoding, bool clear) {
    if (clear) root.clear();
    src.check_header();
    const field_text enc = src.field(field_kind::bounded);
    if (encoding) encoding->assign(enc.data, enc.size);

    struct entry {
        QonNode* node;
        unsigned long remaining;
    };
    growing_stack<entry> stack;
    stack.push({&root, 0});
    for (;;) {
        QonNode& node = *stack.top().node;
        const field_text name = src.field(field_kind::bounded);
        node_access::setName(node, name.data, name.size);
        const unsigned long attrs = parse_count(src.field(field_kind::bounded));
        if (attrs) node_access::reserveAttributes(node, src.affordable(attrs, 2));
        for (unsigned long i = 0; i < attrs; ++i) {
            auto [name, value] = src.attribute();
            node_access::setAttr(node, name.data, name.size, value.data, value.size);
        }
        const field_text text = src.field(field_kind::growing);
        node_access::setText(node, text.data, text.size);
        const unsigned long children = parse_count(src.field(field_kind::bounded));
        if (children) node_access::reserveChildren(node, src.affordable(children, 6));
        stack.top().remaining = children;

        while (stack.top().remaining == 0) {
            stack.pop();
            if (stack.empty()) return;
        }
        entry& top = stack.top();
        --top.remaining;
        QonNode* child = node_access::newNode(*top.node, kPlaceholderName, top.node);
        if (!child) throw qon_error(src.where(), "Out of memory.");
        try {
            top.node->addChildNode(child);
        } catch (const std::bad_alloc&) {
            node_access::deleteNode(*top.node, child);
            throw qon_error(src.where(), "Out of memory.");
        }
        stack.push({child, 0});
    }
}

} // namespace qon::detail
